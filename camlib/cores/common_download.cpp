#include "camlib/cores/common_download.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/clock.h"
#include "camlib/cores/core_register_ops.h"
#include "camlib/debug_message.h"
#include "camlib/flash/flash_access.h"
#include "camlib/flash/zcore.h"

namespace {

constexpr uint32_t kSectorSize = 4096;
constexpr uint32_t kEraseSleepPerSectorMs = 50;  // the range erase's pause, as reported
constexpr int kRetries = 3;
constexpr uint32_t kRetryWaitMs = 10;
constexpr uint32_t kFlashTypeByte = 2;
constexpr uint16_t kRegister2C0A = 0x2C0A;
constexpr int kContextLines = 5;

// The image cut into whole blocks. The last block (and a first block longer than the image)
// takes 0xFF past the image end, which is what the caller's erased-flash padding holds; the
// caller's buffer is never read beyond the image.
class ImageBlocks {
 public:
  ImageBlocks(const uint8_t* image, uint32_t size, uint32_t block)
      : image_(image), size_(size), block_(block), scratch_(block, 0xFF) {}

  const uint8_t* at(uint32_t offset) {
    if (static_cast<uint64_t>(offset) + block_ <= size_) return image_ + offset;
    std::fill(scratch_.begin(), scratch_.end(), uint8_t{0xFF});
    if (offset < size_) std::memcpy(scratch_.data(), image_ + offset, size_ - offset);
    return scratch_.data();
  }
  uint8_t byte(uint64_t i) const { return i < size_ ? image_[i] : 0xFF; }

 private:
  const uint8_t* image_;
  uint32_t size_;
  uint32_t block_;
  std::vector<uint8_t> scratch_;
};

class CommonDownload {
 public:
  CommonDownload(MyCoreExtBase& core, const CommonDownloadVariant& v, const DownloadRequest& r)
      : core_(core), v_(v), r_(r), ext_(core.ext), progress_(r.stage, r.percent, r.progress) {}

  LibStatus run();

 private:
  LibStatus body();
  LibStatus prepareChip();
  LibStatus erase(uint32_t count);
  LibStatus writeBlock(uint32_t offset, const uint8_t* data);
  LibStatus readBlock(uint32_t offset);
  // The first difference in [from, to), or `to`.
  uint64_t firstDifference(uint64_t from, uint64_t to, bool skipFlashTypeByte);
  void logDifference(uint64_t i);
  LibStatus writeFirstBlock();
  LibStatus finish(LibStatus result);

  MyCoreExtBase& core_;
  const CommonDownloadVariant& v_;
  const DownloadRequest& r_;
  ExtContext* ext_;
  DownloadProgress progress_;
  bool refused_ = false;
  uint32_t block_ = 0;
  std::unique_ptr<ImageBlocks> blocks_;
  std::vector<uint8_t> readBack_;
};

LibStatus CommonDownload::run() {
  LIB_LOG_IN(v_.name);
  if (!core_ops::HasContext(ext_)) return E_POINTER;
  if (!r_.image) {
    LIB_LOG(kLogErr, "Parameter is NULL\r\n");
    return E_INVALIDARG;
  }
  zcore::SetImageFlashType(ext_, r_.image, r_.imageSize, r_.flashTypeCode);
  progress_.Report(DownloadProgress::kStageStarted, 5);
  LibStatus result = body();
  if (refused_) return result;
  return finish(result);
}

LibStatus CommonDownload::body() {
  const uint8_t type = r_.flashTypeCode;
  LIB_LOG(kLogDbg, "Update flash command");
  if (type != 83) {
    LibStatus s = core_.UpdateFlashCommand(type);
    if (s != S_OK) return s;
  }
  LIB_LOG(kLogDbg, "%s", v_.setFlashTypeOk);
  if ((type == 10 || type == 83 || type == 87) && r_.imageSize > kFlashTypeByte)
    r_.image[kFlashTypeByte] = type == 87 ? 0x70 : 0x7F;

  LibStatus s = prepareChip();
  if (s != S_OK) return s;

  uint32_t count = 0;
  if (r_.eraseWhole) {
    if (type == 0) {
      progress_.Mark(DownloadProgress::kStageRefused, 100);
      refused_ = true;
      return 1;
    }
    // A part the tables do not name still answers a working size (128 KB) with its status:
    // erase by that size and let the block-by-block verify judge the write.
    uint32_t flashSize = 0;
    s = core_.GetFlashSizeAndName(type, &flashSize, nullptr);
    if (s != S_OK)
      LIB_LOG(kLogWrn, "Flash size unknown [0x%X], erase 0x%X bytes\r\n", s, flashSize);
    count = flashSize / kSectorSize;
    // Never fewer sectors than the image covers: programming cannot set bits a stale
    // sector still holds cleared.
    count =
        std::max(count, static_cast<uint32_t>(
                            (static_cast<uint64_t>(r_.imageSize) + kSectorSize - 1) / kSectorSize));
  } else {
    count = static_cast<uint32_t>((static_cast<uint64_t>(r_.imageSize) + kSectorSize - 1) /
                                  kSectorSize);
  }
  s = erase(count);
  if (s != S_OK) return s;

  if (v_.logBlockSizeQuery) LIB_LOG(kLogDbg, "Get property size\r\n");
  s = flash_xu::queryLengthTwice(ext_, flash_xu::kBlock, &block_);
  if (s != S_OK) return s;
  if (block_ == 0) {
    // A device that reports no block length cannot take data; stepping by 0 would never end.
    LIB_LOG(kLogErr, "Invalid block size 0\r\n");
    return E_UNEXPECTED;
  }
  blocks_ = std::make_unique<ImageBlocks>(r_.image, r_.imageSize, block_);

  if (v_.writeStart.text) LIB_LOG(v_.writeStart.level, "%s", v_.writeStart.text);
  LIB_LOG(kLogBmk, v_.writeStartBytes, static_cast<int>(r_.imageSize));
  for (uint64_t o = block_; o < r_.imageSize; o += block_) {
    const auto offset = static_cast<uint32_t>(o);
    const auto pct = static_cast<uint8_t>(o * 90 / r_.imageSize + 5);
    progress_.Report(DownloadProgress::kStageWriting, pct);
    s = writeBlock(offset, blocks_->at(offset));
    if (s != S_OK) return s;
  }

  if (v_.logWriteFinished) LIB_LOG(kLogBmk, "Write finished\r\n");
  LIB_LOG(kLogDbg, "Read back to check\r\n");
  if (v_.readBackTwice) LIB_LOG(kLogBmk, "Read back to check\r\n");
  readBack_.assign(static_cast<size_t>(r_.imageSize) + std::max(block_, kSectorSize), 0);
  for (uint64_t o = block_; o < r_.imageSize; o += block_) {
    s = readBlock(static_cast<uint32_t>(o));
    if (s != S_OK) return s;
  }
  if (v_.readFinished) LIB_LOG(kLogBmk, "%s", v_.readFinished);

  const uint64_t diff = firstDifference(block_, r_.imageSize, false);
  if (diff < r_.imageSize) {
    logDifference(diff);
    LIB_LOG(kLogErr, "Compare fail.\r\n");
    return 1;
  }
  return writeFirstBlock();
}

LibStatus CommonDownload::prepareChip() {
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
  if (v_.unlock) (void)v_.unlock(core_, r_.flashTypeCode);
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
  LibStatus s = v_.eraseRange ? v_.eraseRange(core_, 0, count, r_.progress)
                              : core_.SectorEraseRange(0, count, r_.progress);
  if (!v_.briefEraseLog) LIB_LOG(kLogBmk, "%s", v_.eraseFinished);
  if (s != S_OK) {
    if (v_.eraseFailed) LIB_LOG(kLogErr, "%s", v_.eraseFailed);
    return s;
  }
  LIB_LOG(kLogDbg, "Erase finished\r\n");
  return S_OK;
}

LibStatus CommonDownload::writeBlock(uint32_t offset, const uint8_t* data) {
  LibStatus s = core_.WriteFlashBlock(offset, block_, data);
  for (int retry = 0; s != S_OK && s != kStatusDeviceGone && retry < kRetries; ++retry) {
    LIB_LOG(kLogErr, "write %d fail, retry..", static_cast<int>(offset));
    base::clock().sleepMs(kRetryWaitMs);
    s = core_.WriteFlashBlock(offset, block_, data);
    if (s == S_OK) LIB_LOG(kLogDbg, "retry write %d ok", static_cast<int>(offset));
  }
  return s;
}

LibStatus CommonDownload::readBlock(uint32_t offset) {
  uint8_t* into = readBack_.data() + offset;
  LibStatus s = core_.ReadFlashBlock(offset, block_, into);
  for (int retry = 0; s != S_OK && retry < kRetries; ++retry) {
    LIB_LOG(kLogErr, "read sector %d fail, retry..", static_cast<int>(offset));
    base::clock().sleepMs(kRetryWaitMs);
    s = core_.ReadFlashBlock(offset, block_, into);
    if (s == S_OK) LIB_LOG(kLogDbg, "read write sector %d ok", static_cast<int>(offset));
  }
  return s;
}

uint64_t CommonDownload::firstDifference(uint64_t from, uint64_t to, bool skipFlashTypeByte) {
  for (uint64_t i = from; i < to; ++i) {
    if (skipFlashTypeByte && i == kFlashTypeByte) continue;
    if (blocks_->byte(i) != readBack_[i]) return i;
  }
  return to;
}

void CommonDownload::logDifference(uint64_t i) {
  const auto at = [](uint64_t x) { return static_cast<unsigned>(x); };
  LIB_LOG(kLogErr, "Compare diff addr @ %d (0x%X)\r\n", static_cast<int>(i), at(i));
  LIB_LOG(kLogErr, "\t [0x%X] should be 0x%X but 0x%X\r\n", at(i), blocks_->byte(i), readBack_[i]);
  LIB_LOG(kLogErr, "\t -----------------\r\n");
  for (uint64_t k = i + 1; k <= i + kContextLines; ++k)
    LIB_LOG(kLogErr, "\t [0x%X]: 0x%X, 0x%X\r\n", at(k), blocks_->byte(k),
            k < readBack_.size() ? readBack_[k] : 0u);
  LIB_LOG(kLogErr, "\t -----------------\r\n");
}

LibStatus CommonDownload::writeFirstBlock() {
  const uint8_t* first = blocks_->at(0);
  if (!v_.quietFirstBlock) {
    LIB_LOG(v_.lastOneLevel, "Compare success\r\n");
    LIB_LOG(v_.lastOneLevel, "Write last one\r\n");
  }
  LibStatus s = core_.WriteFlashBlock(0, block_, first);
  if (s != S_OK && (v_.checkFirstWrite || v_.quietFirstBlock)) {
    if (!v_.quietFirstBlock) LIB_LOG(kLogErr, "Write 1st 1K fail.\r\n");
    return s;
  }
  if (!v_.quietFirstBlock) LIB_LOG(kLogDbg, "Checking last one\r\n");
  // The header block is read back on every core: a header that reached the flash damaged must
  // not be reported as written.
  s = core_.ReadFlashBlock(0, block_, readBack_.data());
  if (s != S_OK) return s;
  for (uint32_t i = 0; i < block_; ++i) {
    if (v_.skipByte2 && i == kFlashTypeByte) continue;
    if (first[i] != readBack_[i]) {
      LIB_LOG(kLogErr, "Write 1K fail\r\n");
      (void)core_.EraseSector(0);
      return 1;
    }
  }
  if (!v_.quietFirstBlock) LIB_LOG(kLogDbg, "%s", v_.allDone);
  return s;
}

LibStatus CommonDownload::finish(LibStatus result) {
  if (r_.resetAfter) {
    if (v_.clearRegister2C0A) (void)WriteAsicRegister(ext_, kRegister2C0A, 0);
    const bool suppressed =
        result == kStatusDeviceGone || (v_.noResetStatus != 0 && result == v_.noResetStatus);
    if (!suppressed) (void)(v_.reset ? v_.reset(core_) : zcore::ResetChip(ext_));
  }
  progress_.Report(DownloadProgress::kStageEnded, 100);
  return result;
}

}  // namespace

LibStatus RunCommonDownload(MyCoreExtBase& core, const CommonDownloadVariant& variant,
                            const DownloadRequest& request) {
  return CommonDownload(core, variant, request).run();
}
