/*
 * Checks the built-in flash part table and the lookups built on it. Each row's code, size, name
 * and per-instruction ID triples must be consistent and unique. Every type code must map to a
 * command table with the standard read, status and write-enable opcodes. Get_FlashType_By_ID and
 * GetFlashSizeAndName must round-trip every row. Further cases cover undefined codes, extension
 * code 83, a device-read callback and CHKInputFlashType's range. FlashLookupTest gives the
 * identity a non-empty list of a missing file, so lookups never touch the extension folder.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>

#include "camlib/flash/flash_identification.h"
#include "camlib/flash/flash_tables.h"

using namespace camlib;

using flash_tables::FlashPart;
using flash_tables::kFlashParts;
using flash_tables::kNoId;

namespace {

// A packed ID holds its three bytes in the low 24 bits with the first byte highest. For example,
// 0xC22013 unpacks to C2 20 13.
void unpack(flash_tables::PackedId packed, uint8_t out[3]) {
  out[0] = static_cast<uint8_t>(packed >> 16);
  out[1] = static_cast<uint8_t>(packed >> 8);
  out[2] = static_cast<uint8_t>(packed);
}

}  // namespace

TEST(FlashTables, PartsAreConsistent) {
  std::map<uint8_t, std::map<flash_tables::PackedId, uint8_t>> seen;  // instruction -> id -> code
  std::set<std::string> names;
  for (size_t i = 0; i < kFlashParts.size(); ++i) {
    const FlashPart& part = kFlashParts[i];
    SCOPED_TRACE(part.code);
    // Codes equal the row index plus one, so the table is in code order with no gaps.
    EXPECT_EQ(part.code, i + 1);
    // Sizes are 32 KB to 16 MB and powers of two.
    EXPECT_GE(part.size, 32u * 1024);
    EXPECT_LE(part.size, 16u * 1024 * 1024);
    // A power of two has a single set bit, so x & (x - 1) is zero. For example, 0x8000 & 0x7FFF is
    // 0.
    EXPECT_EQ(part.size & (part.size - 1), 0u);
    if (part.code == flash_tables::kUndefinedCode) {
      EXPECT_EQ(part.name, nullptr);
    } else {
      ASSERT_NE(part.name, nullptr);
      EXPECT_GT(std::strlen(part.name), 0u);
      EXPECT_LT(std::strlen(part.name), kFlashNameSize);  // fits the 30-byte name buffer
      EXPECT_TRUE(names.insert(part.name).second) << "duplicate name " << part.name;
    }
    // Each ID instruction has a separate lookup table. A triple may repeat across instructions but
    // must map to only one code within an instruction.
    const std::pair<uint8_t, flash_tables::PackedId> ids[] = {
        {kInstructionJedecId, part.jedec},
        {kInstructionManufDeviceId, part.manufDevice},
        {kInstructionDeviceId, part.deviceId}};
    for (auto [instruction, id] : ids) {
      if (id == kNoId) continue;
      EXPECT_LE(id, 0xFFFFFFu);
      EXPECT_TRUE(seen[instruction].emplace(id, part.code).second)
          << "triple " << std::hex << id << " maps to two codes";
    }
  }
}

TEST(FlashTables, CommandTablesHaveReadAndProgramOpcodes) {
  for (int code = 0; code < 256; ++code) {
    // Every byte value, not only the defined codes, must map to a table number from 0 to 6, where
    // 0 means the default table.
    int number = flash_tables::commandTableNumber(static_cast<uint8_t>(code));
    ASSERT_GE(number, 0);
    ASSERT_LE(number, 6);
    const auto& table = number == 0 ? flash_tables::kDefaultCommandTable
                                    : flash_tables::fixedCommandTable(number);
    // Slot constants are 1-based, hence the minus one when indexing.
    EXPECT_EQ(table[flash_tables::kSlotRead - 1], 0x03) << code;
    EXPECT_EQ(table[flash_tables::kSlotRdsr - 1], 0x05) << code;
    EXPECT_EQ(table[flash_tables::kSlotWren - 1], 0x06) << code;
    // The attribute byte after the opcode slots is 0, 1 or 2.
    EXPECT_LE(table[flash_tables::kAttributeIndex], 2) << code;
  }
  // The parts with an attribute of their own: the SST part and the MX25L5121E family.
  EXPECT_EQ(flash_tables::fixedCommandTable(flash_tables::commandTableNumber(72))[12], 1);
  for (uint8_t code : {68, 69, 70, 71}) {
    EXPECT_EQ(flash_tables::fixedCommandTable(flash_tables::commandTableNumber(code))[12], 2);
  }
}

class FlashLookupTest : public ::testing::Test {
 protected:
  // A non-empty extension list pointing nowhere: lookups never scan the extension folder.
  void SetUp() override { identity_.extensionList = {"/nonexistent/extension.dat"}; }
  FlashIdentity identity_;
};

TEST_F(FlashLookupTest, EveryTripleGivesItsCodeAndEveryCodeItsSizeAndName) {
  for (const FlashPart& part : kFlashParts) {
    SCOPED_TRACE(part.code);
    const std::pair<uint8_t, flash_tables::PackedId> ids[] = {
        {kInstructionJedecId, part.jedec},
        {kInstructionManufDeviceId, part.manufDevice},
        {kInstructionDeviceId, part.deviceId}};
    for (auto [instruction, packed] : ids) {
      if (packed == kNoId) continue;
      uint8_t id[3];
      unpack(packed, id);
      // The lookup also records the triple on the identity, and the next line checks that.
      EXPECT_EQ(Get_FlashType_By_ID(&identity_, id, instruction), part.code);
      EXPECT_EQ(identity_.id, (std::array<uint8_t, 3>{id[0], id[1], id[2]}));
    }
    uint32_t size = 0;
    char name[kFlashNameSize];
    LibStatus hr = GetFlashSizeAndName(&identity_, part.code, &size, name);
    if (part.name) {
      EXPECT_EQ(hr, S_OK);
      EXPECT_EQ(size, part.size);
      EXPECT_STREQ(name, part.name);
    } else {
      // An undefined row still fills size and name with the defaults and reports E_NOINTERFACE.
      EXPECT_EQ(hr, E_NOINTERFACE);
      EXPECT_EQ(size, 0x20000u);
      EXPECT_STREQ(name, "UNDEFINED");
    }
  }
}

TEST_F(FlashLookupTest, TriplesOutsideTheTables) {
  struct Case {
    uint8_t id[3];
    uint8_t instruction;
    uint8_t code;
  };
  const Case cases[] = {
      {{0xC2, 0x20, 0x13}, 0x9F, 25},  // MX25L4006E
      {{0xC2, 0x20, 0x10}, 0x9F, 68},  // MX25L5121E, not MX25L512
      {{0x1F, 0x65, 0x00}, 0x9F, 76},  // a zero byte still looks up
      {{0xC2, 0x20, 0x13}, 0x90, 0},   // a triple belongs to its instruction's table
      {{0xC2, 0x20, 0x13}, 0x05, 0},   // not an ID instruction
      {{0xFF, 0xFF, 0xFF}, 0x9F, 0},
      {{0x30, 0x64, 0x78}, 0x9F, 83},  // the placeholder, whatever the extension files say
      {{0x30, 0x64, 0x78}, 0x05, 83},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Get_FlashType_By_ID(&identity_, c.id, c.instruction), c.code)
        << std::hex << int(c.id[0]) << int(c.id[1]) << int(c.id[2]) << " / " << int(c.instruction);
  }
}

// A lookup copies the triple to the companion identity as well as to its own.
TEST_F(FlashLookupTest, TripleIsRememberedForTheCompanion) {
  FlashIdentity companion;
  identity_.companion = &companion;
  const uint8_t id[3] = {0xEF, 0x30, 0x11};
  EXPECT_EQ(Get_FlashType_By_ID(&identity_, id, 0x9F), 17);
  EXPECT_EQ(companion.id, (std::array<uint8_t, 3>{0xEF, 0x30, 0x11}));
}

TEST(FlashSizeAndName, CodesWithoutAPart) {
  FlashIdentity identity;
  identity.extensionList = {"/nonexistent/extension.dat"};
  // None of these codes has a named part. Each call must still overwrite the caller's size and
  // name with the defaults.
  for (int code : {33, 84, 200, 255}) {
    uint32_t size = 0;
    char name[kFlashNameSize] = "stale";
    EXPECT_EQ(GetFlashSizeAndName(&identity, static_cast<uint8_t>(code), &size, name),
              E_NOINTERFACE);
    EXPECT_EQ(size, 0x20000u);
    EXPECT_STREQ(name, "UNDEFINED");
  }
  // Extension codes before any identification: the device is asked for the ID.
  int asked = 0;
  // Stands in for the device read. It counts calls and returns E_NOTIMPL, and that status is
  // passed back through GetFlashSizeAndName.
  auto readId = [&](uint8_t id[3]) {
    ++asked;
    id[0] = 0x30;
    return E_NOTIMPL;
  };
  uint32_t size = 0;
  EXPECT_EQ(GetFlashSizeAndName(&identity, 83, &size, nullptr, kFlashNameSize, readId),
            E_NOTIMPL);
  EXPECT_EQ(GetFlashSizeAndName(&identity, 0, &size, nullptr, kFlashNameSize, readId), E_NOTIMPL);
  // No identification has been done, so both calls ask the device rather than reuse a stored
  // triple.
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(size, 0x20000u);
  // A short name buffer gets a cut, terminated name.
  char shortName[5];
  // A 5-byte buffer holds 4 characters and the terminator.
  EXPECT_EQ(GetFlashSizeAndName(&identity, 57, &size, shortName, sizeof(shortName)), S_OK);
  EXPECT_STREQ(shortName, "EN25");
}

TEST(FlashTypeCheck, AcceptsCodesUpToTheExtensionCode) {
  EXPECT_EQ(CHKInputFlashType(0), 1);
  EXPECT_EQ(CHKInputFlashType(83), 1);
  EXPECT_EQ(CHKInputFlashType(84), 0);
  EXPECT_EQ(CHKInputFlashType(255), 0);
  // 0x153 has the low byte 0x53, which is 83. The check must reject it, so the value is not
  // narrowed to a byte before comparing.
  EXPECT_EQ(CHKInputFlashType(0x153), 0);  // no truncation to a byte
}
