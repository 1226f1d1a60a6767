// Reading an opened camera's serial flash back through the block path (controls 14 and 15, or
// 64-byte packets where the camera reports no block size), for the service tools. Which store
// holds a camera's firmware, and the reads of the others, is camlib/stores/.
#pragma once

#include <cstdint>

#include "camlib/camera.h"
#include "camlib/common/host_callback.h"

namespace camlib {

// Reads [0, length) of the opened camera's serial flash into buffer (length bytes) with the
// flash type's command set loaded first; progress gets each block's address. 0 when read.
[[nodiscard]] LibStatus ReadSerialFlash(camera& cam, uint8_t flashTypeCode, uint8_t* buffer,
                                        uint32_t length, ProgressCallbackWithUser progress,
                                        void* user);

}  // namespace camlib
