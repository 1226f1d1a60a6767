// The flash download shared by the classic cores: load the command set, erase, write every block
// but the first, read back and compare, then write and check the first block (the one carrying
// the firmware header) last. Each core's form of it is a CommonDownloadVariant: texts, levels,
// waits and the hooks where the chip needs a step of its own. The work itself is done by the
// steps of download_steps.h.
#pragma once

#include <cstdint>

#include "camlib/common/lib_status.h"
#include "camlib/cores/core_base.h"
#include "camlib/cores/download_options.h"
#include "camlib/cores/download_request.h"

namespace camlib {

// A log line of the procedure: level and text; a null text is not logged.
struct DownloadLine {
  int32_t level;
  const char* text;
};

struct CommonDownloadVariant {
  const char* name;  // the frame name, "Core_058::Download_FW"

  const char* setFlashTypeOk;  // after the command set load ([DBG])

  // Before the erase: ISP enable (control 9) or none, the wait after it, an optional chip
  // adjustment followed by its own wait.
  bool ispEnable;
  uint32_t ispWaitMs;
  LibStatus (*adjustChip)(MyCoreExtBase& core);
  uint32_t adjustWaitMs;

  // The erase. With `unlockFirst` the core's Flash_Unlock runs right after the "## Erase" line
  // (its status is not examined); `eraseRange` replaces the base's range erase. With
  // `briefEraseLog` only the "## Erase" and the [BMK] "Start erase" lines precede the wait, and one
  // "Erase finished" follows.
  bool unlockFirst;
  LibStatus (*eraseRange)(MyCoreExtBase& core, uint32_t first, uint32_t end,
                          ProgressCallback progress);
  uint32_t eraseWaitMs;
  bool briefEraseLog;
  const char* eraseFinished;  // the [BMK] line after the erase
  const char* eraseFailed;    // [ERR]; null: not logged

  // Write and read-back lines.
  bool logBlockSizeQuery;       // "Get property size\r\n"
  DownloadLine writeStart;      // "Start write data to flash.\r\n"
  const char* writeStartBytes;  // [BMK], with the image size
  bool logWriteFinished;        // [BMK] "Write finished\r\n"
  bool readBackTwice;           // "Read back to check\r\n" at [DBG] and [BMK], else [DBG] only
  const char* readFinished;     // [BMK]; null: not logged

  // The first block.
  bool quietFirstBlock;  // written without messages; its check logs only a failure
  int32_t lastOneLevel;  // "Compare success" and "Write last one"
  bool checkFirstWrite;  // a failed write of the first block ends the download
  bool skipByte2;        // the first block's check ignores byte 2 (the flash type byte)
  const char* allDone;   // [DBG]

  // The end: an optional register write (when resetting), the core's SoftReset, and the result
  // after which no reset is sent (besides "device gone").
  bool clearRegister2C0A;
  LibStatus noResetStatus;  // 0: none
};

// Runs the procedure on `core` (its context, identification and flash routines).
[[nodiscard]] LibStatus RunCommonDownload(MyCoreExtBase& core, const CommonDownloadVariant& variant,
                                          const DownloadRequest& request);

// The forms of the classic cores.
extern const CommonDownloadVariant kDownload058;
extern const CommonDownloadVariant kDownload061;
extern const CommonDownloadVariant kDownload057;
extern const CommonDownloadVariant kDownload033;
extern const CommonDownloadVariant kDownload032;
extern const CommonDownloadVariant kDownload032F;

}  // namespace camlib
