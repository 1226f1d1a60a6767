// Reading an opened camera's serial flash back through the block path (controls 14 and 15, or
// 64-byte packets where the camera reports no block size), for the service tools. The chips
// whose firmware store is not a plain serial flash read this way (chip 111's banked window
// beyond 64 KB, chip 114's OTP cells and EEPROM, a chip-108 module's second flash) are not read
// here: StoreReadable tells them apart.
#pragma once

#include <cstdint>

#include "camlib/camera.h"
#include "camlib/common/host_callback.h"

namespace camlib {

// Whether the opened camera's whole firmware store is read by ReadSerialFlash: false with the
// reason in *why (a constant text) for the stores that need a read of their own.
bool StoreReadable(const camera& cam, uint32_t flashSize, const char** why);

// Reads [0, length) of the opened camera's serial flash into buffer (length bytes) with the
// flash type's command set loaded first; progress gets each block's address. 0 when read.
[[nodiscard]] LibStatus ReadSerialFlash(camera& cam, uint8_t flashTypeCode, uint8_t* buffer,
                                        uint32_t length, ProgressCallbackWithUser progress,
                                        void* user);

}  // namespace camlib
