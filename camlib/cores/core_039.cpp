/*
 * Runs Core_039's firmware download through the chip's download engine; the flash type and
 * sub-version use the shared operations. Download_FW checks its arguments and hands the request to
 * a one-shot EngineDownload. Its Run marks the flash type in the image and updates the flash
 * command. Transfer then enables the engine, queries the block size, sends the padded blocks,
 * compares checksums and finishes. The running XOR checksum, the retry count and the failure flag
 * are shared by these steps and read once by Run to form the result.
 */
#include "camlib/cores/core_039.h"

#include <vector>

#include "base/clock.h"
#include "camlib/cores/core_register_ops.h"
#include "camlib/cores/download_engine.h"
#include "camlib/common/debug_message.h"
#include "camlib/flash/zcore.h"

namespace camlib {

namespace {

// Returned when the flash command update fails, before anything reaches the engine.
constexpr LibStatus kCommandSetFailed = 160;

// The engine download of one image: the steps from the engine start to the closing commands.
// Any failure ends at the end processing; so does a transfer that needed a resend, which the
// result reports as a failure even when the checksums agree.
class EngineDownload {
 public:
  EngineDownload(Core_039& core, const DownloadRequest& r)
      : core_(core), ext_(core.ext), r_(r), progress_(r.stage, r.percent, r.progress) {}

  LibStatus Run() {
    zcore::SetImageFlashType(ext_, r_.image, r_.imageSize, r_.flashTypeCode);
    progress_.Report(DownloadProgress::kStageStarted, 5);
    // The XOR of the unpadded image; SendImage later folds in the padding bytes.
    expected_ = dl_engine::XorOf(r_.image, r_.imageSize);
    LIB_LOG(kLogDbg, "Update flash command");
    if (core_.UpdateFlashCommand(r_.flashTypeCode) != S_OK) return kCommandSetFailed;
    Transfer();
    // The chip reset follows every transfer, failed or not, when the request asks for it.
    if (r_.resetAfter) (void)zcore::ResetChip(ext_);
    progress_.Report(DownloadProgress::kStageEnded, 100);
    // Every early exit from Transfer has either set failed_ or counted a retry, so each of them
    // yields 1; only a clean pass yields 0.
    return failed_ || retries_ != 0 ? 1 : 0;
  }

 private:
  void Transfer() {
    LIB_LOG(kLogDbg, "ISP Enable\n");
    if (dl_engine::SetEnable(ext_, 1) != S_OK) {
      LIB_LOG(kLogDbg, "put_Property XU_DFU_ENABLE_CONTROL = 1 fail.");
      LIB_LOG(kLogDbg, "Resend Command XU_DFU_ENABLE_CONTROL.");
      // Set rather than incremented, since this is the first step that can count a retry.
      retries_ = 1;
      if (dl_engine::SetEnable(ext_, 1) != S_OK) {
        LIB_LOG(kLogDbg, "put_Property XU_ISP_ENABLE = 1 fail again, goto reset chip");
        return;
      }
      LIB_LOG(kLogDbg, "put_Property XU_ISP_ENABLE = 1 has been recovered.");
    }
    base::clock().sleepMs(200);

    LIB_LOG(kLogDbg, "get property size");
    uint32_t blockSize = 0;
    (void)dl_engine::QueryBlockSize(ext_, &blockSize);  // the engine counts the second answer
    if (dl_engine::QueryBlockSize(ext_, &blockSize) != S_OK) {
      ++retries_;
      LIB_LOG(kLogDbg, "get_PropertySize XU_DFU_ACCESS_CONTROL fail.");
      LIB_LOG(kLogDbg, "Resend Command XU_DFU_ACCESS_CONTROL.");
      if (dl_engine::QueryBlockSize(ext_, &blockSize) != S_OK) {
        LIB_LOG(kLogDbg, "get_PropertySize XU_DFU_ACCESS_CONTROL fail.");
        return;
      }
      LIB_LOG(kLogDbg, "get_PropertySize XU_DFU_ACCESS_CONTROL has been recovered.");
    }
    if (blockSize == 0) {
      LIB_LOG(kLogErr, "Invalid block size 0\r\n");
      failed_ = true;
      return;
    }
    if (!SendImage(blockSize)) return;

    progress_.Report(DownloadProgress::kStageChecking, 95);
    LIB_LOG(kLogDbg, "Get FW checksum");
    uint8_t chip = 0;
    // Two reads are tried without counting a retry; only when both fail is a retry counted and a
    // third read made.
    if (dl_engine::ReadChecksum(ext_, &chip) != S_OK &&
        dl_engine::ReadChecksum(ext_, &chip) != S_OK) {
      ++retries_;
      LIB_LOG(kLogDbg, "get_Property XU_DFU_CHECKSUM fail.\n");
      LIB_LOG(kLogDbg, "Resend Command fail.\n");
      if (dl_engine::ReadChecksum(ext_, &chip) != S_OK) {
        LIB_LOG(kLogDbg, "get_Property XU_DFU_CHECKSUM fail.\n");
        return;
      }
      LIB_LOG(kLogDbg, "get_Property XU_DFU_CHECKSUM has been recovered.\n");
    }

    base::clock().sleepMs(1000);
    LIB_LOG(kLogDbg, "retry counter %d", retries_);
    // A recovered retry anywhere still lands in the else branch, so the finish command and the
    // engine disable are skipped and the result is a failure.
    if (chip == expected_ && retries_ == 0) {
      LIB_LOG(kLogDbg, "FW checksum = 0x%02X \nAP checksum = 0x%02X\n**Checksum Match!**", chip,
              expected_);
      uint8_t one = 1;
      if (ext_->XuSet(dl_engine::kFinish, 1, &one) != S_OK) {
        failed_ = true;
        LIB_LOG(kLogDbg, "DL_FINISH_PROCESS fail.");
        return;
      }
      if (dl_engine::SetEnable(ext_, 0) != S_OK) {
        failed_ = true;
        LIB_LOG(kLogDbg, "XU_ISP_ENABLE fail.");
        return;
      }
      base::clock().sleepMs(200);
    } else {
      LIB_LOG(kLogDbg, "FW get checksum (%x) != Code checksum(%x) \n", chip, expected_);
      failed_ = true;
    }
    LIB_LOG(kLogDbg, "end");
  }

  // The blocks, the last padded with 0xFF (which the expected checksum takes in too). False when
  // a block failed twice.
  bool SendImage(uint32_t blockSize) {
    std::vector<uint8_t> block(blockSize);
    uint32_t count = 0;
    for (uint64_t o = 0; o < r_.imageSize; o += blockSize) {
      const auto offset = static_cast<uint32_t>(o);
      // Maps the offset onto 5..95: a 1000-byte image in 256-byte blocks reports 5, 28, 51 and 74.
      const auto percent = static_cast<uint8_t>(o * 90 / r_.imageSize + 5);
      progress_.Report(DownloadProgress::kStageWriting, percent);
      dl_engine::FillBlock(r_.image, r_.imageSize, offset, block);
      // One 0xFF per padding byte: there the last block covers 768..1024, 24 padding bytes, an
      // even count that leaves expected_ unchanged; an odd count would invert it.
      for (uint64_t i = r_.imageSize; i < o + blockSize; ++i) expected_ ^= 0xFF;
      ++count;
      LibStatus s = dl_engine::SendBlock(ext_, block);
      if (count % 10 == 1) LIB_LOG(kLogDbg, "in transfer data.");
      if (s != S_OK) {
        ++retries_;
        LIB_LOG(kLogDbg, "put_Property XU_DFU_ACCESS_CONTROL fail.");
        LIB_LOG(kLogDbg, "Resend Command.\n");
        if (dl_engine::SendBlock(ext_, block) != S_OK) {
          LIB_LOG(kLogDbg, "put_Property XU_DFU_ACCESS_CONTROL fail.");
          return false;
        }
        LIB_LOG(kLogDbg, "put_Property XU_DFU_ACCESS_CONTROL has been recovered.");
      }
      base::clock().sleepMs(10);
    }
    return true;
  }

  Core_039& core_;
  ExtContext* ext_;
  // Held by reference, so the request must outlive the download; Download_FW keeps it alive across
  // Run.
  const DownloadRequest& r_;
  DownloadProgress progress_;
  uint8_t expected_ = 0;
  // Counts resends, recovered or not; any non-zero value fails the download.
  int retries_ = 0;
  bool failed_ = false;
};

}  // namespace

LibStatus Core_039::Download_FW(const DownloadRequest& request) {
  LIB_LOG_IN("Core_039::Download_FW");
  if (!core_ops::HasContext(ext)) return E_POINTER;
  if (!request.image) {
    LIB_LOG(kLogErr, "Parameter is NULL\r\n");
    return E_INVALIDARG;
  }
  // A new downloader per call, so no state carries from one download to the next.
  return EngineDownload(*this, request).Run();
}

LibStatus Core_039::Get_FlashType(uint8_t* flashTypeCode) {
  return core_ops::GetFlashTypeOp(*this, "Core_039::Get_FlashType",
                                  core_ops::FlashIdSource::CommandSlots, flashTypeCode);
}

LibStatus Core_039::GetSubVersion(uint8_t* out) {
  return core_ops::GetSubVersionOp(*this, "Core_039::GetSubVersion", out);
}

}  // namespace camlib
