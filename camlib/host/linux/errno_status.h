// How the errno of a failed open or extension-unit request becomes one of the library's
// HRESULT-style statuses. The table is in errno_status.cpp and in this folder's README.
#pragma once

#include "camlib/common/lib_status.h"

namespace camlib {

namespace host {

// Statuses of this backend besides those declared with the seam (the library answers an open
// refused for lack of permission with kStatusAccessDenied itself, so that one lives there).
using ::camlib::kStatusAccessDenied;
constexpr LibStatus kStatusTimeout = static_cast<LibStatus>(0x80070079u);
constexpr LibStatus kStatusInsufficientBuffer = static_cast<LibStatus>(0x8007007Au);
constexpr LibStatus kStatusIoDeviceError = static_cast<LibStatus>(0x8007045Du);

// The status of `err`. `nodePresent` tells whether the node's sysfs entry still exists: a
// transfer that breaks off because the camera was unplugged fails with whatever the bus saw
// (an I/O error, a stall, a protocol error, a timeout), so once the node has left, every
// failure counts as "device gone".
[[nodiscard]] LibStatus statusFromErrno(int err, bool nodePresent = true);

// The status of a failed open of a device node.
[[nodiscard]] LibStatus statusFromOpenErrno(int err);

}  // namespace host

}  // namespace camlib
