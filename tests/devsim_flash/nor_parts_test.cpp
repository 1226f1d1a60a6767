/*
 * Checks the NOR part catalogue and its command tables. Each ID instruction must name at most one
 * part, and sizes must be whole 4 KB sectors of at least 32 KB. Command sets must carry the
 * expected opcodes per table, and every part must answer its IDs the same way on the block path,
 * the command port and the SPI master. It also checks a custom part, and confirms that bad part
 * configurations are refused with a reason.
 */
#include "devsim/nor_parts.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "flash_test_util.h"

namespace devsim::test {
namespace {

constexpr uint8_t kIdOpcodes[] = {kIdJedec, kIdManufacturerDevice, kIdDevice};

// Chooses the optional ID field for the opcode; any opcode other than the first two falls through
// to res.
const std::optional<NorId>& idFor(const NorPartInfo& p, uint8_t opcode) {
  return opcode == kIdJedec ? p.jedecId : opcode == kIdManufacturerDevice ? p.rems : p.res;
}

TEST(NorParts, EachIdentificationNamesOnePartPerInstruction) {
  for (uint8_t opcode : kIdOpcodes) {
    std::map<NorId, int> seen;
    for (const NorPartInfo& p : norParts()) {
      if (const auto& id = idFor(p, opcode)) {
        // emplace fails when the ID was already seen, and it->second then names the earlier part's
        // code.
        auto [it, fresh] = seen.emplace(*id, p.code);
        EXPECT_TRUE(fresh) << "codes " << it->second << " and " << int(p.code) << " share an ID";
      }
    }
  }
  for (const NorPartInfo& p : norParts()) {
    EXPECT_EQ(p.size % 4096, 0u) << int(p.code);
    EXPECT_GE(p.size, 32u * 1024) << int(p.code);
  }
}

TEST(NorParts, CommandSetsFollowTheirFamilies) {
  struct Case {
    int code;
    uint8_t sectorErase, chipErase, aai, attribute;
    uint32_t pageSize;
  } cases[] = {
      {72, 0x20, 0x60, 0xAF, 1, 1},  {73, 0xD7, 0xC7, 0xFF, 0, 256}, {76, 0x20, 0xFF, 0xFF, 0, 256},
      {68, 0x20, 0xC7, 0xFF, 2, 32}, {71, 0x20, 0xC7, 0xFF, 2, 32},  {35, 0x20, 0xC7, 0xFF, 0, 256},
  };
  for (const Case& c : cases) {
    // Goes from part code to table number to table; the page size comes from the table's class.
    // Code 72, for instance, expects an AAI opcode of 0xAF and a page size of 1.
    const NorCommandSet& set = norCommandTable(norCommandTableNumber(c.code));
    EXPECT_EQ(set.opcode(kSlotSectorErase), c.sectorErase) << c.code;
    EXPECT_EQ(set.opcode(kSlotChipErase), c.chipErase) << c.code;
    EXPECT_EQ(set.opcode(kSlotAaiProgram), c.aai) << c.code;
    EXPECT_EQ(set.attribute, c.attribute) << c.code;
    EXPECT_EQ(norPageSize(norClassOfTable(norCommandTableNumber(c.code))), c.pageSize) << c.code;
  }
}

// Every part answers each ID instruction with its own bytes (0xFF where it has none) through
// the block path's ID read, the SPI command port and the SPI master, and has its size.
TEST(NorParts, EveryPartAnswersItsIdsOnEveryPath) {
  base::VirtualClock clock;
  base::ScopedClock scoped(clock);
  for (const NorPartInfo& p : norParts()) {
    // The chip code picks the path: 107 is read through readIdXu, 110 through the command port,
    // and 102 through the SPI master with select level 2.
    auto classic = makeSide(107, p.code);
    auto newer = makeSide(110, p.code);
    auto legacy = makeSide(102, p.code);
    ASSERT_TRUE(classic && newer && legacy);
    EXPECT_EQ(classic->contents().size(), p.size) << p.name;
    PortHost port(*newer);
    MasterHost master(*legacy, 2);
    for (uint8_t opcode : kIdOpcodes) {
      // A part without an ID for this instruction is expected to answer three 0xFF bytes.
      NorId expected = idFor(p, opcode).value_or(NorId{0xFF, 0xFF, 0xFF});
      EXPECT_EQ(readIdXu(*classic, opcode), expected) << p.name << " op " << int(opcode);
      EXPECT_EQ(port.readId(opcode), expected) << p.name << " op " << int(opcode);
      EXPECT_EQ(master.readId(opcode), expected) << p.name << " op " << int(opcode);
    }
  }
}

// A custom part answers only the JEDEC instruction with its ID, reads 0xFF for 0x90, and takes its
// size from customSize.
TEST(NorParts, CustomPartAnswersItsJedecIdAndHasItsSize) {
  base::VirtualClock clock;
  base::ScopedClock scoped(clock);
  FlashConfig config;
  config.chipCode = 107;
  config.customJedecId = NorId{0x12, 0x34, 0x15};
  config.customSize = 2 * 1024 * 1024;
  auto side = makeSide(config);
  ASSERT_TRUE(side);
  EXPECT_EQ(readIdXu(*side, 0x9F), (NorId{0x12, 0x34, 0x15}));
  EXPECT_EQ(readIdXu(*side, 0x90), (NorId{0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(side->contents().size(), 2u * 1024 * 1024);
}

// Types 0 and 83 without a custom ID are unknown. A custom ID with size 0, 5000 or 32 MB is
// refused, and the message mentions the custom flash size.
TEST(NorParts, BadPartConfigurationsAreRefusedWithAReason) {
  struct Case {
    int type;
    std::optional<NorId> custom;
    uint32_t customSize;
    const char* mentions;
  } cases[] = {
      {0, std::nullopt, 0, "unknown flash type 0"},
      {83, std::nullopt, 0, "unknown flash type 83"},
      {0, NorId{1, 2, 3}, 0, "custom flash size"},
      {0, NorId{1, 2, 3}, 5000, "custom flash size"},
      {0, NorId{1, 2, 3}, 32u * 1024 * 1024, "custom flash size"},
  };
  for (const Case& c : cases) {
    FlashConfig config;
    config.flashType = c.type;
    config.customJedecId = c.custom;
    config.customSize = c.customSize;
    std::string error;
    EXPECT_EQ(makeFlashSide(config, &error), nullptr);
    EXPECT_NE(error.find(c.mentions), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace devsim::test
