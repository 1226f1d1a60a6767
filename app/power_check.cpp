/*
 * Picks the power check's answer. Up to level 2 only the AC line counts; from level 3 the battery
 * rules follow in order.
 */
#include "app/power_check.h"

namespace app {

UpdateResult PowerCheck(int32_t level, const sys::PowerStatus& power) {
  UpdateResult answer =
      power.acLineStatus == sys::kAcOffline ? result::kNoAcPower : result::kSuccess;
  // An example of the overwriting: offline AC with a flag of kBatteryFlagUnknown ends with
  // kBatteryStatusUnknown, not kNoAcPower.
  if (level > 2) {
    // Later rules overwrite earlier ones.
    if (power.batteryLifePercent < kMinBatteryPercent) {
      answer = result::kBatteryNotEnough;
    } else if (power.batteryLifePercent == sys::kPercentUnknown &&
               power.batteryFlag != sys::kNoSystemBattery) {
      answer = result::kBatteryPercentageUnknown;
    }
    if (power.batteryFlag == sys::kBatteryFlagUnknown) answer = result::kBatteryStatusUnknown;
    // The no-battery answer needs a known life time alongside the no-battery flag.
    if (power.batteryFlag == sys::kNoSystemBattery &&
        (power.batteryLifeTime != sys::kLifeTimeUnknown ||
         power.batteryFullLifeTime != sys::kLifeTimeUnknown))
      answer = result::kNoSystemBattery;
  }
  return answer;
}

std::string_view powerCheckMessage(UpdateResult answer) {
  switch (answer) {
    case result::kBatteryNotEnough: return "System battery power is less than 25%%\r\n";
    case result::kBatteryPercentageUnknown:
      return "System battery power percentage value is unknown.\r\n";
    case result::kNoAcPower: return "Please plugin AC power before update FW\r\n";
    case result::kBatteryStatusUnknown: return "System battery status is unknown.\r\n";
    // kNoSystemBattery and every other answer get an empty message.
    default: return {};
  }
}

}  // namespace app
