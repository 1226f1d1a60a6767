// Core_063::Download_FW_OTP: an OTP burn. The OTP cannot be erased, so every image goes behind
// the latest one and is recorded in the directory: a DS entry when the burn starts, a DW entry
// when it has succeeded. Every block is verified three times, at rising read margins; a block
// that fails makes the burn start again behind it.
#include <cstring>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "camlib/common/debug_message.h"
#include "camlib/cores/core_063.h"
#include "camlib/cores/download_options.h"
#include "camlib/cores/otp_directory.h"
#include "camlib/cores/store_registers.h"

namespace camlib {

namespace {

namespace D = otp_directory;
namespace R = store_registers;

constexpr uint16_t kOtpMargin = 0x2D08;
constexpr uint8_t kMargins[] = {0, 1, 4};
// Blocks that are sent only when they hold a programmed byte (the others are always sent).
bool skippedWhenBlank(uint32_t block) {
  return block == 4 || block == 8 || block == 12;
}

bool blank(const uint8_t* p) {
  for (uint32_t i = 0; i < D::kBlockBytes; ++i)
    if (p[i] != 0xFF) return false;
  return true;
}

// Room for `bytes` from word `start` below the directory.
bool fits(uint32_t start, uint32_t bytes) {
  return uint64_t{start} * 4 <= D::kRoomBytes && D::kRoomBytes - uint64_t{start} * 4 >= bytes;
}

struct Burn {
  ExtContext* ext;
  const std::vector<uint8_t>& work;
  std::vector<uint8_t>& readBack;
  ProgressCallback progress;

  // One pass from word `start`: 0 when every block verified, 1 when one differed (with *next the
  // word after it), or a transfer's status.
  [[nodiscard]] LibStatus pass(uint32_t start, uint32_t* next) {
    const auto blocks = static_cast<uint32_t>(work.size() / D::kBlockBytes);
    uint32_t word = start;
    for (uint32_t i = 0; i < blocks; ++i) {
      if (progress) progress(static_cast<int32_t>(uint64_t{i} * 100 / blocks));
      const uint8_t* data = work.data() + i * D::kBlockBytes;
      LibStatus s = R::SetAddress(ext, static_cast<uint16_t>(word));
      if (s != S_OK) return s;
      if (!(skippedWhenBlank(i) && blank(data))) {
        s = R::WriteBlock(ext, data);
        if (s != S_OK) return s;
      }
      uint8_t* into = readBack.data() + i * D::kBlockBytes;
      for (uint8_t k = 0; k < 3; ++k) {
        s = WriteAsicRegister(ext, kOtpMargin, kMargins[k]);
        if (s == S_OK) s = R::ReadBlock(ext, static_cast<uint16_t>(word), into);
        if (s != S_OK) return s;
        for (uint32_t j = 0; j < D::kBlockBytes; ++j) {
          if (into[j] != data[j]) {
            *next = word + D::kBlockWords;
            LIB_LOG(kLogErr, "Compare diff addr @ %d %d %d \r \n", k, static_cast<int>(i),
                    static_cast<int>(j));
            return kStatusCompareFailed;
          }
        }
      }
      word += D::kBlockWords;
    }
    return S_OK;
  }
};

void entryOf(uint32_t start, uint32_t padded, uint8_t out[4]) {
  const uint32_t end = start + padded / 4;
  out[0] = static_cast<uint8_t>(start >> 8);
  out[1] = static_cast<uint8_t>(start);
  out[2] = static_cast<uint8_t>(end >> 8);
  out[3] = static_cast<uint8_t>(end);
}

}  // namespace

LibStatus Core_063::Download_FW_OTP(const uint8_t* image, uint32_t size, uint8_t* stage,
                                    uint8_t* percent, ProgressCallback progress) {
  const std::string name = frameName("Download_FW_OTP");
  LIB_LOG_IN(name.c_str());
  DownloadProgress report(stage, percent, progress);
  report.Report(DownloadProgress::kStageStarted, 5);
  const uint32_t padded = D::PaddedSize(size);
  std::vector<uint8_t> work(padded, 0x00);
  if (size) std::memcpy(work.data(), image, size);
  std::vector<uint8_t> readBack(padded, 0x00);

  LibStatus result = [&]() -> LibStatus {
    uint8_t kept = 0;
    LibStatus s = R::PowerUpOtp(ext, &kept);
    if (s != S_OK) return s;
    D::Directory dir;
    s = R::ReadOtpDirectory(ext, &dir);
    if (s != S_OK) return s;
    const int a = dir.usedDw(), b = dir.usedDs();
    if (a == D::kEntries) {
      LIB_LOG(kLogErr, "DW is Full!");
      return kStatusDownloadStopped;
    }
    uint32_t start = a == 0 ? 0 : base::loadBe16(dir.dw(a - 1) + 2);
    LIB_LOG(kLogDbg, "load DW and DS\r\n");
    int w = a;
    if (b > a) {
      w = b;
      if (dir.dw(b - 1)[0] != 0xFF) start = base::loadBe16(dir.dw(b - 1) + 2);
    }
    uint8_t entry[4];
    entryOf(start, padded, entry);
    if (b == D::kEntries) {
      LIB_LOG(kLogErr, "DS is Full!");
      return kStatusDownloadStopped;
    }
    if (!fits(start, size)) {
      LIB_LOG(kLogErr, "OTP size is not enough to burn!");
      return kStatusDownloadStopped;
    }
    s = R::WaitChipRuns(ext);
    if (s != S_OK) return s;
    const uint8_t ds[4] = {static_cast<uint8_t>(padded / 1024), static_cast<uint8_t>(padded / 4),
                           0xFF, 0xFF};
    s = R::WriteOtpWord(ext, static_cast<uint16_t>(D::kDsWord + b), ds);
    if (s != S_OK) return s;

    Burn burn{ext, work, readBack, progress};
    for (;;) {
      LIB_LOG(kLogDbg, "start burn \r\n");
      if (!fits(start, padded)) {
        LIB_LOG(kLogErr, "OTP size is not enough to burn!");
        return kStatusDownloadStopped;
      }
      uint32_t next = 0;
      s = burn.pass(start, &next);
      if (s == S_OK) break;
      if (s != kStatusCompareFailed) return s;
      LIB_LOG(kLogErr, "Retry to burn.\r\n");
      start = next;
      entryOf(start, padded, entry);
    }
    LIB_LOG(kLogDbg, "Burn success!\r\n");
    // The DW entry is what makes the chip boot the new image: without it the camera keeps
    // booting the image before, so a failed write fails the download.
    const LibStatus recorded = R::WriteOtpWord(ext, static_cast<uint16_t>(D::kDwWord + w), entry);
    if (recorded != S_OK) LIB_LOG(kLogErr, "DW write fail!");
    const LibStatus supplies = R::WaitOtpSupplies(ext, true);
    return recorded != S_OK ? recorded : supplies;
  }();

  report.Report(DownloadProgress::kStageEnded, 100);
  return result;
}

}  // namespace camlib
