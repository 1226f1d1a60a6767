// The computer's power state, in the shape the tool's power check reads: the AC line status,
// the battery percent, the battery flag and the battery life times, with the same values and
// "unknown" markers as the Windows SYSTEM_POWER_STATUS.
//
// On Linux the facts come from /sys/class/power_supply: supplies of type "Mains" (and the USB
// and wireless chargers) give the line status from "online"; supplies of type "Battery" that are
// not devices' own batteries (scope "Device", such as a wireless mouse) and are present give
// "capacity", "status" and, while discharging, the remaining time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sys {

inline constexpr uint8_t kAcOffline = 0;
inline constexpr uint8_t kAcOnline = 1;
inline constexpr uint8_t kAcUnknown = 255;

inline constexpr uint8_t kBatteryHigh = 1;      // more than 66 %
inline constexpr uint8_t kBatteryLow = 2;       // less than 33 %
inline constexpr uint8_t kBatteryCritical = 4;  // less than 5 %
inline constexpr uint8_t kBatteryCharging = 8;
inline constexpr uint8_t kNoSystemBattery = 128;
inline constexpr uint8_t kBatteryFlagUnknown = 255;

inline constexpr uint8_t kPercentUnknown = 255;
inline constexpr int32_t kLifeTimeUnknown = -1;

struct PowerStatus {
  uint8_t acLineStatus = kAcUnknown;
  uint8_t batteryFlag = kBatteryFlagUnknown;
  uint8_t batteryLifePercent = kPercentUnknown;
  int32_t batteryLifeTime = kLifeTimeUnknown;      // seconds left
  int32_t batteryFullLifeTime = kLifeTimeUnknown;  // seconds on a full charge

  bool operator==(const PowerStatus&) const = default;
};

inline constexpr std::string_view kPowerSupplyRoot = "/sys/class/power_supply";

// Reads the power state from a power-supply class folder (a fixture tree in tests). A folder
// that cannot be read gives every field "unknown"; a readable folder without a system battery
// gives the "no system battery" flag.
PowerStatus readPowerStatus(const std::string& root);

// The process's view: the override when one is set, else the system's power supplies.
PowerStatus systemPowerStatus();
void setPowerStatusOverride(std::optional<PowerStatus> status);

// Sets the override for the lifetime of the object.
class ScopedPowerStatus {
 public:
  explicit ScopedPowerStatus(const PowerStatus& status) { setPowerStatusOverride(status); }
  ~ScopedPowerStatus() { setPowerStatusOverride(std::nullopt); }
  ScopedPowerStatus(const ScopedPowerStatus&) = delete;
  ScopedPowerStatus& operator=(const ScopedPowerStatus&) = delete;
};

}  // namespace sys
