// The tool's result codes: the status of a run, shown by name in the progress bar and used as
// the exit code of the process. In the version-report modes the same integer carries a BCD
// version instead of a code.
#pragma once

#include <cstdint>
#include <string_view>

namespace app {

using UpdateResult = int32_t;

namespace result {
inline constexpr UpdateResult kSuccess = 0;
inline constexpr UpdateResult kDownloadFail = 1;
inline constexpr UpdateResult kDumpFail = 2;
inline constexpr UpdateResult kEraseFail = 3;
inline constexpr UpdateResult kDeviceLost = 4;
inline constexpr UpdateResult kDevicePreviewing = 5;
inline constexpr UpdateResult kUnknownIc = 6;
inline constexpr UpdateResult kUnknownFlash = 7;
inline constexpr UpdateResult kFlashUnlockFail = 8;
inline constexpr UpdateResult kBinaryLoadFail = 9;
inline constexpr UpdateResult kDigestMissing = 10;
inline constexpr UpdateResult kInvalidBinary = 11;
inline constexpr UpdateResult kDeviceProtected = 12;
inline constexpr UpdateResult kUpdateStringFail = 13;
inline constexpr UpdateResult kCannotDowngrade = 14;
inline constexpr UpdateResult kNoNeedToUpdate = 15;
inline constexpr UpdateResult kDeviceReadyToUpdate = 16;
inline constexpr UpdateResult kFlashTooSmall = 17;  // has no display name ("?")
inline constexpr UpdateResult kDeviceNotMatch = 30;
inline constexpr UpdateResult kDeviceNotFound = 31;
inline constexpr UpdateResult kDeviceConnectFail = 32;
inline constexpr UpdateResult kBatteryNotEnough = 33;
inline constexpr UpdateResult kBatteryPercentageUnknown = 34;
inline constexpr UpdateResult kNoAcPower = 99;
inline constexpr UpdateResult kPreviewError = 100;
inline constexpr UpdateResult kNoFileInSfIn = 101;
inline constexpr UpdateResult kNoSystemBattery = 128;
inline constexpr UpdateResult kBatteryStatusUnknown = 129;
inline constexpr UpdateResult kUnknownError = 0x5566;
inline constexpr UpdateResult kUserAbort = 0x5567;
}  // namespace result

// Exit codes of the process that are not the status of a run.
namespace exit_code {
inline constexpr int32_t kSecondInstance = 1;
inline constexpr int32_t kEditorRestart = 0;
inline constexpr int32_t kEditorSaved = 88;
inline constexpr int32_t kEditorLocked = 3064;
// A run that succeeded but could not write its result files (app/README.md).
inline constexpr int32_t kResultNotWritten = 43;
}  // namespace exit_code

// The display name of a result code; "?" for any value without a name.
std::string_view ResultName(UpdateResult code);

}  // namespace app
