#include "devsim/spi_nor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <span>
#include <vector>

#include "flash_test_util.h"

namespace devsim::test {
namespace {

// A part on its own pins, with helpers for whole commands.
class NorPins : public FlashTest {
 protected:
  void use(int code, uint8_t status = 0) {
    const NorPartInfo* info = findNorPart(code);
    std::string error;
    cells_ = makeMemoryFlash(info->size, {}, &error);
    part_ = std::make_unique<SpiNor>(norModelOf(*info), *cells_, status);
  }
  std::vector<uint8_t> frame(std::initializer_list<uint8_t> bytes, size_t receive = 0) {
    part_->select();
    for (uint8_t b : bytes) part_->transfer(b);
    std::vector<uint8_t> in;
    for (size_t i = 0; i < receive; ++i) in.push_back(part_->transfer(0xFF));
    part_->deselect();
    return in;
  }
  void addressed(uint8_t op, uint32_t a, std::vector<uint8_t> data = {}) {
    part_->select();
    for (uint8_t b : {op, uint8_t(a >> 16), uint8_t(a >> 8), uint8_t(a)}) part_->transfer(b);
    for (uint8_t b : data) part_->transfer(b);
    part_->deselect();
  }
  uint8_t status() { return frame({0x05}, 1)[0]; }
  void waitReady() {
    while (status() & kStatusBusy) clock_.passUs(100);
  }
  void writeEnable() { frame({0x06}); }
  void program(uint32_t a, std::vector<uint8_t> data) {
    writeEnable();
    addressed(0x02, a, std::move(data));
    waitReady();
  }
  void eraseSector(uint32_t a) {
    writeEnable();
    addressed(0x20, a);
    waitReady();
  }
  uint8_t at(uint32_t a) { return cells_->bytes()[a]; }

  std::unique_ptr<FlashStorage> cells_;
  std::unique_ptr<SpiNor> part_;
};

TEST_F(NorPins, ProgrammingClearsBitsOnlyAndEraseSetsThemBack) {
  use(35);
  program(0x1000, {0xF0});
  program(0x1000, {0x0F});  // cannot set the upper bits again
  EXPECT_EQ(at(0x1000), 0x00);
  program(0x1001, {0x3C});
  program(0x1001, {0xFF});  // programming 0xFF changes nothing
  EXPECT_EQ(at(0x1001), 0x3C);
  eraseSector(0x1ABC);  // any address inside the sector
  for (uint32_t a : {0x1000u, 0x1001u, 0x1FFFu}) EXPECT_EQ(at(a), 0xFF);
  program(0x0FFF, {0x00});
  program(0x2000, {0x00});
  eraseSector(0x1000);
  EXPECT_EQ(at(0x0FFF), 0x00);  // the neighbours stay
  EXPECT_EQ(at(0x2000), 0x00);
}

TEST_F(NorPins, WriteEnableLatchIsRequiredAndClearedByEachOperation) {
  use(35);
  addressed(0x02, 0x10, {0x00});  // no write enable: nothing happens
  EXPECT_EQ(at(0x10), 0xFF);
  EXPECT_FALSE(status() & kStatusBusy);
  writeEnable();
  EXPECT_TRUE(status() & kStatusWriteEnable);
  addressed(0x02, 0x10, {0x00});
  waitReady();
  EXPECT_EQ(at(0x10), 0x00);
  EXPECT_FALSE(status() & kStatusWriteEnable);
  addressed(0x20, 0x0);  // the latch went with the program
  EXPECT_EQ(at(0x10), 0x00);
  writeEnable();
  frame({0x04});  // write disable
  addressed(0x20, 0x0);
  EXPECT_EQ(at(0x10), 0x00);
}

TEST_F(NorPins, PageProgramWrapsWithinItsPageAndKeepsTheLastPageOfData) {
  use(35);
  std::vector<uint8_t> data(10);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
  program(0x1FC, data);  // 4 bytes to the page end, the rest wraps to the page start
  EXPECT_EQ(at(0x1FC), 0);
  EXPECT_EQ(at(0x1FF), 3);
  EXPECT_EQ(at(0x100), 4);
  EXPECT_EQ(at(0x105), 9);
  EXPECT_EQ(at(0x200), 0xFF);

  use(68);  // 32-byte pages: of 64 bytes sent, the last 32 are programmed
  std::vector<uint8_t> frame64(64, 0xFF);
  for (int i = 32; i < 64; ++i) frame64[i] = static_cast<uint8_t>(i);
  program(0x40, frame64);
  EXPECT_EQ(at(0x40), 32);
  EXPECT_EQ(at(0x5F), 63);
  EXPECT_EQ(at(0x60), 0xFF);
}

TEST_F(NorPins, BlockProtectRefusesEraseAndProgramOfTheProtectedRange) {
  use(35, 0x18);  // BP1|BP2 (level 6): the upper half of 512 KB
  const uint32_t half = 256 * 1024;
  EXPECT_EQ(part_->protectedFrom(), half);
  program(half, {0x00});
  EXPECT_EQ(at(half), 0xFF);
  program(half - 1, {0x00});
  EXPECT_EQ(at(half - 1), 0x00);
  eraseSector(half - 4096);
  EXPECT_EQ(at(half - 1), 0xFF);
  writeEnable();
  frame({0xC7});  // chip erase touches the protected half: refused
  EXPECT_FALSE(status() & (kStatusBusy | kStatusWriteEnable));

  // Clearing the block-protect bits lifts the protection.
  writeEnable();
  frame({0x01, 0x00});
  waitReady();
  program(half, {0x00});
  EXPECT_EQ(at(half), 0x00);
}

TEST_F(NorPins, WriteProtectPinWithSrwdRefusesStatusWrites) {
  struct Case {
    uint8_t status;
    bool pin;
    bool writable;
  } cases[] = {
      {0x9C, true, false},
      {0x9C, false, true},
      {0x1C, true, true},
  };
  for (const Case& c : cases) {
    use(35, c.status);
    part_->setWriteProtectPin(c.pin);
    writeEnable();
    frame({0x01, 0x00});
    waitReady();
    EXPECT_EQ((status() & kStatusBlockProtect) == 0, c.writable)
        << int(c.status) << " pin " << c.pin;
    EXPECT_FALSE(status() & kStatusWriteEnable);
  }
}

TEST_F(NorPins, BusyTimesRunOnTheClockAndABusyPartIgnoresCommands) {
  use(35);
  const NorTiming& t = norTiming(NorClass::kGeneric);
  writeEnable();
  addressed(0x20, 0);
  EXPECT_TRUE(status() & kStatusBusy);
  EXPECT_EQ(part_->busyRemainingUs(), t.sectorEraseUs);
  writeEnable();  // ignored while busy
  EXPECT_FALSE(status() & kStatusWriteEnable);
  EXPECT_EQ(frame({0x9F}, 3), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF}));
  clock_.passUs(t.sectorEraseUs - 1);
  EXPECT_TRUE(status() & kStatusBusy);
  clock_.passUs(1);
  EXPECT_FALSE(status() & kStatusBusy);
  EXPECT_EQ(frame({0x9F}, 3), (std::vector<uint8_t>{0xC8, 0x40, 0x13}));

  writeEnable();
  addressed(0x02, 0, {0x00});
  EXPECT_EQ(part_->busyRemainingUs(), t.pageProgramUs);
  EXPECT_EQ(clock_.waits().size(), 0u);  // the part never waits for the host
}

TEST_F(NorPins, ByteProgrammingPartUsesAutoAddressIncrement) {
  use(72);  // SST: 0x02 programs one byte, 0xAF streams bytes
  writeEnable();
  addressed(0xAF, 0x100, {0x11});
  waitReady();
  for (uint8_t b : {0x22, 0x33}) {
    frame({0xAF, b});
    waitReady();
  }
  EXPECT_TRUE(status() & kStatusWriteEnable);  // the latch stays for the whole stream
  frame({0x04});
  EXPECT_EQ(at(0x100), 0x11);
  EXPECT_EQ(at(0x102), 0x33);
  EXPECT_FALSE(status() & kStatusWriteEnable);

  program(0x200, {0x01, 0x02, 0x03});  // byte program: one cell only
  EXPECT_EQ(at(0x201), 0xFF);

  // Its status register opens with EWSR as well as with WREN.
  use(72, 0x0C);
  frame({0x50});
  frame({0x01, 0x00});
  waitReady();
  EXPECT_EQ(status() & kStatusBlockProtect, 0);
}

TEST_F(NorPins, BlockEraseOfAPartialLastBlockStopsAtThePartEnd) {
  const uint32_t size = 17 * 4096;  // one whole 64 KB block and one sector
  std::string error;
  cells_ = makeMemoryFlash(size, {}, &error);
  part_ = std::make_unique<SpiNor>(customNorModel({1, 2, 3}, size), *cells_);
  program(0xFFFF, {0x00});
  program(size - 1, {0x00});
  writeEnable();
  addressed(0xD8, 0x10000);
  waitReady();
  EXPECT_EQ(at(size - 1), 0xFF);
  EXPECT_EQ(at(0xFFFF), 0x00);
}

TEST_F(NorPins, WrongOpcodesDoNothingAndIncompleteCommandsAreNotExecuted) {
  use(73);  // sector erase is 0xD7 on this part
  program(0x10, {0x00});
  writeEnable();
  addressed(0x20, 0x10);
  EXPECT_EQ(at(0x10), 0x00);
  EXPECT_TRUE(status() & kStatusWriteEnable);  // an unknown opcode leaves the latch alone
  frame({0xD7, 0x00, 0x00});                   // two address bytes only
  EXPECT_EQ(at(0x10), 0x00);
  addressed(0xD7, 0x10);
  waitReady();
  EXPECT_EQ(at(0x10), 0xFF);
}

// The bulk calls (`send`, `receive`) answer and change the part exactly as byte-by-byte
// transfers do: two parts with the same content, one driven each way, through a table of
// frames (each sent in uneven pieces so that a piece ends inside the header or mid-page).
TEST(NorBulkTransfers, SendAndReceiveMatchByteByByteTransfers) {
  struct Frame {
    std::vector<uint8_t> out;
    size_t in;  // bytes received after `out`
  };
  auto data = [](size_t n, uint8_t seed) {
    std::vector<uint8_t> d(n);
    for (size_t i = 0; i < n; ++i) d[i] = static_cast<uint8_t>(seed + i * 7);
    return d;
  };
  auto addressed = [](uint8_t op, uint32_t a, std::vector<uint8_t> tail = {}) {
    std::vector<uint8_t> f = {op, uint8_t(a >> 16), uint8_t(a >> 8), uint8_t(a)};
    f.insert(f.end(), tail.begin(), tail.end());
    return f;
  };
  struct Case {
    const char* name;
    int code;
    std::vector<Frame> frames;
  };
  const uint32_t size35 = findNorPart(35)->size;
  const std::vector<Case> cases = {
      {"read wrapping at the part's end", 35, {{addressed(0x03, size35 - 5), 12}}},
      {"fast read, status and id runs", 35,
       {{addressed(0x0B, 0x100), 9}, {{0x05}, 4}, {{0x9F}, 7}}},
      {"a program of two and a half pages, then reads of it", 35,
       {{{0x06}, 0},
        {addressed(0x02, 0x1F3, data(640, 1)), 0},
        {addressed(0x03, 0x1F0), 3},  // the part is busy: the frame is ignored
        {{0x05}, 2}}},
      {"a program that never completes its header", 35, {{{0x06}, 0}, {{0x02, 0x00}, 0}}},
      {"auto address increment of a byte-programming part", 72,
       {{{0x06}, 0}, {addressed(0xAF, 0x40, {0x12}), 0}, {{0xAF, 0x34}, 0}, {{0x04}, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    base::VirtualClock clock;
    base::ScopedClock scoped(clock);
    const NorPartInfo* info = findNorPart(c.code);
    std::string error;
    auto cellsA = makeMemoryFlash(info->size, data(info->size, 3), &error);
    auto cellsB = makeMemoryFlash(info->size, data(info->size, 3), &error);
    ASSERT_TRUE(cellsA && cellsB) << error;
    SpiNor byByte(norModelOf(*info), *cellsA);
    SpiNor bulk(norModelOf(*info), *cellsB);
    for (const Frame& f : c.frames) {
      byByte.select();
      bulk.select();
      std::vector<uint8_t> expected, got(f.in);
      for (uint8_t b : f.out) byByte.transfer(b);
      for (size_t i = 0; i < f.in; ++i) expected.push_back(byByte.transfer(0xFF));
      const std::span<const uint8_t> out(f.out);
      for (size_t at = 0, piece = 3; at < out.size(); at += piece, piece = piece * 2 + 1)
        bulk.send(out.subspan(at, std::min(piece, out.size() - at)));
      bulk.receive(std::span<uint8_t>(got).first(f.in / 2));
      bulk.receive(std::span<uint8_t>(got).subspan(f.in / 2));
      byByte.deselect();
      bulk.deselect();
      EXPECT_EQ(got, expected);
      EXPECT_EQ(bulk.status(), byByte.status());
      clock.passUs(100);
    }
    clock.passUs(1'000'000);
    EXPECT_TRUE(std::equal(cellsA->bytes().begin(), cellsA->bytes().end(),
                           cellsB->bytes().begin()));
  }
}

}  // namespace
}  // namespace devsim::test
