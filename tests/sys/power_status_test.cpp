/*
 * Checks readPowerStatus against prepared power-supply trees under TARNWICK_TEST_DATA/power and
 * against an empty folder. It also checks that a ScopedPowerStatus replaces systemPowerStatus only
 * while it exists. PrintTo sits in namespace sys, where the test framework finds it to print a
 * PowerStatus when a comparison fails. Each expected value is written in field order: ac, flag,
 * percent, life, full.
 */
#include "sys/power_status.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace sys {

// Readable failure messages.
void PrintTo(const PowerStatus& s, std::ostream* os) {
  *os << "{ac " << int(s.acLineStatus) << ", flag " << int(s.batteryFlag) << ", percent "
      << int(s.batteryLifePercent) << ", life " << s.batteryLifeTime << ", full "
      << s.batteryFullLifeTime << "}";
}

namespace {

// For example, fixture("desktop") gives TARNWICK_TEST_DATA + "/power/desktop".
std::string fixture(const std::string& name) {
  return std::string(TARNWICK_TEST_DATA) + "/power/" + name;
}

TEST(PowerStatus, FixtureTrees) {
  const struct {
    const char* tree;
    PowerStatus expected;  // ac, flag, percent, life, full
  } cases[] = {
      {"laptop_charging", {kAcOnline, kBatteryHigh | kBatteryCharging, 80, -1, -1}},
      // The mouse's own battery (scope Device) is not the system's.
      {"laptop_on_battery", {kAcOffline, kBatteryLow, 20, 7200, 36000}},
      {"desktop", {kAcUnknown, kNoSystemBattery, kPercentUnknown, -1, -1}},
      {"battery_removed", {kAcOnline, kNoSystemBattery, kPercentUnknown, -1, -1}},
      // A USB-C charger keeps the line online while the barrel connector is unplugged.
      {"usb_c_charger", {kAcOnline, kBatteryLow | kBatteryCritical | kBatteryCharging, 3, -1, -1}},
      {"battery_says_nothing", {kAcUnknown, kBatteryFlagUnknown, kPercentUnknown, -1, -1}},
      {"charge_counters", {kAcUnknown, 0, 50, 7200, 14400}},
      {"time_to_empty", {kAcUnknown, 0, 66, 1234, -1}},
      {"two_batteries", {kAcUnknown, 0, 65, 4000, -1}},
      {"malformed", {kAcUnknown, 0, kPercentUnknown, -1, -1}},
      {"no_such_tree", {kAcUnknown, kBatteryFlagUnknown, kPercentUnknown, -1, -1}},
  };
  for (const auto& c : cases) {
    // Streaming the tree name makes a failure show which case broke.
    EXPECT_EQ(readPowerStatus(fixture(c.tree)), c.expected) << c.tree;
  }
}

// An existing but empty folder gives kNoSystemBattery, while a tree that does not exist
// ("no_such_tree") gives kBatteryFlagUnknown.
TEST(PowerStatus, EmptySupplyFolderMeansNoSystemBattery) {
  testutil::TempDir dir;
  EXPECT_EQ(readPowerStatus(dir.path()),
            (PowerStatus{kAcUnknown, kNoSystemBattery, kPercentUnknown, -1, -1}));
}

TEST(PowerStatus, OverrideReplacesTheSystemWhileSet) {
  PowerStatus onBattery{kAcOffline, kBatteryLow, 20, 3600, -1};
  {
    ScopedPowerStatus scoped(onBattery);
    EXPECT_EQ(systemPowerStatus(), onBattery);
  }
  // Once the scope ends, systemPowerStatus reads the real root again. This equality holds only if
  // the machine's power state does not change between the two reads.
  EXPECT_EQ(systemPowerStatus(), readPowerStatus(std::string(kPowerSupplyRoot)));
}

}  // namespace
}  // namespace sys
