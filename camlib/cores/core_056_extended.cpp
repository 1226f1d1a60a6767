// Core_056::DownloadExtended: the download of a chip in its extended mode. The code goes to the
// code offset of the slot that the device prefix in sector 7 selects; the prefix is cleaned
// while the code is written and rewritten after it, and the code header "DZ" is written last,
// so that an interrupted download leaves no bootable half.
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "base/bytes.h"
#include "base/clock.h"
#include "camlib/common/debug_message.h"
#include "camlib/cores/core_056.h"
#include "camlib/cores/device_prefix.h"
#include "camlib/cores/download_steps.h"
#include "camlib/flash/flash_access.h"
#include "camlib/flash/image_layout.h"
#include "camlib/flash/zcore.h"

namespace camlib {

namespace {

namespace P = device_prefix;

constexpr uint32_t kSectorSize = 4096;
constexpr uint32_t kWorkingSlack = 256;
constexpr uint32_t kDeviceBufferSize = 0x30000;
constexpr uint32_t kDeviceTypeSpan = 0x8000;  // what the device type is judged on
constexpr uint32_t kCutThreshold = 0x9000;    // images above this may carry the code at an offset
constexpr uint32_t kCodeHeader = 0x100;       // "D", "Z"
constexpr uint32_t kCutSearchStart = 0x3000;
constexpr uint32_t kDescriptorSearchEnd = 0x10000;
constexpr uint32_t kDescriptorFlag = 0xFA;  // 0 or 1: the first descriptor counts, else the second
constexpr uint16_t kFirmwareState = 0x20D9;
constexpr uint8_t kStateExtended = 0x80;
constexpr uint16_t kCodeReceive = 0x6000;  // 1 while a slot code is received
constexpr uint32_t kEraseWaitMs = 500;
constexpr uint32_t kEraseRetryWaitMs = 200;
constexpr int kEraseRetries = 3;
constexpr uint32_t kReportedEraseSleepMs = 50;
constexpr uint32_t kPollWaitMs = 10;
constexpr int kReceivePollLimit = 500;  // 5 s of polls for the device to file the slot fields
constexpr uint8_t kChipHint = 107;      // the image family these marks belong to

// The block retries of this procedure name the offset within the image, not the flash address.
constexpr download_steps::RetryLines kWriteRetry = {"write %d fail, retry..\r\n",
                                                    "retry write %d ok\r\n"};
constexpr download_steps::RetryLines kReadRetry = {"read sector %d fail, retry..\r\n",
                                                   "read write sector %d ok\r\n"};

constexpr uint8_t kTypeS = 'S', kTypeT = 'T', kTypeU = 'U', kTypeV = 'V', kTypeW = 'W';

bool markAt(const std::vector<uint8_t>& b, uint64_t at, char first, char second) {
  return at + 1 < b.size() && b[at] == static_cast<uint8_t>(first) &&
         b[at + 1] == static_cast<uint8_t>(second);
}

// 12 01 (00|01) 02 EF 02 01, and with `packetSize` the 40 that follows.
bool descriptorAt(const uint8_t* p, uint64_t at, uint64_t size, bool packetSize) {
  static constexpr uint8_t kPattern[] = {0x12, 0x01, 0x00, 0x02, 0xEF, 0x02, 0x01, 0x40};
  const uint64_t n = packetSize ? 8 : 7;
  if (at + n > size) return false;
  for (uint64_t i = 0; i < n; ++i) {
    const uint8_t b = p[at + i];
    if (i == 2 ? b > 1 : b != kPattern[i]) return false;
  }
  return true;
}

class Extended {
 public:
  Extended(Core_056& core, const uint8_t* image, uint32_t size, uint8_t flashType,
           int32_t eraseWhole, DownloadProgress& progress, bool keepSlotFields)
      : core_(core),
        ext_(core.ext),
        full_(image),
        fullSize_(size),
        flashType_(flashType),
        eraseWhole_(eraseWhole),
        progress_(progress),
        keepSlotFields_(keepSlotFields) {}

  LibStatus run();
  bool ended25() const { return ended25_; }

 private:
  [[nodiscard]] LibStatus proMode();
  [[nodiscard]] LibStatus normalMode();
  [[nodiscard]] LibStatus erase(uint32_t firstSector, const char* failText, bool withStatus);
  [[nodiscard]] LibStatus writeWorking(uint32_t base);
  [[nodiscard]] LibStatus readBack(uint32_t base, std::vector<uint8_t>& out);
  [[nodiscard]] LibStatus writeDeviceBlock(const uint8_t* data);
  [[nodiscard]] LibStatus queryPrefixBlock();
  void correctPrefix(uint8_t slot);
  uint8_t* prefix() { return device_.data() + P::kAddress; }

  Core_056& core_;
  ExtContext* ext_;
  const uint8_t* full_;
  uint32_t fullSize_;
  uint8_t flashType_;
  int32_t eraseWhole_;
  DownloadProgress& progress_;
  bool keepSlotFields_;
  std::vector<uint8_t> working_;
  uint32_t size_ = 0;  // of the working image
  std::vector<uint8_t> device_;
  uint32_t block_ = 0;
  uint8_t imageType_ = kTypeW;
  uint32_t sectors_ = 0;
  uint32_t flashSectors_ = 0;
  bool cut_ = false;
  bool prefixFromFlash_ = true;
  bool ended25_ = false;
};

LibStatus Extended::run() {
  working_.assign(static_cast<size_t>(fullSize_) + kWorkingSlack, 0xFF);
  std::memcpy(working_.data(), full_, fullSize_);
  size_ = fullSize_;
  device_.assign(kDeviceBufferSize, 0xFF);

  LibStatus s = queryPrefixBlock();
  if (s != S_OK) return s;
  s = core_.ReadFlashBlock(P::kAddress, block_, prefix());
  if (s != S_OK) return s;

  (void)GetFWType(working_.data(), &imageType_, size_, kChipHint);
  uint8_t deviceType = kTypeW;
  (void)GetFWType(device_.data(), &deviceType, kDeviceTypeSpan, kChipHint);
  if (deviceType == kTypeW) {
    uint8_t state = 0;
    if (ReadAsicRegister(ext_, kFirmwareState, &state) == S_OK && (state & kStateExtended))
      deviceType = kTypeT;
  }
  if (!markAt(device_, P::kAddress, 'C', 'Y')) {
    prefixFromFlash_ = false;
    if (imageType_ == kTypeV) {
      flash_xu::copyPadded(full_, fullSize_, P::kAddress, prefix(), 256);
    } else {
      std::copy(P::kDefault.begin(), P::kDefault.end(), prefix());
    }
  }
  if ((deviceType == kTypeT && (imageType_ == kTypeS || imageType_ == kTypeT)) ||
      (deviceType == kTypeU && (imageType_ == kTypeT || imageType_ == kTypeS))) {
    LIB_LOG(kLogErr, "you cannot pass\r\n");
    return E_NOINTERFACE;
  }
  sectors_ = download_steps::SectorsOf(size_);
  if (eraseWhole_) {
    flashSectors_ = download_steps::FlashSizeForWholeErase(core_, flashType_) / kSectorSize;
    sectors_ = std::max(flashSectors_, sectors_);
  }
  if (deviceType == kTypeT || deviceType == kTypeU || deviceType == kTypeV) {
    LIB_LOG(kLogDbg, "Pro mode\r\n");
    return proMode();
  }
  LIB_LOG(kLogDbg, "Normal mode\r\n");
  return normalMode();
}

LibStatus Extended::proMode() {
  const uint8_t slot = P::SlotNumber(prefix()[P::kSelectedSlot]);
  if (slot != 1 && slot != 2) {
    LIB_LOG(kLogErr, "Slot %d cannot be written\r\n", slot);
    return E_FAIL;
  }
  const P::Slot& layout = P::kSlots[slot - 1];
  if (!P::SlotWritable(prefix()[layout.state])) {
    LIB_LOG(kLogErr, "Slot %d cannot be written\r\n", slot);
    return E_FAIL;
  }
  uint32_t code = 0;
  LibStatus s = core_.GetDeviceCodeOffset(&code);
  if (s != S_OK) return s;
  if (!prefixFromFlash_) {
    // The flash holds no prefix, so the offset it gives is erased flash: the prefix about to be
    // written names the slot's code offset.
    const uint8_t* o = prefix() + layout.codeOffset;
    code = static_cast<uint32_t>(o[0]) << 24 | o[1] << 16 | o[2] << 8 | o[3];
  }
  uint32_t imageCode = 0;
  (void)GetFWCodeOffset(working_.data(), size_, &imageCode);
  if (size_ > kCutThreshold && imageCode < size_ &&
      markAt(working_, uint64_t{imageCode} + kCodeHeader, 'D', 'Z')) {
    working_.erase(working_.begin(), working_.begin() + imageCode);
    size_ -= imageCode;
    imageType_ = kTypeU;
    cut_ = imageCode > 0;  // a code at offset 0 is the whole image
  }
  std::vector<uint8_t> keptFields[2];
  if (keepSlotFields_) {
    std::vector<uint8_t> read(block_);
    for (int k = 0; k < 2; ++k) {
      s = core_.ReadFlashBlock(P::kAddress + P::kSlots[k].fieldA, block_, read.data());
      if (s != S_OK) return s;
      keptFields[k].assign(read.begin(), read.begin() + P::kFieldsSize);
    }
  }
  // The sectors that the code will cover (its offset need not be sector aligned), or with the
  // erase-whole flag every sector from the code's up to the flash end (never fewer).
  sectors_ = download_steps::SectorsOf(code % kSectorSize + size_);
  if (eraseWhole_ && flashSectors_ > code / kSectorSize)
    sectors_ = std::max(flashSectors_ - code / kSectorSize, sectors_);
  base::clock().sleepMs(kEraseWaitMs);
  LIB_LOG(kLogDbg, "Start erase %d sectors\r\n", static_cast<int>(sectors_));
  LIB_LOG(kLogBmk, "Start erase %d sectors.(each se sleep %d ms)\r\n", static_cast<int>(sectors_),
          static_cast<int>(kReportedEraseSleepMs));
  s = erase(code / kSectorSize, "erase sector %d fail.(0x%X) retry...\r\n", true);
  LIB_LOG(kLogBmk, "Erase finished\r\n");
  if (s != S_OK) {
    LIB_LOG(kLogErr, "Sector erase fail.\r\n");
    return s;
  }
  LIB_LOG(kLogDbg, "Erase finished\r\n");
  if (imageType_ == kTypeU) {
    s = core_.EraseSectorXu(P::kSector);
    if (s != S_OK) return s;
  }
  if (size_ > kCodeHeader + 1) working_[kCodeHeader] = working_[kCodeHeader + 1] = 0xFF;

  LIB_LOG(kLogDbg, "Get property size\r\n");
  s = queryPrefixBlock();
  if (s != S_OK) return s;

  // The prefix without its mark and without the selected slot's fields while the code is out.
  std::vector<uint8_t> clean(prefix(), prefix() + kSectorSize);
  clean[0] = clean[1] = 0xFF;
  std::fill_n(clean.begin() + layout.fieldA, P::kFieldsSize, uint8_t{0xFF});
  if (cut_ && descriptorAt(full_, P::kAddress + P::kDescriptor, fullSize_, false)) {
    std::memcpy(clean.data() + P::kDescriptor, full_ + P::kAddress + P::kDescriptor,
                P::kDescriptorLength);
    std::memcpy(prefix() + P::kDescriptor, full_ + P::kAddress + P::kDescriptor,
                P::kDescriptorLength);
  }
  LIB_LOG(kLogDbg, "Clean prefix.\r\n");
  s = writeDeviceBlock(clean.data());
  if (s != S_OK) return s;

  if (imageType_ == kTypeU) {
    s = WriteAsicRegister(ext_, kCodeReceive, 1);
    if (s != S_OK) return s;
  }
  LIB_LOG(kLogDbg, "Start write data to flash.\r\n");
  LIB_LOG(kLogBmk, "Start write %d bytes to flash.\r\n", static_cast<int>(size_));
  s = writeWorking(code);
  if (s != S_OK) return s;
  LIB_LOG(kLogDbg, "Write finished\r\n");
  LIB_LOG(kLogBmk, "Write finished\r\n");
  if (imageType_ == kTypeU) {
    s = WriteAsicRegister(ext_, kCodeReceive, 0);
    if (s != S_OK) return s;
    uint8_t receiving = 1;
    for (int poll = 0; receiving != 0; ++poll) {
      if (poll == kReceivePollLimit) {
        LIB_LOG(kLogErr, "Slot fields not filed\r\n");
        return flash_xu::kStatusSpiTimeout;
      }
      base::clock().sleepMs(kPollWaitMs);
      s = ReadAsicRegister(ext_, kCodeReceive, &receiving);
      if (s != S_OK) return s;
    }
  }

  LIB_LOG(kLogDbg, "Read back to check\r\n");
  LIB_LOG(kLogBmk, "Read back to check\r\n");
  std::vector<uint8_t> read;
  s = readBack(code, read);
  if (s != S_OK) return s;
  LIB_LOG(kLogBmk, "Read finished\n");
  download_steps::ImageBlocks blocks(working_.data(), size_, block_);
  const uint64_t diff = download_steps::FirstDifference(blocks, read, 0, size_);
  if (diff < size_) {
    download_steps::LogDifference(blocks, read, diff);
    LIB_LOG(kLogErr, "Compare fail.\r\n");
    return kStatusCompareFailed;
  }
  LIB_LOG(kLogDbg, "Compare success\r\n");
  LIB_LOG(kLogDbg, "Correct prefix data\r\n");
  std::vector<uint8_t> now(block_);
  s = core_.ReadFlashBlock(P::kAddress, block_, now.data());
  if (s != S_OK) return s;
  for (const P::Slot& k : P::kSlots) {
    std::memcpy(prefix() + k.fieldA, now.data() + k.fieldA, P::kFieldsSize);
  }
  if (imageType_ == kTypeU) correctPrefix(slot);

  s = core_.EraseSectorXu(P::kSector);
  if (s != S_OK) {
    LIB_LOG(kLogErr, "Erase prefix data fail\r\n");
    return s;
  }
  if (keepSlotFields_) {
    for (int k = 0; k < 2; ++k)
      std::memcpy(prefix() + P::kSlots[k].fieldA, keptFields[k].data(), P::kFieldsSize);
  }
  s = writeDeviceBlock(prefix());
  if (s != S_OK) {
    LIB_LOG(kLogErr, "Write prefix data fail\r\n");
    return s;
  }
  // The code header last.
  uint8_t header[flash_xu::kPacketSize];
  s = zcore::ReadFlash64(ext_, code + kCodeHeader, sizeof header, header);
  if (s != S_OK) return s;
  header[0] = 'D';
  header[1] = 'Z';
  return zcore::WriteFlash64(ext_, code + kCodeHeader, sizeof header, header);
}

// A slot code carries its own identity: the device prefix takes the slot number and the VID,
// PID and bcdDevice of the code's device descriptor.
void Extended::correctPrefix(uint8_t slot) {
  prefix()[P::kSelectedSlot] = slot;
  const bool second = working_[kDescriptorFlag] > 1;
  int seen = 0;
  const uint32_t end = std::min<uint32_t>(size_, kDescriptorSearchEnd);
  for (uint32_t i = cut_ ? kCutSearchStart : 0; i < end; ++i) {
    if (!descriptorAt(working_.data(), i, size_, true)) continue;
    if (second && seen++ == 0) continue;
    if (i + 14 > size_) return;
    const uint8_t* d = working_.data() + i;
    if (base::loadLe16(d + 8) && base::loadLe16(d + 10) && base::loadLe16(d + 12))
      std::memcpy(prefix() + P::kVid, d + 8, 6);
    return;
  }
}

LibStatus Extended::normalMode() {
  base::clock().sleepMs(kEraseWaitMs);
  LIB_LOG(kLogDbg, "Start erase %d sectors\r\n", static_cast<int>(sectors_));
  LibStatus s = erase(0, "erase sector %d fail. retry...\r\n", false);
  if (s != S_OK) {
    LIB_LOG(kLogErr, "Sector erase fail.\r\n");
    return s;
  }
  LIB_LOG(kLogDbg, "Erase finished\r\n");
  s = flash_xu::queryLength(ext_, flash_xu::kBlock, &block_);
  if (s != S_OK) return s;
  if (block_ == 0) return E_UNEXPECTED;
  s = writeWorking(0);
  if (s != S_OK) {
    LIB_LOG(kLogErr, "Write data fail\r\n");
    return s;
  }
  std::vector<uint8_t> read;
  s = readBack(0, read);
  if (s != S_OK) return s;
  download_steps::ImageBlocks blocks(working_.data(), size_, block_);
  if (download_steps::FirstDifference(blocks, read, 0, size_) < size_) return kStatusCompareFailed;
  progress_.Mark(DownloadProgress::kStageEnded, 100);
  ended25_ = true;
  return S_OK;
}

// Erases the sectors from `first` on, each failing sector retried three times 200 ms apart.
LibStatus Extended::erase(uint32_t first, const char* failText, bool withStatus) {
  const uint32_t divisor = std::max<uint32_t>(sectors_ / 5, 1);
  for (uint32_t k = 0; k < sectors_; ++k) {
    LibStatus s = core_.EraseSectorXu(first + k);
    for (int retry = 0; s != S_OK && retry < kEraseRetries; ++retry) {
      if (withStatus) {
        LIB_LOG(kLogDbg, failText, static_cast<int>(k), static_cast<unsigned>(s));
      } else {
        LIB_LOG(kLogErr, failText, static_cast<int>(s));
      }
      base::clock().sleepMs(kEraseRetryWaitMs);
      s = core_.EraseSectorXu(first + k);
      if (s == S_OK) LIB_LOG(kLogDbg, "retry erase sector %d ok\r\n", static_cast<int>(first + k));
    }
    if (s != S_OK) return s;
    if (progress_.callback()) progress_.callback()(static_cast<int32_t>((k + 5) / divisor));
  }
  return S_OK;
}

LibStatus Extended::writeWorking(uint32_t base) {
  download_steps::ImageBlocks blocks(working_.data(), size_, block_);
  for (uint64_t o = 0; o < size_; o += block_) {
    const auto offset = static_cast<uint32_t>(o);
    progress_.Report(DownloadProgress::kStageWriting, static_cast<uint8_t>(o * 90 / size_ + 5));
    LibStatus s = download_steps::WriteBlockWithRetry(core_, base + offset, block_,
                                                      blocks.at(offset), kWriteRetry, offset);
    if (s != S_OK) return s;
  }
  return S_OK;
}

LibStatus Extended::readBack(uint32_t base, std::vector<uint8_t>& out) {
  out.assign(static_cast<size_t>(size_) + block_, 0);
  for (uint64_t o = 0; o < size_; o += block_) {
    const auto offset = static_cast<uint32_t>(o);
    LibStatus s = download_steps::ReadBlockWithRetry(core_, base + offset, block_, out.data() + o,
                                                     kReadRetry, offset);
    if (s != S_OK) {
      LIB_LOG(kLogErr, "Read back check fail\r\n");
      return s;
    }
  }
  return S_OK;
}

// The block size, which must carry the whole device prefix: the prefix is read, cleaned and
// written back as the one block at 0x7000, and its slot fields reach up to its byte 204.
LibStatus Extended::queryPrefixBlock() {
  LibStatus s = flash_xu::queryLength(ext_, flash_xu::kBlock, &block_);
  if (s != S_OK) return s;
  if (block_ < P::kSize || block_ > kDeviceBufferSize - P::kAddress) {
    LIB_LOG(kLogErr, "Block size %u cannot carry the device prefix\r\n",
            static_cast<unsigned>(block_));
    return E_UNEXPECTED;
  }
  return S_OK;
}

// One block of the prefix sector at 0x7000 (0xFF past the sector).
LibStatus Extended::writeDeviceBlock(const uint8_t* sector) {
  std::vector<uint8_t> data(block_, 0xFF);
  std::memcpy(data.data(), sector, std::min(block_, kSectorSize));
  return core_.WriteFlashBlock(P::kAddress, block_, data.data());
}

}  // namespace

LibStatus Core_056::DownloadExtended(const uint8_t* image, uint32_t size, uint8_t flashTypeCode,
                                     uint8_t* stage, uint8_t* percent, int32_t eraseWhole,
                                     ProgressCallback progress, bool keepSlotFields) {
  DownloadProgress report(stage, percent, progress);
  Extended run(*this, image, size, flashTypeCode, eraseWhole, report, keepSlotFields);
  LibStatus result = run.run();
  if (result != S_OK) report.Mark(DownloadProgress::kStageRefused, 100);
  if (percent) *percent = 100;
  if (progress) progress(100);
  LIB_LOG(kLogDbg, "All done\r\n");
  return result;
}

}  // namespace camlib
