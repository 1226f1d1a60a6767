// The UVC request vocabulary of the simulated devices and the statuses they answer with. The
// statuses keep the HRESULT convention the host side sees across its OS seam.
#pragma once

#include <cstdint>

namespace devsim {

// UVC class-specific request codes (bRequest) used on a unit's controls.
enum class UvcQuery : uint8_t {
  kSetCur = 0x01,
  kGetCur = 0x81,
  kGetLen = 0x85,  // answers the control's length as two bytes, least significant first
};

inline constexpr int32_t kStatusOk = 0;
// The device is busy and asks to be asked again.
inline constexpr int32_t kStatusNotReady = static_cast<int32_t>(0x80070015u);
// The device has left the bus (or never answers again).
inline constexpr int32_t kStatusGone = static_cast<int32_t>(0x8007001Fu);
// The unit or control does not exist on this device, or the register does not exist on this
// chip: the device stalls the request.
inline constexpr int32_t kStatusUnsupported = static_cast<int32_t>(0x80070490u);
// A SET_CUR whose length is not the control's length, or a GET_LEN without a 2-byte buffer.
inline constexpr int32_t kStatusBadLength = static_cast<int32_t>(0x80070057u);
// A transfer the bus broke off (a stall or protocol error) and one that timed out.
inline constexpr int32_t kStatusIoError = static_cast<int32_t>(0x8007045Du);
inline constexpr int32_t kStatusTimeout = static_cast<int32_t>(0x80070079u);

}  // namespace devsim
