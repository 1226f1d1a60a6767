// The write-and-verify pass that the flash downloads of Core_056 (plain mode) and Core_063 (SPI
// flash) end with: every block after the first, the read-back and compare of them, then the
// first block (the one the boot ROM looks at) written and checked last. The log texts and the
// check of the first block are the core's; the work is that of download_steps.h.
#pragma once

#include <cstdint>
#include <functional>

#include "camlib/cores/core_base.h"
#include "camlib/cores/download_options.h"
#include "camlib/common/lib_status.h"

namespace camlib {

struct HeaderLastLine {
  int32_t level;
  const char* text;  // null: not logged
};

struct HeaderLastTexts {
  HeaderLastLine writeStart;     // "Start write data to flash."
  const char* writeStartBytes;   // [BMK], with the image size
  HeaderLastLine writeFinished;  // after the blocks
  HeaderLastLine readBack;       // "Read back to check"
  const char* readBackBmk;       // the same at [BMK], or null
  const char* readFinished;      // [BMK]
  const char* compareFail;       // [ERR]
  int32_t lastOneLevel;          // "Compare success" and "Write last one"
  const char* compareSuccess;
  const char* writeLastOne;
  const char* firstWriteFail;  // [ERR]
  HeaderLastLine checkingLastOne;
  const char* firstCheckFail;  // [ERR]
  HeaderLastLine allDone;
  bool skipFlashTypeByte;  // the first block's check ignores byte 2
  const char* firstDifference = "Compare diff addr @ %d (0x%X)\r\n";  // the offset twice
};

// Runs the pass for an image of `size` bytes (the caller's buffer is never read past it) with
// the device's block size. `eraseHeaderSector` erases sector 0 after a failed check of the first
// block. Answers 0 when everything was written and verified, 1 for a difference, or the failing
// transfer's status.
[[nodiscard]] LibStatus WriteHeaderLast(MyCoreExtBase& core, const uint8_t* image, uint32_t size,
                                        uint32_t blockSize, DownloadProgress& progress,
                                        const HeaderLastTexts& texts,
                                        const std::function<LibStatus()>& eraseHeaderSector);

}  // namespace camlib
