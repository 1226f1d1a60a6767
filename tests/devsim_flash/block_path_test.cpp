#include <gtest/gtest.h>

#include <vector>

#include "devsim/flash_controller.h"
#include "flash_test_util.h"

namespace devsim::test {
namespace {

using BlockPath = FlashTest;

constexpr int32_t kBadRequest = static_cast<int32_t>(0x80070057);
constexpr int32_t kUnsupported = static_cast<int32_t>(0x80070032);

std::vector<uint8_t> programmed(FlashSide& side, uint32_t address, uint32_t length) {
  auto c = side.contents();
  return {c.begin() + address, c.begin() + address + length};
}

// Writes [address, address + data.size()) in blocks the way a 4096-byte host does: the address
// once, then one block after the other.
void writeBlocks(FlashSide& side, uint32_t address, const std::vector<uint8_t>& data,
                 uint16_t block) {
  ASSERT_EQ(set32(side, 14, address), 0);
  for (size_t o = 0; o < data.size(); o += block) {
    std::vector<uint8_t> b(data.begin() + o, data.begin() + o + block);
    ASSERT_EQ(side.setControl(15, b), 0);
  }
}

TEST_F(BlockPath, TheLoadedSectorEraseOpcodeIsTheOneSent) {
  struct Case {
    int flashType;
    uint8_t sectorEraseOpcode;
    bool erases;
  } cases[] = {
      {35, 0x20, true},   // the part's own opcode
      {35, 0xD7, false},  // another family's opcode: the part does not know it
      {73, 0xD7, true},  {73, 0x20, false},
      {35, 0xFF, false},  // a command the table marks as missing
  };
  for (const Case& c : cases) {
    auto side = makeSide(107, c.flashType);
    NorCommandSet set = norCommandTable(norCommandTableNumber(c.flashType));
    loadCommands(*side, set);
    writeBlocks(*side, 0x1000, std::vector<uint8_t>(1024, 0x00), 1024);
    set.opcodes[kSlotSectorErase - 1] = c.sectorEraseOpcode;
    loadCommands(*side, set);
    ASSERT_EQ(set32(*side, 13, 0x1000), 0);
    EXPECT_EQ(side->contents()[0x1000], c.erases ? 0xFF : 0x00)
        << "type " << c.flashType << " opcode " << int(c.sectorEraseOpcode);
  }
}

TEST_F(BlockPath, EraseReachesOnlyItsSectorAndWaitsForThePart) {
  auto side = makeSide(107, 35);
  writeBlocks(*side, 0x0000, std::vector<uint8_t>(3 * 4096, 0x00), 1024);
  int64_t before = clock_.nowUs();
  ASSERT_EQ(set32(*side, 13, 0x1000), 0);
  EXPECT_GE(clock_.nowUs() - before, norTiming(NorClass::kGeneric).sectorEraseUs);
  EXPECT_TRUE(clock_.waits().empty());  // device time, not a host wait
  EXPECT_EQ(side->contents()[0x0FFF], 0x00);
  EXPECT_EQ(side->contents()[0x1000], 0xFF);
  EXPECT_EQ(side->contents()[0x1FFF], 0xFF);
  EXPECT_EQ(side->contents()[0x2000], 0x00);
}

TEST_F(BlockPath, BlocksAutoIncrementAcrossSectorsInEitherDirection) {
  for (uint16_t block : {uint16_t{4096}, uint16_t{1024}, uint16_t{64}}) {
    auto side = makeSide(110, 31, block);
    ASSERT_EQ(side->controlLength(15), block);
    auto data = pattern(3 * 4096, block);
    writeBlocks(*side, 0x3000, data, block);
    EXPECT_EQ(programmed(*side, 0x3000, data.size()), data) << block;

    ASSERT_EQ(set32(*side, 14, 0x3000), 0);
    std::vector<uint8_t> back;
    for (size_t o = 0; o < data.size(); o += block) {
      std::vector<uint8_t> b(block);
      ASSERT_EQ(side->getControl(15, b), 0);
      back.insert(back.end(), b.begin(), b.end());
    }
    EXPECT_EQ(back, data) << block;
  }
}

TEST_F(BlockPath, DefaultBlockSizeFollowsTheGeneration) {
  EXPECT_EQ(makeSide(110, 35)->controlLength(15), 4096);
  EXPECT_EQ(makeSide(113, 35)->controlLength(15), 4096);
  EXPECT_EQ(makeSide(107, 35)->controlLength(15), 1024);
  EXPECT_EQ(makeSide(102, 35)->controlLength(15), 1024);
}

// The interleaved 32-byte download: two 4096-byte buffers, each carrying the data in the upper
// half of every 64-byte group, written at the sector and at the sector + 32. What lands depends
// on how the engine programs: 64-byte frames (attribute 0) wrap each frame's data half onto the
// 32-byte page it starts in, giving the plain sector; 32-byte page programs (attribute 2) put
// every byte where it is sent, so the sector lands 32 bytes up, its last 32 bytes in the first
// page of the next sector.
TEST_F(BlockPath, InterleavedDownloadOnThirtyTwoBytePagePartsFollowsTheAttribute) {
  auto sector = pattern(4096, 68);
  std::vector<uint8_t> a(4096, 0xFF), b(4096, 0xFF);
  for (int g = 0; g < 64; ++g) {
    std::copy_n(sector.begin() + g * 64, 32, a.begin() + g * 64 + 32);
    std::copy_n(sector.begin() + g * 64 + 32, 32, b.begin() + g * 64 + 32);
  }
  std::vector<uint8_t> plain(4096 + 32, 0xFF), shifted(4096 + 32, 0xFF);
  std::copy(sector.begin(), sector.end(), plain.begin());
  std::copy(sector.begin(), sector.end(), shifted.begin() + 32);
  struct Case {
    int chip;
    uint8_t attribute;
    const std::vector<uint8_t>& landed;  // 0x2000 to 0x301F
  } cases[] = {
      {102, 0, plain},
      {104, 0, plain},
      {102, 2, shifted},
      {104, 2, shifted},
  };
  for (const Case& c : cases) {
    auto side = makeSide(c.chip, 68, 4096);
    NorCommandSet set = norCommandTable(6);
    set.attribute = c.attribute;
    loadCommands(*side, set);
    ASSERT_EQ(set32(*side, 13, 0x2000), 0);
    ASSERT_EQ(set32(*side, 14, 0x2000), 0);
    ASSERT_EQ(side->setControl(15, a), 0);
    ASSERT_EQ(set32(*side, 14, 0x2020), 0);
    ASSERT_EQ(side->setControl(15, b), 0);
    EXPECT_EQ(programmed(*side, 0x2000, 4096 + 32), c.landed)
        << "chip " << c.chip << " attribute " << int(c.attribute);
  }
}

TEST_F(BlockPath, AttributesSelectTheProgrammingStyleThePartNeeds) {
  struct Case {
    int chip;
    int flashType;
    uint8_t attribute;
    bool intact;
    uint32_t address = 0x800;
  } cases[] = {
      {107, 72, 1, true},         // byte-programming part, streamed byte by byte
      {107, 72, 0, false},        // page programs on a byte-programming part lose data
      {107, 68, 2, true},         // 32-byte pages
      {107, 68, 0, false},        // 256-byte page programs wrap on 32-byte pages
      {102, 35, 0, true},         // fixed 64-byte frames on a 256-byte-page part
      {102, 68, 0, false},        // fixed 64-byte frames wrap on 32-byte pages
      {102, 68, 2, true},         // the frame engines honour 32-byte pages too
      {103, 70, 2, true},         // on every 102-104 engine
      {104, 69, 2, true},         // and part of the family
      {104, 69, 2, true, 0x810},  // a block off the page grid is split at the page ends
      {104, 72, 1, true},         // and byte programming
  };
  for (const Case& c : cases) {
    auto side = makeSide(c.chip, c.flashType);
    NorCommandSet set = norCommandTable(norCommandTableNumber(c.flashType));
    set.attribute = c.attribute;
    loadCommands(*side, set);
    auto data = pattern(1024, c.flashType);
    writeBlocks(*side, c.address, data, 1024);
    EXPECT_EQ(programmed(*side, c.address, 1024) == data, c.intact)
        << "chip " << c.chip << " type " << c.flashType << " attribute " << int(c.attribute)
        << " at 0x" << std::hex << c.address;
  }
}

TEST_F(BlockPath, PacketsAndDumpReadAndWriteAtTheirAddresses) {
  auto side = makeSide(107, 35);
  auto data = pattern(64, 1);
  ASSERT_EQ(set32(*side, 14, 0x140), 0);
  ASSERT_EQ(side->setControl(22, data), 0);
  EXPECT_EQ(programmed(*side, 0x140, 64), data);

  std::vector<uint8_t> packet(64);
  ASSERT_EQ(set32(*side, 14, 0x140), 0);
  ASSERT_EQ(side->getControl(22, packet), 0);
  EXPECT_EQ(packet, data);

  // Dump: control 22 with four bytes sets the dump address, control 23 reads from there on.
  ASSERT_EQ(side->controlLength(23), 64);
  ASSERT_EQ(set32(*side, 22, 0x100), 0);
  std::vector<uint8_t> dump(64);
  ASSERT_EQ(side->getControl(23, dump), 0);
  ASSERT_EQ(side->getControl(23, dump), 0);
  EXPECT_EQ(dump, data);

  // The packet of chip code 106 carries its data count in the first byte.
  auto counted = makeSide(106, 35);
  std::vector<uint8_t> p(64, 0xFF);
  p[0] = 2;
  p[1] = 0x00;
  p[2] = 0x12;
  p[3] = 0x00;  // beyond the count: not programmed
  ASSERT_EQ(set32(*counted, 14, 0x100), 0);
  ASSERT_EQ(counted->setControl(22, p), 0);
  EXPECT_EQ(programmed(*counted, 0x100, 3), (std::vector<uint8_t>{0x00, 0x12, 0xFF}));
}

TEST_F(BlockPath, IdReadModeShortensControl23UntilADumpAddressIsSet) {
  auto side = makeSide(107, 25);
  EXPECT_EQ(readIdXu(*side, 0x9F), (NorId{0xC2, 0x20, 0x13}));
  EXPECT_EQ(side->controlLength(23), 3);
  ASSERT_EQ(set32(*side, 22, 0), 0);
  EXPECT_EQ(side->controlLength(23), 64);
}

TEST_F(BlockPath, Register32ReadsTheFlashThroughItsWindowOnNewerChips) {
  auto side = makeSide(110, 35);
  writeBlocks(*side, 0x6000, pattern(4096, 9), 4096);
  ASSERT_EQ(set32(*side, 26, 0x806000), 0);
  std::vector<uint8_t> v(4);
  ASSERT_EQ(side->getControl(27, v), 0);
  EXPECT_EQ(v, programmed(*side, 0x6000, 4));
  ASSERT_EQ(set32(*side, 26, 0x006000), 0);
  EXPECT_EQ(side->getControl(27, v), kUnsupported);
  EXPECT_FALSE(makeSide(107, 35)->ownsControl(26));
}

TEST_F(BlockPath, MalformedRequestsAreRefused) {
  auto side = makeSide(107, 35);
  std::vector<uint8_t> three(3), block(1000);
  EXPECT_EQ(side->setControl(14, three), kBadRequest);
  EXPECT_EQ(side->setControl(15, block), kBadRequest);
  EXPECT_EQ(side->getControl(15, block), kBadRequest);
  EXPECT_EQ(set8(*side, 7, 0), kBadRequest);
  EXPECT_EQ(set8(*side, 7, 14), kBadRequest);
  EXPECT_EQ(side->setControl(23, std::vector<uint8_t>(64)), kUnsupported);
  EXPECT_EQ(set8(*side, 9, 1), kUnsupported);  // not a flash control
  EXPECT_FALSE(side->ownsControl(9));
}

TEST_F(BlockPath, ResetRestoresTheDefaultCommandSetAndFaultsFlipBits) {
  auto side = makeSide(107, 73);
  loadCommands(*side, norCommandTable(2));
  side->reset();
  std::vector<uint8_t> op(1);
  ASSERT_EQ(set8(*side, 7, kSlotSectorErase), 0);
  ASSERT_EQ(side->getControl(8, op), 0);
  EXPECT_EQ(op[0], 0x20);

  auto before = programmed(*side, 0, 256);
  side->flipBits(0x10, 16, 7);
  auto after = programmed(*side, 0, 256);
  for (uint32_t i = 0; i < 256; ++i) {
    int flipped = __builtin_popcount(before[i] ^ after[i]);
    EXPECT_EQ(flipped, i >= 0x10 && i < 0x20 ? 1 : 0) << i;
  }
  side->flipBits(side->contents().size() - 1, 100, 1);  // clipped at the end of the part
}

}  // namespace
}  // namespace devsim::test
