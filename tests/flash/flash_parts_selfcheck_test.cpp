// The library's flash part table against the simulator's, row by row. The two are written apart
// on purpose (the simulator plays the part, the library believes what it reads), so every place
// where they may differ is named here; anything else that differs is a typing fault in one of them.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <set>

#include "camlib/flash/flash_tables.h"
#include "devsim/nor_parts.h"

using namespace camlib;

namespace {

flash_tables::PackedId packed(const std::optional<devsim::NorId>& id) {
  if (!id) return flash_tables::kNoId;
  return flash_tables::packId((*id)[0], (*id)[1], (*id)[2]);
}

// Parts whose second status register the simulator models while the library writes their status
// with one byte (the library's row marks the part for the status register rescue instead).
const std::set<uint8_t> kSecondStatusRegisterNotWritten = {41};

}  // namespace

TEST(FlashPartsSelfCheck, LibraryAndSimulatorAgreeRowByRow) {
  auto simulated = devsim::norParts();
  ASSERT_EQ(simulated.size(), flash_tables::kFlashParts.size());
  for (size_t i = 0; i < simulated.size(); ++i) {
    const flash_tables::FlashPart& lib = flash_tables::kFlashParts[i];
    const devsim::NorPartInfo& sim = simulated[i];
    SCOPED_TRACE(testing::Message() << "flash type code " << int(lib.code));
    EXPECT_EQ(sim.code, lib.code);
    EXPECT_EQ(sim.size, lib.size);
    if (lib.name) {
      EXPECT_STREQ(sim.name, lib.name);
    } else {
      EXPECT_STREQ(sim.name, "UNDEFINED");  // the library has no entry for the code
    }
    EXPECT_EQ(packed(sim.jedecId), lib.jedec);
    EXPECT_EQ(packed(sim.rems), lib.manufDevice);
    EXPECT_EQ(packed(sim.res), lib.deviceId);
    EXPECT_EQ(sim.commandTable, lib.commandTable);
    bool twoBytes = (lib.quirks & flash_tables::kQuirkTwoStatusBytes) != 0;
    if (kSecondStatusRegisterNotWritten.count(lib.code)) {
      EXPECT_FALSE(twoBytes);
      EXPECT_EQ(sim.statusBytes, 2);
    } else {
      EXPECT_EQ(sim.statusBytes, twoBytes ? 2 : 1);
    }
  }
}

TEST(FlashPartsSelfCheck, CommandTablesAgreeOpcodeByOpcode) {
  for (int number = 0; number <= 6; ++number) {
    SCOPED_TRACE(testing::Message() << "command table " << number);
    const flash_tables::FlashCommandTable& lib =
        number == 0 ? flash_tables::kDefaultCommandTable : flash_tables::fixedCommandTable(number);
    const devsim::NorCommandSet& sim = devsim::norCommandTable(number);
    for (size_t slot = 0; slot < flash_tables::kCommandSlots; ++slot) {
      EXPECT_EQ(sim.opcodes[slot], lib[slot]) << "slot " << slot + 1;
    }
    EXPECT_EQ(sim.attribute, lib[flash_tables::kAttributeIndex]);
  }
}
