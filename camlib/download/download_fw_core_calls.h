// The chip-core operations that the download and the facade's resets reach through the device
// context. Each answers for the core that serves the opened camera (chip code and chip
// variant of its ExtContext); a missing context or core answers E_POINTER.
#pragma once

#include <cstdint>

#include "camlib/camera.h"
#include "camlib/camera_data.h"
#include "camlib/cores/download_request.h"

namespace camlib {

namespace corecall {

[[nodiscard]] LibStatus Download_FW(camera::kData* hand, const DownloadRequest& request);
[[nodiscard]] LibStatus CheckWriteProtected(camera::kData* hand);
[[nodiscard]] LibStatus ResetToROMBeforeDL(camera::kData* hand);
// The restart after a download: the core's own soft reset, or the chip reset of the cores that
// have none.
[[nodiscard]] LibStatus Reset(camera::kData* hand);

}  // namespace corecall

}  // namespace camlib
