// Core_062::Download_FW: the secure download first, and when the device runs normal firmware the
// normal-mode download: an empty check before anything is written, the prefix attribute block
// appended to images without one, every block but the first written, read back and compared,
// and the first block (the code's pre-signature) last.
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "base/bytes.h"
#include "base/clock.h"
#include "camlib/chips/registers.h"
#include "camlib/common/debug_message.h"
#include "camlib/common/lib_guard.h"
#include "camlib/cores/core_062.h"
#include "camlib/cores/core_register_ops.h"
#include "camlib/cores/download_steps.h"
#include "camlib/crypto/sha256.h"
#include "camlib/flash/flash_tables.h"
#include "camlib/flash/image_layout.h"
#include "camlib/host/backend.h"

namespace camlib {

namespace {

constexpr uint32_t kSector = download_steps::kSectorSize;
constexpr uint32_t kWorkSlack = 0x10000;
constexpr uint32_t kCodeSpan = 0x120;    // F
constexpr uint32_t kPrefixAttr = 0x124;  // 0 or FFFFFFFF: no attribute block
constexpr uint32_t kCodeLength = 0x12C;  // G
constexpr uint32_t kAttrFlag = 0x00800000;
constexpr uint32_t kAttrBlock = 50;
constexpr char kAttrMark[] = "PREFIX";
constexpr std::array<uint8_t, 12> kAttrFields = {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1};
constexpr uint32_t kOptionSkipSecure = 0x80;
constexpr uint32_t kUnlockWaitMs = 500;
constexpr uint32_t kResetWaitMs = 100;
constexpr uint8_t kChipEraseSlot = 8;
constexpr uint8_t kNoOpcode = 0xFF;
constexpr uint32_t kCtlSlot = 7;
constexpr uint32_t kCtlOpcode = 8;
constexpr int kCommandTableWithChipErase = 6;
constexpr int kNotEmptyLines = 3;

class NormalDownload {
 public:
  NormalDownload(Core_062& core, const DownloadRequest& r)
      : core_(core), r_(r), progress_(r.stage, r.percent, r.progress) {}

  LibStatus run();
  bool refused() const { return refused_; }

 private:
  [[nodiscard]] LibStatus loadCommandSet();
  [[nodiscard]] LibStatus prepareImage();
  [[nodiscard]] LibStatus erase();
  [[nodiscard]] LibStatus emptyCheck();
  [[nodiscard]] LibStatus writeAndCompare();
  [[nodiscard]] LibStatus writeFirstBlock();

  Core_062& core_;
  const DownloadRequest& r_;
  DownloadProgress progress_;
  uint8_t commandType_ = 0;  // T
  std::vector<uint8_t> work_;
  uint32_t workSize_ = 0;  // W
  uint32_t block_ = 0;     // B
  bool refused_ = false;
};

LibStatus NormalDownload::run() {
  work_.assign(static_cast<size_t>(r_.imageSize) + kWorkSlack, 0xFF);
  std::copy_n(r_.image, r_.imageSize, work_.begin());
  workSize_ = r_.imageSize;
  progress_.Report(DownloadProgress::kStageStarted, 5);
  LibStatus s = loadCommandSet();
  if (s == S_OK) s = prepareImage();
  if (s == S_OK) s = erase();
  if (s != S_OK) return s;
  LIB_LOG(kLogDbg, "Get property size\r\n");
  s = download_steps::QueryBlockSize(core_.ext, &block_);
  if (s == S_OK) s = emptyCheck();
  if (s == S_OK) s = writeAndCompare();
  if (s == S_OK) s = writeFirstBlock();
  return s;
}

// The command set of the flash type (0 counts as 83); the chip erase opcode is switched off
// unless the part uses command table 6.
LibStatus NormalDownload::loadCommandSet() {
  LIB_LOG(kLogDbg, "Update flash command");
  commandType_ = r_.flashTypeCode == 0 ? 83 : r_.flashTypeCode;
  LibStatus s = core_.UpdateFlashCommand(commandType_);
  if (s != S_OK) return s;
  if (flash_tables::commandTableNumber(commandType_) == kCommandTableWithChipErase) return S_OK;
  uint8_t slot = kChipEraseSlot, none = kNoOpcode;
  s = core_.ext->XuSet(kCtlSlot, 1, &slot);
  if (s == S_OK) s = core_.ext->XuSet(kCtlOpcode, 1, &none);
  return s;
}

// Type 2 images go as they are; type 3 images with entry 0 selected; the others get the prefix
// attribute block (the digest of their first G bytes) when they carry none.
LibStatus NormalDownload::prepareImage() {
  std::vector<uint8_t> first(kSector, 0);
  LibStatus s = core_.ReadDeviceFirstSectorData(first.data());
  if (s != S_OK) return s;
  uint8_t imageType = 0, deviceType = 0;
  (void)GetFWType(r_.image, &imageType, r_.imageSize, 113);
  (void)GetFWType(first.data(), &deviceType, kSector, 113);
  if (imageType == 2) return S_OK;
  if (imageType == 3) {
    work_[7] = 0;
    return S_OK;
  }
  const uint32_t span = base::loadBe32(&work_[kCodeSpan]);
  uint32_t covered = base::loadBe32(&work_[kCodeLength]);
  // A length past the image would hash bytes that are not there.
  if (covered == 0 || covered > span || covered > r_.imageSize) covered = r_.imageSize;
  uint32_t address = 0;
  s = GetFWPrefixAttrAddr(r_.image, r_.imageSize, &address);
  if (s == E_NOINTERFACE) return s;
  if (s != E_NOTIMPL) return S_OK;
  base::putBe32(&work_[kPrefixAttr], (r_.imageSize + 6) | kAttrFlag);
  base::putBe32(&work_[kCodeLength], covered);
  base::putBe32(&work_[kCodeSpan], (covered / kSector + 1) * kSector);
  uint8_t* block = &work_[r_.imageSize];
  std::memcpy(block, kAttrMark, sizeof kAttrMark - 1);
  std::copy(kAttrFields.begin(), kAttrFields.end(), block + sizeof kAttrMark - 1);
  Sha256Digest(work_.data(), covered, block + sizeof kAttrMark - 1 + kAttrFields.size());
  workSize_ = r_.imageSize + kAttrBlock;
  return S_OK;
}

LibStatus NormalDownload::erase() {
  uint32_t count = download_steps::SectorsOf(workSize_);
  if (r_.eraseWhole) {
    if (r_.flashTypeCode == 0) {
      progress_.Mark(DownloadProgress::kStageRefused, 100);
      refused_ = true;
      return kStatusDownloadStopped;
    }
    uint32_t flashSize = 0;
    LibStatus s = core_.GetFlashSizeAndName(commandType_, &flashSize, nullptr);
    if (s != S_OK) return s;
    count = flashSize / kSector;
  }
  LIB_LOG(kLogDbg, "## Erase %d sectors ##\r\n", static_cast<int>(count));
  LibStatus s = core_.Flash_Unlock(commandType_);
  if (s != S_OK) return s;
  base::clock().sleepMs(kUnlockWaitMs);
  LIB_LOG(kLogDbg, "Start erase %d sectors\r\n", static_cast<int>(count));
  s = core_.EraseSectorCount(0, count, progress_.callback());
  if (s != S_OK) {
    LIB_LOG(kLogErr, "Sector erase fail.\r\n");
    return s;
  }
  LIB_LOG(kLogDbg, "Erase finished\r\n");
  return S_OK;
}

// What the download is about to write must read erased, so that the data lands as sent.
LibStatus NormalDownload::emptyCheck() {
  LIB_LOG(kLogDbg, "Empty check\r\n");
  download_steps::ImageBlocks blocks(r_.image, r_.imageSize, block_);
  // Compared with an erased image of the same size: every byte past its end reads 0xFF.
  const download_steps::ImageBlocks erased(r_.image, 0, block_);
  download_steps::ReadBackCompare check(erased, block_, r_.imageSize);
  LibStatus s = download_steps::ReadBlocksEach(
      core_, blocks, block_,
      [&](uint64_t offset, std::span<const uint8_t> bytes) { check.take(offset, bytes); });
  if (s != S_OK) {
    LIB_LOG(kLogErr, "Empty checking read fail.\r\n");
    LIB_LOG(kLogErr, "Empty check fail.\r\n");
    return s;
  }
  if (const uint64_t at = check.firstDifference(); at < r_.imageSize) {
    for (int k = 0; k < kNotEmptyLines; ++k) {
      LIB_LOG(kLogErr, " !! Flash address 0x%X not empty.\r\n", static_cast<uint32_t>(at));
    }
    LIB_LOG(kLogErr, "Empty check fail.\r\n");
    return kStatusCompareFailed;
  }
  LIB_LOG(kLogDbg, "Empty check ok.\r\n");
  return S_OK;
}

LibStatus NormalDownload::writeAndCompare() {
  download_steps::ImageBlocks blocks(work_.data(), workSize_, block_);
  LIB_LOG(kLogDbg, "Start write data to flash.\r\n");
  LIB_LOG(kLogBmk, "Start write %d bytes to flash.\r\n", static_cast<int>(workSize_));
  LibStatus s = download_steps::WriteBlocks(core_, blocks, block_, progress_);
  if (s != S_OK) return s;
  LIB_LOG(kLogDbg, "Read back to check\n");
  download_steps::ReadBackCompare check(blocks, block_, workSize_);
  s = download_steps::ReadBlocksEach(
      core_, blocks, block_,
      [&](uint64_t offset, std::span<const uint8_t> bytes) { check.take(offset, bytes); });
  if (s != S_OK) return s;
  if (check.firstDifference() < workSize_) {
    check.logDifference();
    LIB_LOG(kLogErr, "Compare fail.\n");
    return kStatusCompareFailed;
  }
  return S_OK;
}

// The first block carries the code's pre-signature: written last, so that an interrupted download
// leaves a flash the chip does not boot and its boot ROM can program.
LibStatus NormalDownload::writeFirstBlock() {
  download_steps::ImageBlocks blocks(work_.data(), workSize_, block_);
  LIB_LOG(kLogDbg, "Compare success\n");
  LIB_LOG(kLogDbg, "Write last one\n");
  // One write: a failure ends the download with its status (no retry lines for this block).
  LibStatus s = core_.WriteFlashBlock(0, block_, blocks.at(0));
  if (s != S_OK) {
    LIB_LOG(kLogErr, "Write 1st 1K fail.\n");
    return s;
  }
  LIB_LOG(kLogDbg, "Checking last one\n");
  std::vector<uint8_t> back(block_, 0);
  s = core_.ReadFlashBlock(0, block_, back.data());
  if (s != S_OK) return s;
  if (download_steps::FirstDifference(blocks, back, 0, std::min(block_, workSize_)) <
      std::min(block_, workSize_)) {
    LIB_LOG(kLogErr, "Write 1K fail\n");
    (void)core_.EraseSectorUnlessBypassed(0);
    return kStatusCompareFailed;
  }
  LIB_LOG(kLogDbg, "All done\n");
  return S_OK;
}

}  // namespace

LibStatus Core_062::Download_FW(const DownloadRequest& request) {
  LIB_LOG_IN("Core_062::Download_FW");
  LIB_GUARD_EXT(ext);
  if (bypassed()) return S_OK;
  LIB_GUARD_PARAM(request.image == nullptr);
  LibStatus result = kNormalModeDevice;
  const host::KeyState keys = host::backend().keyState();
  if (keys.shift && keys.ctrl) {
    (void)WriteAsicRegister(ext, reg::kFirmwareCommand, core_ops::kCommandEnterIsp);
  } else if (!HasDownloadOption(request.options, kOptionSkipSecure)) {
    LIB_LOG(kLogDbg, "Try secure mode download first\r\n");
    result = Download_FW_Secure(request);
    if (result == kNormalModeDevice) LIB_LOG(kLogDbg, "Back to normal mode download \r\n");
  }
  if (result == kNormalModeDevice) {
    NormalDownload normal(*this, request);
    result = normal.run();
    if (normal.refused()) return result;
  }
  if (request.resetAfter) {
    if (result != kStatusDeviceGone) {
      (void)WriteAsicRegister(ext, reg::kFirmwareCommand, core_ops::kCommandSoftReset);
    }
    base::clock().sleepMs(kResetWaitMs);
  }
  DownloadProgress(request.stage, request.percent, request.progress)
      .Report(DownloadProgress::kStageEnded, 100);
  LIB_LOG_OUT("Core_062::Download_FW");
  return result;
}

}  // namespace camlib
