// The power check before an update: on battery power, or (from level 3 on) with a low or
// unknown battery, the update is refused with a result code.
#pragma once

#include <cstdint>
#include <string_view>

#include "app/result.h"
#include "sys/power_status.h"

namespace app {

// Battery life below this percentage refuses an update (level 3 and above).
inline constexpr uint8_t kMinBatteryPercent = 25;

// 0, or 33, 34, 99, 128 or 129 for the power state at the given check level.
UpdateResult PowerCheck(int32_t level, const sys::PowerStatus& power);

// The message logged for a refusing answer; empty for 0 and 128 (which does not refuse).
std::string_view powerCheckMessage(UpdateResult answer);

}  // namespace app
