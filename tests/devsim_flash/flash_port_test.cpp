/*
 * Tests the two SPI paths a host uses to reach the flash part: the byte-wise SPI master registers,
 * driven through MasterHost, and the command port, driven through PortHost or raw register writes.
 * Each test builds a FlashSide with makeSide and drives whole NOR commands as the host sends them:
 * write enable, status write, page program, sector erase and ID reads. It then checks the
 * read-back bytes or the cells themselves. Busy times are measured on the FlashTest virtual clock.
 */
#include "devsim/flash_port.h"

#include <gtest/gtest.h>

#include <vector>

#include "flash_test_util.h"

namespace devsim::test {
namespace {

using SpiMasterPath = FlashTest;
using CommandPort = FlashTest;

// Copies `length` bytes starting at `address` out of the side's contents; the caller keeps address
// + length within the part size.
std::vector<uint8_t> bytesAt(FlashSide& side, uint32_t address, uint32_t length) {
  auto c = side.contents();
  return {c.begin() + address, c.begin() + address + length};
}

// Page program on the SPI master: WREN, opcode, address, data, release, poll, WRDI.
void masterPageProgram(MasterHost& host, uint32_t address, const std::vector<uint8_t>& data) {
  // Write enable is a complete frame of its own, while the program frame stays open across opcode,
  // address and data, because the release is what starts the program.
  host.command(0x06);
  host.select();
  host.send(0x02);
  // Sends the 24-bit address most significant byte first, so 0x20 goes out as 0x00, 0x00, 0x20.
  for (int shift : {16, 8, 0}) host.send(static_cast<uint8_t>(address >> shift));
  for (uint8_t b : data) host.send(b);
  host.release();
  host.waitReady();
  host.command(0x04);
}

// Each chip code has its own selecting level, and 2 - level is the other one. Level 2 gives
// `wrong` level 0 and level 0 gives it 2. A host using the wrong level never selects the part and
// reads three 0xFF bytes.
TEST_F(SpiMasterPath, ChipSelectLevelDependsOnTheGeneration) {
  struct Case {
    int chip;
    uint8_t level;
  } cases[] = {{102, 2}, {103, 2}, {105, 0}, {107, 0}};
  for (const Case& c : cases) {
    auto side = makeSide(c.chip, 45);
    // Both hosts share one side; since release writes 2 - level, `right` releases at the level
    // that `wrong` selects with, and the reverse.
    MasterHost right(*side, c.level), wrong(*side, static_cast<uint8_t>(2 - c.level));
    EXPECT_EQ(right.readId(0x9F), (NorId{0xEF, 0x30, 0x13})) << c.chip;
    EXPECT_EQ(wrong.readId(0x9F), (NorId{0xFF, 0xFF, 0xFF})) << c.chip;
  }
}

// Protection blocks the first program. A status write of 0x00 lifts it, after which the same
// program lands and a sector erase sets the cells back to 0xFF.
TEST_F(SpiMasterPath, WritesStatusProgramsAndEraseAsTheHostDrivesThem) {
  FlashConfig config;
  config.chipCode = 105;
  config.flashType = 35;
  config.statusRegister = 0x1C;  // everything protected
  auto side = makeSide(config);
  MasterHost host(*side, 0);
  // The mask keeps only the bits set in the configured status.
  EXPECT_EQ(host.readStatus() & 0x1C, 0x1C);

  masterPageProgram(host, 0x20, {0x12, 0x34});
  EXPECT_EQ(bytesAt(*side, 0x20, 2), (std::vector<uint8_t>{0xFF, 0xFF}));  // protected

  // Status write as the host sends it: WREN, 0x01, value, then poll until ready.
  host.command(0x06);
  host.select();
  host.send(0x01);
  host.send(0x00);
  host.release();
  // The status write leaves the part busy, so waitReady must poll until at least the generic
  // statusWriteUs has passed on the virtual clock; it returns 0x00 because the protect bits are
  // now clear.
  int64_t before = clock_.nowUs();
  EXPECT_EQ(host.waitReady(), 0x00);
  EXPECT_GE(clock_.nowUs() - before, norTiming(NorClass::kGeneric).statusWriteUs);

  masterPageProgram(host, 0x20, {0x12, 0x34});
  EXPECT_EQ(bytesAt(*side, 0x20, 2), (std::vector<uint8_t>{0x12, 0x34}));

  host.command(0x06);
  host.select();
  // Sector erase with address 0 erases the sector that holds 0x20.
  for (uint8_t b : {0x20, 0x00, 0x00, 0x00}) host.send(b);
  host.release();
  host.waitReady();
  EXPECT_EQ(bytesAt(*side, 0x20, 2), (std::vector<uint8_t>{0xFF, 0xFF}));
}

// The access register is written 0x00, so the JEDEC ID opcode never reaches the part, even though
// chip select is at chip 105's selecting level of 0. The receive register therefore reads 0xFF.
TEST_F(SpiMasterPath, BytesReachThePartOnlyWhileTheHostHoldsTheBus) {
  auto side = makeSide(105, 35);
  side->writeRegister(reg::kSpiAccess, 0x00);
  side->writeRegister(reg::kSpiChipSelect, 0);
  side->writeRegister(reg::kSpiSend, 0x9F);
  side->readRegister(reg::kSpiClockIn);
  EXPECT_EQ(side->readRegister(reg::kSpiReceived), 0xFF);
  // Puts chip select back at the released level for this chip.
  side->writeRegister(reg::kSpiChipSelect, 2);
  EXPECT_TRUE(side->ownsRegister(reg::kSpiAccess));
  EXPECT_FALSE(side->ownsRegister(reg::kPortControl));  // no command port on this chip
}

// PortHost::next pops received bytes in order; once the requested count is used up it reads 0xFF.
TEST_F(CommandPort, ReadsIdAndStatusAsPlainTransfers) {
  auto side = makeSide(113, 24);
  PortHost port(*side);
  EXPECT_EQ(port.readId(0x9F), (NorId{0x85, 0x60, 0x11}));
  ASSERT_TRUE(port.transfer({0x05}, 1));
  EXPECT_EQ(port.next(), 0x00);
  EXPECT_EQ(port.next(), 0xFF);  // nothing more was received
}

// The same sequence PortHost::transfer writes with polling on, spelled out register by register.
TEST_F(CommandPort, PolledPageProgramEndsWhenThePartIsReady) {
  auto side = makeSide(110, 35);
  PortHost port(*side);
  ASSERT_TRUE(port.transfer({0x06}, 0));
  // Page program of 0xAB, 0xCD at address 0x000100; the trailing 0x05 is the status read the port
  // repeats while polling.
  std::vector<uint8_t> command = {0x02, 0x00, 0x01, 0x00, 0xAB, 0xCD, 0x05};
  side->writeRegister(reg::kPortControl, 0x10);
  for (uint8_t b : command) side->writeRegister(reg::kPortData, b);
  side->writeRegister(reg::kPortCountLow, 0x10);
  side->writeRegister(reg::kPortCountHigh, 0);
  // The poll ends when status & 1 equals 0, that is, when the part is no longer busy.
  side->writeRegister(reg::kPortPollMask, 1);
  side->writeRegister(reg::kPortPollValue, 0);
  side->writeRegister(reg::kPortPoll, 1);
  side->writeRegister(reg::kPortControl, 0x01);
  // The busy bit stays set while the port polls through the program's busy time; passing
  // pageProgramUs lets a poll see the part ready.
  EXPECT_TRUE(side->readRegister(reg::kPortControl) & 0x80);  // polling the part
  clock_.passUs(norTiming(NorClass::kGeneric).pageProgramUs);
  EXPECT_FALSE(side->readRegister(reg::kPortControl) & 0x80);
  EXPECT_EQ(bytesAt(*side, 0x100, 2), (std::vector<uint8_t>{0xAB, 0xCD}));
}

TEST_F(CommandPort, SectorEraseAndUnlockWithPoll) {
  FlashConfig config;
  config.chipCode = 115;
  config.flashType = 55;  // two status registers
  config.statusRegister = 0x0C;
  auto side = makeSide(config);
  PortHost port(*side);
  // Unlock: WREN, then 0x01 with two zero bytes and a poll on the status.
  ASSERT_TRUE(port.transfer({0x06}, 0));
  // This part has two status registers, so the write carries two zero bytes; with poll set, the
  // trailing 0x05 is polled until the part is ready.
  ASSERT_TRUE(port.transfer({0x01, 0x00, 0x00, 0x05}, 1, true));
  ASSERT_TRUE(port.transfer({0x05}, 1));
  EXPECT_EQ(port.next() & 0x1C, 0);

  std::vector<uint8_t> zeros(64, 0x00);
  ASSERT_TRUE(port.transfer({0x06}, 0));
  std::vector<uint8_t> program = {0x02, 0x00, 0x20, 0x00};
  program.insert(program.end(), zeros.begin(), zeros.end());
  program.push_back(0x05);
  // 64 zero bytes at 0x002000, followed by the polled status opcode.
  ASSERT_TRUE(port.transfer(program, 16, true));
  EXPECT_EQ(side->contents()[0x2000], 0x00);

  ASSERT_TRUE(port.transfer({0x06}, 0));
  // A polled sector erase at 0x2000 returns that cell to 0xFF.
  ASSERT_TRUE(port.transfer({0x20, 0x00, 0x20, 0x00, 0x05}, 1, true));
  EXPECT_EQ(side->contents()[0x2000], 0xFF);
}

// Waits for the write-enable bit to be set, but no WREN was sent, so the poll can never end.
// waitIdle gives up after its 50 ms plus 3000 polls and returns false.
TEST_F(CommandPort, APollThatCannotEndKeepsThePortBusy) {
  auto side = makeSide(110, 35);
  PortHost port(*side);
  // Waiting for a set write-enable bit that nothing sets: the port never reports done.
  side->writeRegister(reg::kPortControl, 0x10);
  side->writeRegister(reg::kPortData, 0x05);
  side->writeRegister(reg::kPortPollMask, 0x02);
  side->writeRegister(reg::kPortPollValue, 0x02);
  side->writeRegister(reg::kPortPoll, 1);
  side->writeRegister(reg::kPortControl, 0x01);
  EXPECT_FALSE(port.waitIdle());
  // A new start is ignored while the port works; a reset frees it.
  EXPECT_FALSE(port.transfer({0x9F}, 3));
  // The reset ends the endless poll, after which an ID read completes normally.
  side->reset();
  EXPECT_EQ(port.readId(0x9F), (NorId{0xC8, 0x40, 0x13}));
}

}  // namespace
}  // namespace devsim::test
