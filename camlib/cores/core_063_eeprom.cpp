// Core_063::Download_FW_EEPROM: an EEPROM burn through the chip's EEPROM interface. The first two
// image bytes go out as 0xFF, 0xFF and get their values only at the very end, so that an
// interrupted burn leaves no header; the device's byte sums and a read-back check the rest.
#include <algorithm>
#include <cstring>
#include <vector>

#include "base/clock.h"
#include "camlib/cores/core_063.h"
#include "camlib/cores/core_register_ops.h"
#include "camlib/cores/download_options.h"
#include "camlib/cores/store_registers.h"
#include "camlib/common/debug_message.h"

namespace camlib {

namespace {

namespace R = store_registers;
using core_ops::RegisterWrite;

constexpr uint32_t kPage = R::kBlockBytes;
constexpr uint32_t kRun = R::kRunBytes;
// Bytes of the working copy past the image are filled with 0x77.
constexpr uint8_t kFill = 0x77;
constexpr uint32_t kFirstPageWaitMs = 50;
constexpr uint16_t kClock = 0x260C;
constexpr uint8_t kHeaderFastClock = 0x3E;  // byte 1 when the part reads back at both clocks
constexpr uint8_t kHeaderSlowClock = 0x2E;

// Applied before each first-page attempt. It sets the address to 0x0040, clears the word registers
// that readSum later reads as the device's byte sum, and selects the EEPROM port.
constexpr RegisterWrite kSetUp[] = {
    {0x2004, 0x3F},         {0x2660, 0x01},       {0x2660, 0x00},      {0x2600, 0xA0},
    {0x2604, 0x04},         {0x2601, 0x00},       {0x2603, 0x00},      {0x2790, 0xBF},
    {0x2039, 0x08},         {0x2601, 0x04},       {0x2608, 0x12},      {R::kAddressHigh, 0x00},
    {R::kAddressLow, 0x40}, {R::kWordHigh, 0x00}, {R::kWordLow, 0x00}, {R::kPort, R::kPortEeprom},
    {0x2651, 0x00},         {0x2652, 0x02},       {0x2040, 0x00},      {0x205C, 0x08},
    {0x205D, 0x00}};
// Points the address back at 0 and clears the sum before page 0 is sent.
constexpr RegisterWrite kFirstPage[] = {{0x2025, 0x01},
                                        {R::kAddressHigh, 0x00},
                                        {R::kAddressLow, 0x00},
                                        {R::kWordHigh, 0x00},
                                        {R::kWordLow, 0x00}};
// Prepares a read from address 0 for readBack.
constexpr RegisterWrite kReadBack[] = {{0x2601, 0x06},
                                       {0x2608, 0x02},
                                       {0x2609, 0x00},
                                       {R::kAddressHigh, 0x00},
                                       {R::kAddressLow, 0x00}};
// Prepares the final rewrite of page 0 at address 0.
constexpr RegisterWrite kRewrite[] = {{kClock, 0x1E},
                                      {0x2601, 0x04},
                                      {0x2608, 0x12},
                                      {R::kAddressHigh, 0x00},
                                      {R::kAddressLow, 0x00}};

// A byte sum modulo 65536, to match the 16 bits readSum assembles. For example, 0xFF + 0xFF + 0x02
// gives 0x0200, and larger totals wrap.
uint16_t sumOf(const uint8_t* p, uint32_t n) {
  uint16_t sum = 0;
  for (uint32_t i = 0; i < n; ++i) sum = static_cast<uint16_t>(sum + p[i]);
  return sum;
}

// Reads low then high, so high 0x12 and low 0x34 give 0x1234. `*sum` is set even when a read
// fails, from whatever bytes were read.
LibStatus readSum(ExtContext* ext, uint16_t* sum) {
  uint8_t low = 0, high = 0;
  LibStatus s = ReadAsicRegister(ext, R::kWordLow, &low);
  if (s == S_OK) s = ReadAsicRegister(ext, R::kWordHigh, &high);
  *sum = static_cast<uint16_t>(high << 8 | low);
  return s;
}

// Clears bit 0 of `reg` and keeps its other bits.
LibStatus clearBit0(ExtContext* ext, uint16_t reg) {
  uint8_t v = 0;
  LibStatus s = ReadAsicRegister(ext, reg, &v);
  return s != S_OK ? s : WriteAsicRegister(ext, reg, static_cast<uint8_t>(v & ~0x01));
}

// One burn per object. firstPage fills copy_, header_, pages_ and sumAll_, and the rest of run()
// relies on them.
class EepromBurn {
 public:
  EepromBurn(ExtContext* ext, const uint8_t* image, uint32_t size, ProgressCallback progress)
      : ext_(ext), image_(image), size_(size), progress_(progress) {}

  LibStatus run() {
    LibStatus s = clearBit0(ext_, 0x2043);
    if (s == S_OK) s = clearBit0(ext_, 0x2041);
    if (s != S_OK) return s;
    bool answered = false;
    // Makes at most two attempts, and the second first writes 0 to 0x03BC. If no page-0 sum
    // matched, the result is 1.
    for (int attempt = 0; attempt < 2 && !answered; ++attempt) {
      if (attempt == 1) {
        s = WriteAsicRegister(ext_, 0x03BC, 0x00);
        if (s != S_OK) return s;
      }
      s = firstPage(&answered);
      if (s != S_OK) return s;
    }
    if (!answered) {
      LIB_LOG(kLogErr, "there is no EEPROM\r\n");
      return 1;
    }
    // Page 0 was sent by firstPage, so this sends pages 1 to pages_-1, reporting i*100/pages_
    // percent first. For example, page 3 of 4 gives 75.
    for (uint32_t i = 1; i < pages_; ++i) {
      if (progress_) progress_(static_cast<int32_t>(uint64_t{i} * 100 / pages_));
      s = R::WriteBlock(ext_, copy_.data() + i * kPage);
      if (s != S_OK) return s;
    }
    uint16_t sum = 0;
    s = readSum(ext_, &sum);
    if (s != S_OK) return s;
    // The device's sum must equal the byte sum of the image with its first two bytes replaced by
    // 0xFF, as sent.
    if (sum != sumAll_) return 1;
    std::vector<uint8_t> run(kRun);
    s = readBack(run);
    if (s != S_OK) return s;
    // Checks the bytes after page 0, up to kRun. Page 0 is compared below at two clock settings.
    if (!std::equal(run.begin() + kPage, run.end(), copy_.begin() + kPage)) {
      LIB_LOG(kLogErr, "first data isn't equal to FW\r\n");
      return 1;
    }
    // Page 0 is read back with kClock at 0x0F and, if it matches, again at 0x0C. Both matching
    // gives kHeaderFastClock, only the first gives kHeaderSlowClock, and no match keeps the
    // image's own byte 1.
    s = WriteAsicRegister(ext_, kClock, 0x0F);
    if (s != S_OK) return s;
    s = readBack(run);
    if (s != S_OK) return s;
    uint8_t byte1 = header_[1];
    if (std::equal(run.begin(), run.begin() + kPage, copy_.begin())) {
      s = WriteAsicRegister(ext_, kClock, 0x0C);
      if (s == S_OK) s = readBack(run);
      if (s != S_OK) return s;
      byte1 = std::equal(run.begin(), run.begin() + kPage, copy_.begin()) ? kHeaderFastClock
                                                                          : kHeaderSlowClock;
    }
    s = core_ops::WriteRegisters(ext_, kRewrite);
    if (s != S_OK) return s;
    // Only now does the real header go in: page 0 is written again with the image's byte 0 and the
    // chosen byte 1.
    copy_[0] = header_[0];
    copy_[1] = byte1;
    s = R::WriteBlock(ext_, copy_.data());
    if (s != S_OK) return s;
    LIB_LOG(kLogDbg, "Burn success!\r\n");
    return S_OK;
  }

 private:
  // The set-up and the first page, with the header bytes held back; *answered when the device's
  // sum shows that the EEPROM took the page.
  LibStatus firstPage(bool* answered) {
    // Whole pages; at least 1024 bytes so that the read-back compares never leave the copy.
    pages_ = size_ / kPage;
    copy_.assign(std::max<size_t>(static_cast<size_t>(pages_ + 1) * kPage, kRun), kFill);
    std::memcpy(copy_.data(), image_, size_);
    LibStatus s = core_ops::WriteRegisters(ext_, kSetUp);
    if (s != S_OK) return s;
    // Saves image bytes 0 and 1, or 0xFF when the image is shorter, before the copy gets 0xFF
    // there.
    header_[0] = size_ > 0 ? copy_[0] : 0xFF;
    header_[1] = size_ > 1 ? copy_[1] : 0xFF;
    copy_[0] = copy_[1] = 0xFF;
    // sum64 covers page 0 as sent, and sumAll_ covers the whole image as it will be sent.
    const uint16_t sum64 = sumOf(copy_.data(), kPage);
    sumAll_ = sumOf(copy_.data(), size_);
    s = core_ops::WriteRegisters(ext_, kFirstPage);
    if (s == S_OK) s = R::WriteBlock(ext_, copy_.data());
    uint16_t sum = 0;
    if (s == S_OK) s = readSum(ext_, &sum);
    if (s != S_OK) return s;
    base::clock().sleepMs(kFirstPageWaitMs);
    s = WriteAsicRegister(ext_, 0x2651, 0x00);
    if (s != S_OK) return s;
    *answered = sum == sum64;
    return S_OK;
  }

  LibStatus readBack(std::vector<uint8_t>& run) {
    LibStatus s = core_ops::WriteRegisters(ext_, kReadBack);
    return s != S_OK ? s : R::ReadRun(ext_, 0x0000, run.data());
  }

  ExtContext* ext_;
  const uint8_t* image_;
  uint32_t size_;
  ProgressCallback progress_;
  uint32_t pages_ = 0;
  std::vector<uint8_t> copy_;
  uint8_t header_[2] = {0xFF, 0xFF};
  uint16_t sumAll_ = 0;
};

}  // namespace

LibStatus Core_063::Download_FW_EEPROM(const uint8_t* image, uint32_t size, uint8_t* stage,
                                       uint8_t* percent, ProgressCallback progress) {
  DownloadProgress report(stage, percent, progress);
  report.Report(DownloadProgress::kStageStarted, 5);
  // The stage and percent pointers serve only the start report. The burn reports through the
  // callback, and no ended stage is reported here.
  return EepromBurn(ext, image, size, progress).run();
}

}  // namespace camlib
