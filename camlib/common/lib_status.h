// The result of every library operation: a signed 32-bit value in the HRESULT convention
// (0 success, negative failures, a few positive outcomes). Any other value is a platform
// status passed through unchanged.
#pragma once

#include <cstdint>

namespace camlib {

using LibStatus = int32_t;

constexpr LibStatus S_OK = 0;
// The positive answer 1 means something different for each question; every meaning has its name
// and callers compare against the name of the question they asked (the value is always 1).
constexpr LibStatus kStatusWriteProtected = 1;   // CheckWriteProtected: the flash is protected
constexpr LibStatus kStatusNodeNotFound = 1;     // no extension-unit node / video node to open
constexpr LibStatus kStatusClassListFailed = 1;  // the device-class enumeration failed
constexpr LibStatus kStatusMissingArgument = 1;  // the hub port search lacks an output place
constexpr LibStatus kStatusCompareFailed = 1;    // a read-back, checksum or empty check differs
constexpr LibStatus kStatusDownloadStopped = 1;  // a download gave up; its log line says why
// The image, flash or chip lacks what was asked for: identity places, a string index, a valid
// firmware header, a shading table, a flash part the tables name.
constexpr LibStatus kStatusAbsent = 1;
constexpr LibStatus ERROR_BAD_FORMAT = 11;
constexpr LibStatus ERROR_INVALID_DATA = 13;
constexpr LibStatus ERROR_INVALID_PARAMETER = 87;
constexpr LibStatus ERROR_BAD_ARGUMENTS = 160;
constexpr LibStatus ERROR_NO_MORE_DEVICES = 1248;
constexpr LibStatus ERROR_FUNCTION_FAILED = 1627;
constexpr LibStatus kNoPatch = 55688;  // 0xD988: the patch table has no entry
constexpr LibStatus E_NOTIMPL = static_cast<LibStatus>(0x80004001u);
constexpr LibStatus E_NOINTERFACE = static_cast<LibStatus>(0x80004002u);
constexpr LibStatus E_POINTER = static_cast<LibStatus>(0x80004003u);
constexpr LibStatus E_FAIL = static_cast<LibStatus>(0x80004005u);
constexpr LibStatus E_UNEXPECTED = static_cast<LibStatus>(0x8000FFFFu);
constexpr LibStatus E_OUTOFMEMORY = static_cast<LibStatus>(0x8007000Eu);
constexpr LibStatus E_INVALIDARG = static_cast<LibStatus>(0x80070057u);
// Platform statuses that cross the OS seam.
constexpr LibStatus kStatusNotReady = static_cast<LibStatus>(0x80070015u);     // busy / not ready
constexpr LibStatus kStatusDeviceGone = static_cast<LibStatus>(0x8007001Fu);   // not functioning
constexpr LibStatus kStatusMoreData = static_cast<LibStatus>(0x800700EAu);     // length query
constexpr LibStatus kStatusNotFound = static_cast<LibStatus>(0x80070490u);     // element not found
constexpr LibStatus kStatusWaitTimeout = static_cast<LibStatus>(0x800705B4u);  // a poll gave up
// No permission on the camera's node (or the camera's "wrong state" answer to a request).
constexpr LibStatus kStatusAccessDenied = static_cast<LibStatus>(0x80070005u);
// Answers of the secure download (chip code 113).
constexpr LibStatus kStatusCannotDowngrade = static_cast<LibStatus>(0x80004021u);
constexpr LibStatus kStatusSignatureRejected = static_cast<LibStatus>(0x80090006u);

}  // namespace camlib
