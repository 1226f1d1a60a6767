// The chip-core and flash operations that the download and the reset to ROM reach through the
// device context. Each answers for the core that serves the opened camera (chip code and chip
// variant of its ExtContext); a missing context or core answers E_POINTER.
#pragma once

#include <cstdint>

#include "camlib/camera.h"
#include "camlib/camera_data.h"
#include "camlib/cores/download_request.h"

namespace camlib {

namespace corecall {

LibStatus Download_FW(camera::kData* hand, const DownloadRequest& request);
LibStatus CheckWriteProtected(camera::kData* hand);
LibStatus ResetToROMBeforeDL(camera::kData* hand);
// The restart after a download: the core's own soft reset, or the chip reset of the cores that
// have none.
LibStatus Reset(camera::kData* hand);
// A 32-bit controller register (addresses with bit 23 set read the serial flash).
LibStatus ReadRegister32(camera::kData* hand, uint32_t address, uint8_t out[4]);
// Up to 64 flash bytes at an address.
LibStatus ReadFlash64(camera::kData* hand, uint32_t address, uint32_t count, uint8_t* out);
// Extension-unit control 9 (ISP state, and the start of a download engine).
LibStatus SetIspState(camera::kData* hand, uint8_t value);
// The module download of chip code 108 (Core_032F; E_NOTIMPL from the other cores).
LibStatus DownloadMCM(camera::kData* hand, const ModuleDownloadRequest& request);
// The flash dump of [start, end) into the same offsets of buffer (controls 22 and 23).
LibStatus BasicUploadMCM(camera::kData* hand, uint8_t* buffer, size_t bufferSize, uint32_t start,
                         uint32_t end);
// Erases and writes the flash range [start, end) from the same offsets of the image.
LibStatus BasicDownloadXU(camera::kData* hand, const uint8_t* image, uint32_t imageLength,
                          uint8_t flashTypeCode, uint32_t start, uint32_t end);
// A page program through the SPI command port (chip codes 110, 113, 115). Register statuses are
// not examined.
LibStatus SpiPortPageProgram(camera::kData* hand, uint32_t address, const uint8_t* data,
                             uint32_t length);

}  // namespace corecall

}  // namespace camlib
