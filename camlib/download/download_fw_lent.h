// camera::Download_FW on a buffer the caller lends for the work, for callers that hold large
// images: the download decrypts and changes the image in place (the flash type byte, marks)
// instead of in a copy of its own, so that the image is held once.
#pragma once

#include <cstdint>
#include <span>

#include "camlib/camera.h"

namespace camlib {

// The user-pointer form of camera::Download_FW with `work` holding the image's imageSize bytes
// followed by at least 4096 bytes of 0xFF. Afterwards the buffer no longer holds the caller's
// image. A buffer without that room is not used: the download then works on a copy, exactly as
// camera::Download_FW does.
[[nodiscard]] LibStatus DownloadFwInBuffer(camera& cam, std::span<uint8_t> work,
                                           uint32_t imageSize, uint8_t flashTypeCode,
                                           int32_t reserved1, int32_t reserved2, uint8_t* stage,
                                           uint8_t* percent, int32_t resetAfter,
                                           int32_t eraseWhole, ProgressCallbackWithUser progress,
                                           void* user, const DownloadOptions* options);

}  // namespace camlib
