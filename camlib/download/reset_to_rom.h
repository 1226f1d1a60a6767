// Bringing a camera back after it left the bus: the camera is closed, given time to restart, and
// opened again at the hub port it was found on. camera::Reset and camera::ResetToROMBeforeDL
// (reset_to_rom.cpp) and the download use it.
#pragma once

#include <cstdint>

#include "camlib/camera.h"
#include "camlib/generations/generation.h"  // ReopenClose

namespace camlib {

// Waits of the re-open.
inline constexpr uint32_t kReopenSettleMs = 2000;  // after closing, before the first try
inline constexpr int kResetReopenTries = 10;
inline constexpr uint32_t kResetReopenPauseMs = 500;  // after each failed try
// The pause that replaces the re-open when a chip code 110 camera keeps (or is told to keep)
// its connection.
inline constexpr uint32_t kNoReopenPauseMs = 1000;

// Closes the camera (unless already closed), sleeps 2000 ms, then tries to open the camera at
// place.hubId / place.port up to `tries` times, sleeping `pauseMs` after every failed try.
// 0 at the first successful open, else the status of the last try.
[[nodiscard]] LibStatus ReopenCamera(camera& cam, const DeviceOSInfo& place, int tries,
                                     uint32_t pauseMs, ReopenClose close = ReopenClose::kClose);

}  // namespace camlib
