/*
 * Runs the shared flash download as one CommonDownload object per call. run checks the context and
 * image, marks the image's flash type and reports the start. body then takes the steps in order
 * (command set, type byte in the image, ISP and chip adjustment, erase, block size query, write,
 * read-back compare, first block) and stops at the first failing status. finish receives that
 * status, optionally resets the chip and reports the end. The variant supplies texts, waits and
 * hooks, and a refused whole erase returns without finish.
 */
#include "camlib/cores/common_download.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "base/clock.h"
#include "camlib/chips/registers.h"
#include "camlib/common/debug_message.h"
#include "camlib/common/lib_guard.h"
#include "camlib/cores/core_register_ops.h"
#include "camlib/cores/download_steps.h"
#include "camlib/flash/flash_access.h"
#include "camlib/flash/flash_tables.h"
#include "camlib/flash/zcore.h"

namespace camlib {

namespace {

using download_steps::ImageBlocks;

// Only printed in the "Start erase" lines; nothing in this file sleeps for it per sector.
constexpr uint32_t kEraseSleepPerSectorMs = 50;  // the range erase's pause, as reported

class CommonDownload {
 public:
  // The object keeps references to core, variant and request, so it must not outlive the
  // RunCommonDownload call that builds it.
  CommonDownload(MyCoreExtBase& core, const CommonDownloadVariant& v, const DownloadRequest& r)
      : core_(core), v_(v), r_(r), ext_(core.ext), progress_(r.stage, r.percent, r.progress) {}

  LibStatus run();

 private:
  [[nodiscard]] LibStatus body();
  [[nodiscard]] LibStatus prepareChip();
  [[nodiscard]] LibStatus erase(uint32_t count);
  [[nodiscard]] LibStatus writeFirstBlock();
  [[nodiscard]] LibStatus finish(LibStatus result);

  MyCoreExtBase& core_;
  const CommonDownloadVariant& v_;
  const DownloadRequest& r_;
  ExtContext* ext_;
  DownloadProgress progress_;
  // Set only by a refused whole erase; run then returns without finish, so neither a reset nor the
  // end report follows.
  bool refused_ = false;
  uint32_t block_ = 0;
  // Built once the chip has reported its block size; writeFirstBlock dereferences it, so it runs
  // only after body has created it.
  std::unique_ptr<ImageBlocks> blocks_;
};

LibStatus CommonDownload::run() {
  LIB_LOG_IN(v_.name);
  LIB_GUARD_EXT(ext_);
  LIB_GUARD_PARAM(!r_.image);
  zcore::SetImageFlashType(ext_, r_.image, r_.imageSize, r_.flashTypeCode);
  progress_.Report(DownloadProgress::kStageStarted, 5);
  LibStatus result = body();
  if (refused_) return result;
  return finish(result);
}

LibStatus CommonDownload::body() {
  const uint8_t type = r_.flashTypeCode;
  LIB_LOG(kLogDbg, "Update flash command");
  // The extension flash code keeps the chip's current command set; every other code loads its
  // commands first, and a failure ends the download.
  if (type != flash_tables::kExtensionFlashCode) {
    LibStatus s = core_.UpdateFlashCommand(type);
    if (s != S_OK) return s;
  }
  LIB_LOG(kLogDbg, "%s", v_.setFlashTypeOk);
  // The caller's image is modified in place: its flash type byte takes this type's mark, when
  // there is a mark and the image is long enough to hold that byte.
  if (const std::optional<uint8_t> mark = download_steps::ImageTypeMark(type);
      mark && r_.imageSize > download_steps::kFlashTypeByte)
    r_.image[download_steps::kFlashTypeByte] = *mark;

  LibStatus s = prepareChip();
  if (s != S_OK) return s;

  uint32_t count = 0;
  if (r_.eraseWhole) {
    // A whole erase with flash type 0 is refused: the download stops with kStatusDownloadStopped
    // and the refused stage is marked instead of erasing.
    if (type == 0) {
      progress_.Mark(DownloadProgress::kStageRefused, 100);
      refused_ = true;
      return kStatusDownloadStopped;
    }
    // Never fewer sectors than the image covers: programming cannot set bits a stale sector
    // still holds cleared.
    count = std::max(download_steps::FlashSizeForWholeErase(core_, type) / download_steps::kSectorSize,
                     download_steps::SectorsOf(r_.imageSize));
  } else {
    // Without a whole erase only the sectors the image covers are erased.
    count = download_steps::SectorsOf(r_.imageSize);
  }
  s = erase(count);
  if (s != S_OK) return s;

  if (v_.logBlockSizeQuery) LIB_LOG(kLogDbg, "Get property size\r\n");
  // block_ is the transfer size the chip reports; write, read-back and the first block's check all
  // use it.
  s = download_steps::QueryBlockSize(ext_, &block_);
  if (s != S_OK) return s;
  blocks_ = std::make_unique<ImageBlocks>(r_.image, r_.imageSize, block_);

  if (v_.writeStart.text) LIB_LOG(v_.writeStart.level, "%s", v_.writeStart.text);
  LIB_LOG(kLogBmk, v_.writeStartBytes, static_cast<int>(r_.imageSize));
  s = download_steps::WriteBlocks(core_, *blocks_, block_, progress_);
  if (s != S_OK) return s;

  if (v_.logWriteFinished) LIB_LOG(kLogBmk, "Write finished\r\n");
  LIB_LOG(kLogDbg, "Read back to check\r\n");
  if (v_.readBackTwice) LIB_LOG(kLogBmk, "Read back to check\r\n");
  // check collects each read-back block as ReadBlocksEach hands it over and compares it with the
  // image.
  download_steps::ReadBackCompare check(*blocks_, block_, r_.imageSize);
  s = download_steps::ReadBlocksEach(
      core_, *blocks_, block_,
      [&](uint64_t offset, std::span<const uint8_t> bytes) { check.take(offset, bytes); });
  if (s != S_OK) return s;
  if (v_.readFinished) LIB_LOG(kLogBmk, "%s", v_.readFinished);

  // A first difference at or past imageSize means every byte matched; anything below it is a real
  // mismatch and fails the download.
  if (check.firstDifference() < r_.imageSize) {
    check.logDifference();
    LIB_LOG(kLogErr, "Compare fail.\r\n");
    return kStatusCompareFailed;
  }
  return writeFirstBlock();
}

LibStatus CommonDownload::prepareChip() {
  // ISP state 1 is set before the optional waits, and a failure here stops the download before
  // anything is erased.
  if (v_.ispEnable) {
    LIB_LOG(kLogDbg, "ISP Enable\r\n");
    LibStatus s = flash_xu::setByte(ext_, flash_xu::kIspState, 1);
    if (s != S_OK) return s;
  }
  if (v_.ispWaitMs) base::clock().sleepMs(v_.ispWaitMs);
  if (v_.adjustChip) {
    LibStatus s = v_.adjustChip(core_);
    if (s != S_OK) return s;
    base::clock().sleepMs(v_.adjustWaitMs);
  }
  return S_OK;
}

LibStatus CommonDownload::erase(uint32_t count) {
  LIB_LOG(kLogDbg, "## Erase %d sectors ##\r\n", static_cast<int>(count));
  // Flash_Unlock's status is discarded; the erase runs whatever it answered.
  if (v_.unlockFirst) (void)core_.Flash_Unlock(r_.flashTypeCode);
  // The two forms differ only in where the wait falls and which lines are logged; the erase itself
  // is the same.
  if (v_.briefEraseLog) {
    LIB_LOG(kLogBmk, "Start erase %d sectors.(each se sleep %d ms)\r\n", static_cast<int>(count),
            static_cast<int>(kEraseSleepPerSectorMs));
    if (v_.eraseWaitMs) base::clock().sleepMs(v_.eraseWaitMs);
  } else {
    if (v_.eraseWaitMs) base::clock().sleepMs(v_.eraseWaitMs);
    LIB_LOG(kLogDbg, "Start erase %d sectors\r\n", static_cast<int>(count));
    LIB_LOG(kLogBmk, "Start erase %d sectors.(each se sleep %d ms)\r\n", static_cast<int>(count),
            static_cast<int>(kEraseSleepPerSectorMs));
  }
  // A variant's eraseRange replaces the core's SectorEraseRange; both get sectors 0 to count and
  // the request's progress callback.
  LibStatus s = v_.eraseRange ? v_.eraseRange(core_, 0, count, r_.progress)
                              : core_.SectorEraseRange(0, count, r_.progress);
  // Logged before the status is checked, so this line also appears after a failed erase.
  if (!v_.briefEraseLog) LIB_LOG(kLogBmk, "%s", v_.eraseFinished);
  if (s != S_OK) {
    if (v_.eraseFailed) LIB_LOG(kLogErr, "%s", v_.eraseFailed);
    return s;
  }
  LIB_LOG(kLogDbg, "Erase finished\r\n");
  return S_OK;
}

LibStatus CommonDownload::writeFirstBlock() {
  const uint8_t* first = blocks_->at(0);
  if (!v_.quietFirstBlock) {
    LIB_LOG(v_.lastOneLevel, "Compare success\r\n");
    LIB_LOG(v_.lastOneLevel, "Write last one\r\n");
  }
  LibStatus s = core_.WriteFlashBlock(0, block_, first);
  // Only variants with checkFirstWrite or quietFirstBlock return on a failed write; the others go
  // on to the read-back, whose comparison then decides the result.
  if (s != S_OK && (v_.checkFirstWrite || v_.quietFirstBlock)) {
    if (!v_.quietFirstBlock) LIB_LOG(kLogErr, "Write 1st 1K fail.\r\n");
    return s;
  }
  if (!v_.quietFirstBlock) LIB_LOG(kLogDbg, "Checking last one\r\n");
  // The header block is read back on every core: a header that reached the flash damaged must
  // not be reported as written.
  std::vector<uint8_t> readBack(block_, 0);
  s = core_.ReadFlashBlock(0, block_, readBack.data());
  if (s != S_OK) return s;
  // header covers just the image's first block_ bytes; with skipByte2 the comparison leaves out
  // byte 2.
  const ImageBlocks header(first, block_, block_);
  if (download_steps::FirstDifference(header, readBack, 0, block_, v_.skipByte2) < block_) {
    LIB_LOG(kLogErr, "Write 1K fail\r\n");
    (void)core_.EraseSector(0);
    return kStatusCompareFailed;
  }
  if (!v_.quietFirstBlock) LIB_LOG(kLogDbg, "%s", v_.allDone);
  // s is S_OK here, because a failed read has already returned.
  return s;
}

LibStatus CommonDownload::finish(LibStatus result) {
  // The reset is skipped when the device is gone or the result equals noResetStatus; a
  // noResetStatus of 0 never suppresses it, because S_OK would otherwise match.
  if (r_.resetAfter) {
    // This write runs whenever a reset is requested, even when the reset itself is then
    // suppressed.
    if (v_.clearRegister2C0A) (void)WriteAsicRegister(ext_, reg::kClearOnReset, 0);
    const bool suppressed =
        result == kStatusDeviceGone || (v_.noResetStatus != 0 && result == v_.noResetStatus);
    if (!suppressed) (void)core_.SoftReset();
  }
  // The end stage is reported for success and failure alike, after any reset.
  progress_.Report(DownloadProgress::kStageEnded, 100);
  return result;
}

}  // namespace

LibStatus RunCommonDownload(MyCoreExtBase& core, const CommonDownloadVariant& variant,
                            const DownloadRequest& request) {
  // The temporary lives to the end of this full expression, so its references stay valid for the
  // whole run.
  return CommonDownload(core, variant, request).run();
}

}  // namespace camlib
