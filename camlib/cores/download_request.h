// The request records of the core downloads: the arguments every Download_FW takes, and the
// module download's own on top of them.
#pragma once

#include <cstdint>

#include "camlib/cores/download_options.h"

namespace camlib {

// The arguments of a download. `image` holds imageSize bytes followed by at least 4096 bytes of
// 0xFF (the orchestration's working buffer); a procedure may change the image in place (the flash
// type byte, module marks).
struct DownloadRequest {
  uint8_t* image = nullptr;
  uint32_t imageSize = 0;
  uint8_t flashTypeCode = 0;
  int32_t reserved1 = 0;
  int32_t reserved2 = 0;
  uint8_t* stage = nullptr;
  uint8_t* percent = nullptr;
  int32_t resetAfter = 0;
  int32_t eraseWhole = 0;
  ProgressCallback progress = nullptr;
  const DownloadOptions* options = nullptr;
};

// The module download of chip code 108 (Core_032F::DownloadMCM): the download's image, size,
// progress outputs and callback (its flags and options are not used), the source and target
// states ('P', 'Q' or 'R'), the mode (0x60, or 'a' when the device runs its boot ROM), the pass
// (0 the bootloader, 1 the whole module) and whether to end with the engine switched off.
struct ModuleDownloadRequest {
  DownloadRequest download;
  char source = 'P';
  char target = 'P';
  uint8_t mode = 0;
  int32_t fullPass = 0;
  int32_t reset = 0;
};

}  // namespace camlib
