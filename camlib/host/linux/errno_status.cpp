#include "camlib/host/linux/errno_status.h"

#include <cerrno>

#include "camlib/host/ks_adapter.h"

namespace camlib {

namespace host {
namespace {

struct ErrnoStatus {
  int err;
  LibStatus status;
};

constexpr ErrnoStatus kErrnoStatuses[] = {
    // The camera has gone (unplugged, reset, or its driver unbound).
    {ENODEV, kStatusDeviceGone},
    {ENXIO, kStatusDeviceGone},
    {ESHUTDOWN, kStatusDeviceGone},
    // Busy or not ready: the caller may try again.
    {EBUSY, kStatusNotReady},
    {EAGAIN, kStatusNotReady},
    {EREMOTE, kStatusNotReady},  // the camera's "power" request error
    // The transfer failed on the bus or was refused by the camera.
    {EPIPE, kStatusIoDeviceError},  // stall
    {EIO, kStatusIoDeviceError},
    {EPROTO, kStatusIoDeviceError},
    {EILSEQ, kStatusIoDeviceError},
    {ETIMEDOUT, kStatusTimeout},
    // The buffer does not have the control's length.
    {ENOBUFS, kStatusInsufficientBuffer},
    {EOVERFLOW, kStatusInsufficientBuffer},
    {EMSGSIZE, kStatusInsufficientBuffer},
    // The unit or the control selector does not exist.
    {ENOENT, kStatusNotFound},
    // The request or the value was refused as invalid (also the camera's "out of range").
    {EINVAL, E_INVALIDARG},
    {ERANGE, E_INVALIDARG},
    // The control does not take this request, or the node does not take the ioctl.
    {EBADRQC, kStatusNotSupported},
    {ENOTTY, kStatusNotSupported},
    {EOPNOTSUPP, kStatusNotSupported},
    {EACCES, kStatusAccessDenied},  // also the camera's "wrong state"
    {EPERM, kStatusAccessDenied},
    {ENOMEM, E_OUTOFMEMORY},
    {EFAULT, E_POINTER},
};

}  // namespace

LibStatus statusFromErrno(int err, bool nodePresent) {
  if (err == 0) return S_OK;
  if (!nodePresent) return kStatusDeviceGone;
  for (const auto& e : kErrnoStatuses) {
    if (e.err == err) return e.status;
  }
  return E_FAIL;
}

LibStatus statusFromOpenErrno(int err) {
  // A node that no longer exists belongs to a camera that has gone.
  if (err == ENOENT) return kStatusDeviceGone;
  return statusFromErrno(err);
}

}  // namespace host

}  // namespace camlib
