// The display names of the result codes, as data.
#pragma once

#include <string_view>

#include "app/result.h"

namespace app {

// One row of the table that ResultName searches. Rows must stay in ascending code order, because
// the search is a binary one and a row out of order can hide its own code and others from lookups.
struct ResultNameEntry {
  // Must be unique: with a duplicate code, lower_bound returns whichever copy comes first. A code
  // with no row, such as 17, shows as "?".
  UpdateResult code;
  // Holds views of string literals, which have static storage, so a view that ResultName returns
  // stays valid for the whole program.
  std::string_view name;
};

// Sorted by code; codes absent from the table have no name.
inline constexpr ResultNameEntry kResultNames[] = {
    {result::kSuccess, "Success"},
    {result::kDownloadFail, "Download fail"},
    {result::kDumpFail, "Dump fail"},
    {result::kEraseFail, "Erase fail"},
    {result::kDeviceLost, "Device lost"},
    {result::kDevicePreviewing, "Device previewing"},
    {result::kUnknownIc, "Unknown IC"},
    {result::kUnknownFlash, "Unknown flash"},
    {result::kFlashUnlockFail, "Flash unlock fail"},
    {result::kBinaryLoadFail, "Binary load fail"},
    {result::kDigestMissing, "Binary digest missing"},
    {result::kInvalidBinary, "Invalid binary"},
    {result::kDeviceProtected, "Device protected"},
    {result::kUpdateStringFail, "Update string fail"},
    {result::kCannotDowngrade, "Cannot downgrade firmware"},
    {result::kNoNeedToUpdate, "No need to update"},
    {result::kDeviceReadyToUpdate, "Device ready to update"},
    {result::kDeviceNotMatch, "Device not match"},
    {result::kDeviceNotFound, "Device not found"},
    {result::kDeviceConnectFail, "Device connect fail"},
    {result::kBatteryNotEnough, "Battery not enough"},
    {result::kBatteryPercentageUnknown, "Battery percentage unknown"},
    {result::kNoAcPower, "No AC power"},
    {result::kPreviewError, "Preview error"},
    {result::kNoFileInSfIn, "No file in SF_IN folder"},
    {result::kNoSystemBattery, "No system battery"},
    {result::kBatteryStatusUnknown, "Battery status unknown"},
    {result::kUnknownError, "Unknown error"},
    {result::kUserAbort, "User abort"},
};

}  // namespace app
