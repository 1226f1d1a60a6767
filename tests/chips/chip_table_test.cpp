// The library's chip table: its own consistency, and agreement with the device simulator's table
// of generations (kept apart on purpose: the simulator is the device side). A boot-ROM identity
// or a write-protect pin that the two sides disagree on would make a download wait for a camera
// that never shows up, or release the wrong pin.
#include "camlib/chips/chip_table.h"

#include <gtest/gtest.h>

#include "devsim/chip_table.h"

using namespace camlib;

namespace {

TEST(ChipTable, EveryChipCodeOnceInOrder) {
  int expected = 100;
  for (const chips::Chip& chip : chips::ChipTable()) {
    EXPECT_EQ(chip.code, expected) << chip.name;
    ++expected;
    ASSERT_NE(chip.name, nullptr);
    EXPECT_EQ(chips::FindChip(chip.code), &chip);
    // Boot-ROM PIDs are 0x0Bxx, but for the two class-switch chips of codes 102 and 104.
    if (chip.bootRomPid != 0 && chip.code != 102 && chip.code != 104) {
      EXPECT_EQ(chip.bootRomPid & 0xFF00, chips::kBootRomPidHigh) << chip.name;
    }
    // A pin mask names one pin.
    EXPECT_EQ(chip.releasePinMask & (chip.releasePinMask - 1), 0) << chip.name;
  }
  EXPECT_EQ(expected, 116);
  EXPECT_EQ(chips::FindChip(99), nullptr);
  EXPECT_EQ(chips::BootRomPid(116), std::nullopt);
  EXPECT_EQ(chips::BootRomPid(-1), std::nullopt);
}

TEST(ChipTable, AgreesWithTheSimulatedGenerations) {
  EXPECT_EQ(devsim::kBootRomVid, chips::kBootRomVid);
  EXPECT_EQ(devsim::kBootRomBcd, chips::kBootRomBcd);
  for (const devsim::ChipGeneration& g : devsim::chipGenerations()) {
    SCOPED_TRACE(g.name);
    const chips::Chip* chip = chips::FindChip(static_cast<uint8_t>(g.code));
    ASSERT_NE(chip, nullptr) << "the library has no row for chip code " << g.code;
    // Where the tool knows a boot-ROM PID, the device enumerates with it.
    if (chip->bootRomPid != 0) {
      EXPECT_EQ(chip->bootRomPid, g.romPid);
    }
    // The pin the download releases is the chip's write-protect pin.
    if (chip->releasePinMask != 0) {
      ASSERT_GE(g.wpPinBit, 0);
      EXPECT_EQ(chip->releasePinMask, 1u << g.wpPinBit);
    }
  }
}

TEST(ChipTable, BootRomIdentity) {
  EXPECT_TRUE(chips::IsBootRomIdentity(0x2E7B, 0x0B12, 0x0100));
  EXPECT_FALSE(chips::IsBootRomIdentity(0x2E7B, 0x0C42, 0x0100));
  EXPECT_FALSE(chips::IsBootRomIdentity(0x2E7B, 0x0B12, 0x0101));
  EXPECT_FALSE(chips::IsBootRomIdentity(0x2E7C, 0x0B12, 0x0100));
}

}  // namespace
