// The result of every library operation: a signed 32-bit value in the HRESULT convention
// (0 success, negative failures, a few positive outcomes). Any other value is a platform
// status passed through unchanged.
#pragma once

#include <cstdint>

namespace camlib {

using LibStatus = int32_t;

constexpr LibStatus S_OK = 0;
constexpr LibStatus kLibYes = 1;  // "protected", "node not found", "compare failed", ...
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
constexpr LibStatus kStatusNotReady = static_cast<LibStatus>(0x80070015u);    // busy / not ready
constexpr LibStatus kStatusDeviceGone = static_cast<LibStatus>(0x8007001Fu);  // not functioning
constexpr LibStatus kStatusMoreData = static_cast<LibStatus>(0x800700EAu);    // length query
constexpr LibStatus kStatusNotFound = static_cast<LibStatus>(0x80070490u);    // element not found

}  // namespace camlib
