// The classic cores' forms of the common download: what each changes of the reference form
// (Core_058).
#include "base/clock.h"
#include "camlib/chips/registers.h"
#include "camlib/common/debug_message.h"
#include "camlib/common/lib_guard.h"
#include "camlib/cores/common_download.h"
#include "camlib/cores/core_register_ops.h"

namespace camlib {

namespace {

constexpr uint8_t kAdjustModeValue = 0x54;
constexpr uint8_t kAdjustStateThreshold = 0x40;

// Chip code 111: a mode register, and on chips reporting state 0x40 or more a toggle that is
// flipped between 0 and 1 (other values stay).
[[nodiscard]] LibStatus adjust057(MyCoreExtBase& core) {
  // The mode write comes first; if it fails, the adjustment ends with that status.
  LibStatus s = WriteAsicRegister(core.ext, reg::kAdjustMode, kAdjustModeValue);
  if (s != S_OK) return s;
  uint8_t state = 0;
  s = ReadAsicRegister(core.ext, reg::kProduct, &state);
  // Below the 0x40 threshold s is still S_OK, so the adjustment succeeds without touching the
  // toggle.
  if (s != S_OK || state < kAdjustStateThreshold) return s;
  uint8_t toggle = 0;
  s = ReadAsicRegister(core.ext, reg::kFlashBank, &toggle);
  // A toggle value above 1 is left as read and reported as success.
  if (s != S_OK || toggle > 1) return s;
  return WriteAsicRegister(core.ext, reg::kFlashBank, static_cast<uint8_t>(toggle ^ 1));
}

constexpr uint32_t kEraseStartWaitMs032 = 200;
constexpr uint32_t kEraseSectorWaitMs032 = 50;

// Chip code 105: sectors end - 1 down to first, after the boot header's invalidation, without the
// ISP check of the base's range erase.
[[nodiscard]] LibStatus eraseFromTop032(MyCoreExtBase& core, uint32_t first, uint32_t end,
                                        ProgressCallback progress) {
  LIB_LOG_IN("Core_032::SectorEraseRange");
  LIB_GUARD_EXT(core.ext);
  // The fixed 200 ms wait comes before the boot header invalidation. If the invalidation fails,
  // the erase ends before any sector is touched.
  base::clock().sleepMs(kEraseStartWaitMs032);
  LibStatus s = core.InvalidateBootHeader();
  if (s != S_OK) return s;
  // Progress example: end 10 gives divisor 3. With calls running 5 to 14, the callback sees 1, 2,
  // 2, 2, 3, 3, 3, 4, 4, 4.
  const uint32_t divisor = end / 5 + 1;
  uint32_t calls = 5;
  int k = 1;
  // k counts steps upward while the sector counts down from end - 1. With first 2 and end 5,
  // sectors 4, 3 and 2 are logged as 1/5, 2/5 and 3/5.
  for (uint32_t i = end; i > first; --i, ++k) {
    const uint32_t sector = i - 1;
    LIB_LOG(kLogInf, "Erasing:%d/%d\n", k, static_cast<int>(end));
    s = core.EraseSector(sector);
    // Progress is reported even for a sector whose erase failed, before that status is returned.
    if (progress) progress(static_cast<int32_t>(calls / divisor));
    ++calls;
    if (s != S_OK) return s;
    // The 50 ms pause follows only a successful sector erase.
    base::clock().sleepMs(kEraseSectorWaitMs032);
  }
  return S_OK;
}

constexpr LibStatus kOperationAborted = 995;

}  // namespace

// This is the reference form; each other variant below starts as a copy of it and overrides some
// fields.
const CommonDownloadVariant kDownload058 = {
    .name = "Core_058::Download_FW",
    .setFlashTypeOk = "SetFlashType ok\r\n",
    .ispEnable = true,
    .ispWaitMs = 300,
    .adjustChip = nullptr,
    .adjustWaitMs = 0,
    .unlockFirst = false,
    .eraseRange = nullptr,
    .eraseWaitMs = 300,
    .briefEraseLog = false,
    .eraseFinished = "Erase finished\r\n",
    .eraseFailed = "Sector erase fail.",
    .logBlockSizeQuery = true,
    .writeStart = {kLogDbg, "Start write data to flash.\r\n"},
    .writeStartBytes = "Start write %d bytes to flash.\r\n",
    .logWriteFinished = true,
    .readBackTwice = true,
    .readFinished = "Read finished\r\n",
    .quietFirstBlock = false,
    .lastOneLevel = kLogInf,
    .checkFirstWrite = true,
    .skipByte2 = true,
    .allDone = "All done\r\n",
    .clearRegister2C0A = false,
    .noResetStatus = 0,
};

// kDownload058 is defined earlier in this file, so it is initialized before each lambda copies it.
const CommonDownloadVariant kDownload061 = [] {
  CommonDownloadVariant v = kDownload058;
  v.name = "Core_061::Download_FW";
  v.setFlashTypeOk = "SetFlashType ok";
  v.logWriteFinished = false;
  v.readBackTwice = false;
  v.readFinished = nullptr;
  v.lastOneLevel = kLogDbg;
  v.checkFirstWrite = false;
  v.skipByte2 = false;
  v.clearRegister2C0A = true;
  return v;
}();

// Adds adjust057 as the chip adjustment with adjustWaitMs 300, and shortens ispWaitMs to 200.
const CommonDownloadVariant kDownload057 = [] {
  CommonDownloadVariant v = kDownload058;
  v.name = "Core_057::Download_FW";
  v.ispWaitMs = 200;
  v.adjustChip = adjust057;
  v.adjustWaitMs = 300;
  v.eraseFinished = "Erase finished\n";
  v.lastOneLevel = kLogDbg;
  v.checkFirstWrite = false;
  v.skipByte2 = false;
  return v;
}();

// Turns off ISP enable and its waits and sets noResetStatus to kOperationAborted; its log lines
// end in a bare newline.
const CommonDownloadVariant kDownload033 = [] {
  CommonDownloadVariant v = kDownload058;
  v.name = "Core_033::Download_FW";
  v.ispEnable = false;
  v.ispWaitMs = 0;
  v.eraseWaitMs = 0;
  v.eraseFinished = "Erase finished\n";
  v.readFinished = "Read finished\n";
  v.allDone = "All done\n";
  v.lastOneLevel = kLogDbg;
  v.skipByte2 = false;
  v.noResetStatus = kOperationAborted;
  return v;
}();

// Replaces the range erase with eraseFromTop032 and sets unlockFirst, with ISP enable off.
const CommonDownloadVariant kDownload032 = [] {
  CommonDownloadVariant v = kDownload058;
  v.name = "Core_032::Download_FW";
  v.setFlashTypeOk = "SetFlashType ok\n";
  v.writeStart = {kLogInf, "Start write data to flash.\r\n"};
  v.ispEnable = false;
  v.unlockFirst = true;
  v.eraseRange = eraseFromTop032;
  v.eraseFailed = "Sector erase fail.\r\n";
  v.lastOneLevel = kLogDbg;
  v.skipByte2 = false;
  return v;
}();

// Keeps the reference waits but turns off ISP enable. It drops the erase-failure line, the block
// size query log and the write-start line, and sets quietFirstBlock.
const CommonDownloadVariant kDownload032F = [] {
  CommonDownloadVariant v = kDownload058;
  v.name = "Core_032F::Download_FW";
  v.ispEnable = false;
  v.briefEraseLog = true;
  v.eraseFailed = nullptr;
  v.logBlockSizeQuery = false;
  v.writeStart = {kLogDbg, nullptr};
  v.writeStartBytes = "Start write %d bytes to flash \r\n";
  v.quietFirstBlock = true;
  v.skipByte2 = false;
  return v;
}();

}  // namespace camlib
