// The chip-core and flash operations that the download and the reset to ROM reach through the
// device context. Each answers for the core that serves the opened camera (chip code and chip
// variant of its ExtContext); a missing context or core answers E_POINTER.
#pragma once

#include <cstdint>

#include "camlib/camera.h"

// The arguments of a core's Download_FW, in order.
struct CoreDownloadArgs {
  uint8_t* image = nullptr;  // the working image, with 4096 bytes of 0xFF behind it
  uint32_t size = 0;
  uint8_t flashTypeCode = 0;
  int32_t reserved1 = 0;
  int32_t reserved2 = 0;
  uint8_t* stage = nullptr;
  uint8_t* percent = nullptr;
  int32_t resetAfter = 0;
  int32_t eraseWhole = 0;
  void (*progress)(int) = nullptr;
  const DownloadOptions* options = nullptr;
};

namespace corecall {

LibStatus Download_FW(camera::kData* hand, const CoreDownloadArgs& a);
LibStatus CheckWriteProtected(camera::kData* hand);
LibStatus ResetToROMBeforeDL(camera::kData* hand);
// The restart after a download: the core's own soft reset, or the register reset of the chips
// whose cores have none.
LibStatus Reset(camera::kData* hand);
// A 32-bit controller register (addresses with bit 23 set read the serial flash).
LibStatus ReadRegister32(camera::kData* hand, uint32_t address, uint8_t out[4]);
// Up to 64 flash bytes at an address.
LibStatus ReadFlash64(camera::kData* hand, uint32_t address, uint32_t count, uint8_t* out);
// A page program through the SPI command port (chip codes 110, 113, 115).
LibStatus SpiPortPageProgram(camera::kData* hand, uint32_t address, const uint8_t* data,
                             uint32_t length);

}  // namespace corecall
