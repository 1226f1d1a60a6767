#include "camlib/cores/core_032f.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/clock.h"
#include "camlib/common/debug_message.h"
#include "camlib/common/lib_guard.h"
#include "camlib/cores/common_download.h"
#include "camlib/cores/core_register_ops.h"
#include "camlib/cores/download_engine.h"
#include "camlib/flash/flash_access.h"
#include "camlib/flash/zcore.h"

namespace camlib {

LibStatus Core_032F::Download_FW(const DownloadRequest& request) {
  return RunCommonDownload(*this, kDownload032F, request);
}

namespace {

// The parallel flash command block: JEDEC chip erase (unlock, 0x80, unlock, 0x10), then the
// program prefix (unlock, 0xA0), as (address high, address low, data) bus cycles.
constexpr uint8_t kChipEraseBlock[27] = {0x05, 0x55, 0xAA, 0x02, 0xAA, 0x55, 0x05, 0x55, 0x80,
                                         0x05, 0x55, 0xAA, 0x02, 0xAA, 0x55, 0x05, 0x55, 0x10,
                                         0x05, 0x55, 0xAA, 0x02, 0xAA, 0x55, 0x05, 0x55, 0xA0};

// The module image: its bootloader fills the first 8 KB; the main code behind it starts with the
// mark that tells the module its main code is complete.
constexpr uint32_t kModuleMark = 0x2000;
constexpr uint8_t kPendingMark[3] = {0xFB, 0xF5, 0xFE};  // "KUN" can be programmed over it
constexpr uint8_t kCommitMark[3] = {'K', 'U', 'N'};
constexpr uint16_t kRegEngineAddressHigh = 0x000C;
constexpr uint16_t kRegEngineAddressLow = 0x000D;
constexpr uint16_t kRegBootloaderState = 0x004F;
constexpr uint16_t kRegModuleDone = 0x2C0F;
constexpr uint8_t kBootloaderProtected = 0x20;  // the running bootloader keeps its 8 KB

class ModuleDownload {
 public:
  ModuleDownload(Core_032F& core, const ModuleDownloadRequest& m)
      : core_(core),
        ext_(core.ext),
        m_(m),
        image_(m.download.image),
        length_(m.download.imageSize),
        progress_(m.download.stage, m.download.percent, m.download.progress) {}

  [[nodiscard]] LibStatus Run() {
    LIB_LOG(kLogDbg, "sou=%d, tar=%d", m_.source, m_.target);
    progress_.Report(DownloadProgress::kStageStarted, 5);
    // Every full pass of an image with a main code carries the pending mark and sets the commit
    // mark only once the chip has confirmed the checksum: a module never holds the mark over a
    // main code that did not arrive whole. An image that ends before the mark (the bootloader
    // alone) is sent as it is, with no mark: there is no main code to commit.
    marks_ = m_.fullPass && length_ >= kModuleMark + sizeof kPendingMark;
    if (marks_) std::memcpy(image_ + kModuleMark, kPendingMark, sizeof kPendingMark);
    LibStatus last = S_OK;
    for (;;) {
      PassEnd end = Pass(&last);
      if (end == PassEnd::kFailed) return kStatusDownloadStopped;
      if (end == PassEnd::kDone) break;
    }
    return Finish(last);
  }

 private:
  enum class PassEnd { kAgain, kDone, kFailed };

  PassEnd Pass(LibStatus* last) {
    LibStatus s = StartEngine();
    if (s == S_OK) {
      base::clock().sleepMs(300);
      s = SendChipErase();
    }
    if (s == S_OK) {
      base::clock().sleepMs(200);
      s = QueryBlockSize();
    }
    if (s == S_OK && blockSize_ == 0) {
      LIB_LOG(kLogErr, "Invalid block size 0\r\n");
      s = E_UNEXPECTED;
    }
    uint32_t from = 0;
    if (s == S_OK) {
      block_.assign(blockSize_, 0xFF);
      expected_ = 0;
      s = ChooseStart(&from);
      if (s != S_OK) LIB_LOG_HRESULT(s);
    }
    if (s != S_OK) {
      *last = s;
      return PassEnd::kDone;
    }
    LIB_LOG(kLogDbg, "download\n");
    LIB_LOG(kLogDbg, "main download loop\n");
    for (uint64_t f = from; f < length_;) {
      progress_.Report(DownloadProgress::kStageWriting, static_cast<uint8_t>(f * 90 / length_ + 5));
      dl_engine::FillBlock(image_, length_, static_cast<uint32_t>(f), block_);
      expected_ ^= dl_engine::XorOf(block_.data(), block_.size());
      f = std::min<uint64_t>(f + blockSize_, length_);
      if (!SendWithResends(static_cast<uint32_t>(f))) return PassEnd::kFailed;
    }

    LIB_LOG(kLogDbg, "download finish");
    progress_.Report(DownloadProgress::kStageChecking, 95);
    uint8_t chip = 0;
    s = dl_engine::ReadChecksum(ext_, &chip);
    if (s != S_OK) s = dl_engine::ReadChecksum(ext_, &chip);
    if (s != S_OK) {
      LIB_LOG(kLogDbg, "CHECKSUM fail");
      LIB_LOG(kLogDbg, "get_Property XU_DFU_CHECKSUM fail.\n");
      LIB_LOG(kLogDbg, "Resend Command fail.\n");
      s = dl_engine::ReadChecksum(ext_, &chip);
      if (s != S_OK) {
        LIB_LOG(kLogDbg, "get_Property XU_DFU_CHECKSUM fail.\n");
        return PassEnd::kFailed;
      }
      LIB_LOG(kLogDbg, "get_Property XU_DFU_CHECKSUM has been recovered.\n");
    }
    *last = s;
    base::clock().sleepMs(500);
    progress_.Mark(DownloadProgress::kStageChecking, 95);

    matched_ = chip == expected_;
    if (matched_) {
      if (marks_) *last = Commit();
      LIB_LOG(kLogDbg, "checksum correct = %02X \n", expected_);
      return PassEnd::kDone;
    }
    LIB_LOG(kLogDbg, "XU_DFU_CHECKSUM incorrect\n");
    LIB_LOG(kLogDbg, "FW get checksum (%x) != Code checksum(%x) \n", chip, expected_);
    ++retries_;
    return retries_ >= 2 ? PassEnd::kDone : PassEnd::kAgain;
  }

  // One block, resent after a failure: up to 7 times for a first block of at most 64 bytes,
  // else once. False when it never went through.
  bool SendWithResends(uint32_t next) {
    const int limit = next <= 64 ? 7 : 1;
    LibStatus s = dl_engine::SendBlock(ext_, block_);
    progress_.Mark(DownloadProgress::kStageWriting,
                   static_cast<uint8_t>(uint64_t{next} * 80 / length_));
    for (int attempt = 0; s != S_OK; ++attempt) {
      if (attempt == limit) {
        LIB_LOG(kLogErr, "ISP_FW_DOWNLOAD fail and retry fail\n");
        return false;
      }
      LIB_LOG(kLogDbg, "(%d)put_Property XU_DFU_ACCESS_CONTROL fail,hr=0x%x\n",
              static_cast<int>(next), static_cast<uint32_t>(s));
      LIB_LOG(kLogDbg, "Resend Command.\n");
      ++retries_;
      base::clock().sleepMs(5000);
      LIB_LOG(kLogDbg, "ISP_FW_DOWNLOAD fail retry=%d\n", attempt);
      s = dl_engine::SendBlock(ext_, block_);
      if (s != S_OK) base::clock().sleepMs(1000);
    }
    return true;
  }

  [[nodiscard]] LibStatus StartEngine() {
    LibStatus s = dl_engine::SetEnable(ext_, 1);
    if (s == S_OK) return S_OK;
    LIB_LOG(kLogDbg, "put_Property XU_DFU_ENABLE_CONTROL = 1 fail.\n");
    LIB_LOG(kLogDbg, "Resend Command XU_DFU_ENABLE_CONTROL.\n");
    s = dl_engine::SetEnable(ext_, 1);
    LIB_LOG(kLogDbg, s == S_OK ? "put_Property XU_DFU_ENABLE_CONTROL = 1 has been recovered.\n"
                               : "put_Property XU_DFU_ENABLE_CONTROL = 1 fail.\n");
    return s;
  }

  [[nodiscard]] LibStatus SendChipErase() {
    uint8_t command[sizeof kChipEraseBlock];
    std::memcpy(command, kChipEraseBlock, sizeof command);
    LibStatus s = ext_->XuSet(dl_engine::kCommandBlock, sizeof command, command);
    if (s == S_OK) return S_OK;
    LIB_LOG(kLogErr, "Chip erase command fail, retry\r\n");
    s = ext_->XuSet(dl_engine::kCommandBlock, sizeof command, command);
    if (s != S_OK) LIB_LOG(kLogErr, "Chip erase command retry fail, stop\r\n");
    return s;
  }

  LibStatus QueryBlockSize() {
    LibStatus s = dl_engine::QueryBlockSize(ext_, &blockSize_);
    if (s == S_OK) return S_OK;
    LIB_LOG(kLogDbg, "get_PropertySize XU_DFU_ACCESS_CONTROL fail.\n");
    LIB_LOG(kLogDbg, "Resend Command XU_DFU_ACCESS_CONTROL.\n");
    s = dl_engine::QueryBlockSize(ext_, &blockSize_);
    LIB_LOG(kLogDbg, s == S_OK ? "get_PropertySize XU_DFU_ACCESS_CONTROL has been recovered.\n"
                               : "get_PropertySize XU_DFU_ACCESS_CONTROL fail.\n");
    return s;
  }

  // Where the pass starts: behind the bootloader when the running bootloader keeps itself.
  [[nodiscard]] LibStatus ChooseStart(uint32_t* from) {
    *from = 0;
    if (m_.source != 'Q' && m_.source != 'R') return S_OK;
    LIB_LOG(kLogDbg, "it is boot loader.\n");
    uint8_t state = 0;
    LibStatus s = core_.GetASICRegister(kRegBootloaderState, &state);
    if (s != S_OK) return s;
    if (m_.source == 'Q' && m_.target == 'R') {
      s = core_.SetASICRegister(kRegBootloaderState, 0);
      if (s != S_OK) return s;
      state = 0;
      LIB_LOG(kLogDbg, "OLD -> NEW = set 0 to 0x4F\n");
    }
    if (state != kBootloaderProtected) {
      LIB_LOG(kLogDbg, "normal start\n");
      return S_OK;
    }
    LIB_LOG(kLogDbg, "0x2000 start\n");
    std::vector<uint8_t> zeros(blockSize_, 0);
    s = dl_engine::SendBlock(ext_, zeros);
    if (s == S_OK) s = SetEngineAddress();
    if (s == S_OK) *from = kModuleMark;
    return s;
  }

  [[nodiscard]] LibStatus SetEngineAddress() {
    LibStatus s = core_.SetASICRegister(kRegEngineAddressHigh, kModuleMark >> 8);
    return s == S_OK ? core_.SetASICRegister(kRegEngineAddressLow, kModuleMark & 0xFF) : s;
  }

  // The block from the mark again, the commit mark now over the pending one. Without the engine
  // address the block would land behind the image and the mark would stay pending, so a failed
  // address write fails the commit.
  [[nodiscard]] LibStatus Commit() {
    LibStatus s = SetEngineAddress();
    if (s != S_OK) return s;
    std::memcpy(image_ + kModuleMark, kCommitMark, sizeof kCommitMark);
    dl_engine::FillBlock(image_, length_, kModuleMark, block_);
    return dl_engine::SendBlock(ext_, block_);
  }

  [[nodiscard]] LibStatus Finish(LibStatus last) {
    if (length_ > kModuleMark && m_.source != 'P') {
      (void)core_.SetASICRegister(kRegModuleDone, 0);
    }
    base::clock().sleepMs(500);
    // A checksum that never matched is a failed download, whatever the last transfer answered.
    LibStatus result = matched_ || last != S_OK ? last : kStatusCompareFailed;
    if (m_.reset) {
      LibStatus s = dl_engine::SetEnable(ext_, 0);
      LIB_LOG(kLogDbg, "---XU_DFU_ENABLE--- 0");
      LIB_LOG(kLogDbg, "Reset Chip");
      if (s != S_OK) {
        LIB_LOG(kLogDbg, "put_Property XU_DFU_ENABLE_CONTROL = 0 fail.\n");
        LIB_LOG(kLogDbg, "Resend Command.\n");
        s = dl_engine::SetEnable(ext_, 0);
        if (s != S_OK) {
          LIB_LOG(kLogDbg, "put_Property XU_DFU_ENABLE_CONTROL = 0 fail.\n");
          progress_.Mark(DownloadProgress::kStageEnded, 100);
          return kStatusDownloadStopped;
        }
        LIB_LOG(kLogDbg, "put_Property XU_DFU_ENABLE_CONTROL = 0 has been recovered.\n");
      }
      if (result == S_OK) result = s;
    }
    progress_.Report(DownloadProgress::kStageEnded, 100);
    base::clock().sleepMs(500);
    if (retries_ != 0) progress_.Mark(DownloadProgress::kStageRefused, 100);
    return result;
  }

  Core_032F& core_;
  ExtContext* ext_;
  const ModuleDownloadRequest& m_;
  uint8_t* image_;
  uint32_t length_;
  DownloadProgress progress_;
  uint32_t blockSize_ = 0;
  std::vector<uint8_t> block_;
  uint8_t expected_ = 0;
  bool matched_ = false;
  bool marks_ = false;
  int retries_ = 0;
};

}  // namespace

LibStatus Core_032F::DownloadMCM(const ModuleDownloadRequest& request) {
  LIB_GUARD_EXT(ext);
  LIB_GUARD_PARAM(!request.download.image);
  return ModuleDownload(*this, request).Run();
}

LibStatus Core_032F::Get_FlashType(uint8_t* flashTypeCode) {
  return core_ops::GetFlashTypeOp(*this, "Core_032F::Get_FlashType",
                                  core_ops::FlashIdSource::SpiMaster, flashTypeCode);
}

LibStatus Core_032F::GetSubVersion(uint8_t*) {
  return core_ops::NotImplementedOp("Core_032F::GetSubVersion");
}

LibStatus Core_032F::SoftReset() {
  LIB_LOG_IN("Core_032F::SoftReset");
  LIB_GUARD_EXT(ext);
  return flash_xu::setByte(ext, flash_xu::kIspState, 0);
}

// The unlock is attempted; its outcome does not hold the caller up.
LibStatus Core_032F::Flash_Unlock(uint8_t flashTypeCode) {
  LIB_LOG_IN("Core_032F::Flash_Unlock");
  LIB_GUARD_EXT(ext);
  (void)zcore::SpiWriteStatus(ext, 0, core_ops::StatusWriteMode(flashTypeCode));
  return S_OK;
}

}  // namespace camlib
