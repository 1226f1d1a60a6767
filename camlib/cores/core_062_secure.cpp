// Core_062::Download_FW_Secure: the download of a chip code 113 that runs secured firmware. The
// new code goes into the boot header entry after the running one; the running entry is never
// written, and the chip itself finishes the new entry (hash and selection) from the signature and
// the hash handshake on register 0x6000.
#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <vector>

#include "base/bytes.h"
#include "base/clock.h"
#include "base/ini.h"
#include "camlib/common/debug_message.h"
#include "camlib/common/module_settings.h"
#include "camlib/cores/core_062.h"
#include "camlib/cores/download_steps.h"
#include "camlib/flash/boot_header.h"
#include "camlib/flash/flash_access.h"
#include "camlib/flash/image_layout.h"

namespace camlib {

namespace {

constexpr uint32_t kSector = 4096;
constexpr uint8_t kModeSecure = 1;  // device mode 1: code starts are 0x3000 lower
constexpr uint8_t kMaxEntries = 2;  // the 100-byte header holds two
constexpr uint32_t kTypeThreeCode = 0x3000;
constexpr uint32_t kCodeStart = 0x128;
constexpr uint32_t kCodeLength = 0x12C;
constexpr uint32_t kCodeVersion = 0x130;
constexpr uint32_t kPrivacyLocator = 0x3134;
constexpr uint32_t kRoomReserve = 20480;
constexpr uint16_t kRegHash = 0x6000;
constexpr uint32_t kCtlSignature = 31;
constexpr uint32_t kSignatureBytes = 32;
constexpr uint32_t kPollMs = 10;
constexpr int kPollLimit = 3000;  // 30 s

constexpr LibStatus kBackToNormal = 11;
constexpr LibStatus kEntryLocked = static_cast<LibStatus>(0x80070005u);  // E_ACCESSDENIED

// The boot header's first 100 bytes. Multi-byte fields are read and written big-endian in place,
// which is the conversion to host order and back.
struct BootHeader {
  std::array<uint8_t, boot_header::kBytes> raw{};
  uint8_t count() const { return raw[boot_header::kEntryCount]; }
  uint8_t selected() const { return raw[boot_header::kSelected]; }
  static size_t entry(uint8_t k) { return boot_header::entry(k); }
  uint32_t version(uint8_t k) const {
    return base::loadBe32(&raw[entry(k) + boot_header::kEntryVersion]);
  }
  uint32_t code(uint8_t k) const {
    return base::loadBe32(&raw[entry(k) + boot_header::kEntryCode]);
  }
  uint32_t enable(uint8_t k) const {
    return base::loadBe32(&raw[entry(k) + boot_header::kEntryEnable]);
  }
};

int settingInt(const char* section, const char* key) {
  return ModuleSettings().getInt(section, key, 0);
}

void logBytes(int32_t level, const uint8_t* data, size_t length) {
  for (size_t i = 0; i < length; i += 16) {
    char line[16 * 3 + 1] = {};
    for (size_t k = i; k < std::min(length, i + 16); ++k) {
      std::snprintf(line + 3 * (k - i), 4, "%02X ", data[k]);
    }
    LIB_LOG(level, "  %04X: %s\r\n", static_cast<unsigned>(i), line);
  }
}

class SecureDownload {
 public:
  SecureDownload(Core_062& core, const DownloadRequest& r)
      : core_(core),
        ext_(core.ext),
        image_(r.image),
        size_(r.imageSize),
        type_(r.flashTypeCode),
        eraseWhole_(r.eraseWhole),
        stage_(r.stage),
        percent_(r.percent),
        progress_(r.stage, r.percent, r.progress) {}

  LibStatus run();

 private:
  const uint8_t* work(uint32_t offset) const { return work_.data() + offset; }
  [[nodiscard]] LibStatus body();
  // The end of every attempt that got past the flash size: "All done" and the result.
  [[nodiscard]] LibStatus done(LibStatus s);
  [[nodiscard]] LibStatus readFirstSector(std::vector<uint8_t>& out);
  void dumpFirstSector(const char* title);
  [[nodiscard]] LibStatus fail(LibStatus s);
  [[nodiscard]] LibStatus chooseEntry(uint8_t* next);
  [[nodiscard]] LibStatus measureCode();
  [[nodiscard]] LibStatus writePrefix();
  [[nodiscard]] LibStatus eraseTarget();
  [[nodiscard]] LibStatus eraseSectorWithRetries(uint32_t sector);
  [[nodiscard]] LibStatus sendSignature();
  [[nodiscard]] LibStatus pollHashRegister(const char* title);
  [[nodiscard]] LibStatus transferCode();
  [[nodiscard]] LibStatus verifyCode();
  [[nodiscard]] LibStatus checkAccepted(uint8_t next);
  [[nodiscard]] LibStatus privacyTable();
  [[nodiscard]] LibStatus updatePrivacy(uint32_t table);
  [[nodiscard]] LibStatus writeRest();
  // Image bytes [from, to) to the flash from flashAt on, in whole blocks (0xFF past `to`). The
  // percent reported before each block counts the offset from the code's start (L).
  [[nodiscard]] LibStatus writeBlocks(uint32_t from, uint32_t to, uint32_t flashAt, bool traceEach);
  // The flash [address, address + length) in whole blocks into out.
  [[nodiscard]] LibStatus readBlocks(uint32_t address, uint32_t length, std::vector<uint8_t>& out);
  // The first difference of `got` from `want` over length bytes, or length.
  static uint64_t firstDifference(const uint8_t* want, const std::vector<uint8_t>& got,
                                  uint32_t length);
  // The diagnostic lines of a difference at `at`: `first` with the offset, the two bytes, and
  // five lines of context.
  static void logDifference(const char* first, const uint8_t* want, const std::vector<uint8_t>& got,
                            uint64_t at, uint32_t length);

  Core_062& core_;
  ExtContext* ext_;
  const uint8_t* image_;
  uint32_t size_;
  uint8_t type_;
  int32_t eraseWhole_;
  uint8_t* stage_;
  uint8_t* percent_;
  DownloadProgress progress_;
  uint32_t block_ = 0;         // B
  std::vector<uint8_t> work_;  // the image followed by 4096 bytes of 0xFF
  std::vector<uint8_t> device_;
  BootHeader original_, edited_;
  uint8_t imageType_ = 0;
  uint8_t mode_ = 0;
  uint32_t flashSize_ = 0;
  uint32_t sectors_ = 0;             // N: the divisor of the erase progress
  uint32_t base_ = 0;                // L: where the code starts in the image
  uint32_t target_ = 0;              // A: where it goes in the flash
  uint32_t length_ = 0;              // K
  uint32_t room_ = 0;                // R
  uint32_t erasedEnd_ = 0;           // end of the erased target area
  std::optional<uint32_t> privacy_;  // P
  bool touched_ = false;             // the first sector was written
};

LibStatus SecureDownload::writeBlocks(uint32_t from, uint32_t to, uint32_t flashAt,
                                      bool traceEach) {
  download_steps::ImageBlocks blocks(work(from), to - from, block_);
  const uint64_t codeOffset = from >= base_ ? from - base_ : 0;
  for (uint64_t o = 0; o < to - from; o += block_) {
    progress_.Report(
        DownloadProgress::kStageWriting,
        static_cast<uint8_t>((codeOffset + o) * 90 / std::max<uint32_t>(size_, 1) + 5));
    const auto address = static_cast<uint32_t>(flashAt + o);
    if (traceEach) LIB_LOG(kLogTrace, " writing 0x%X\r\n", address);
    LibStatus s = download_steps::WriteBlockWithRetry(core_, address, block_,
                                                      blocks.at(static_cast<uint32_t>(o)));
    if (s != S_OK) return s;
  }
  return S_OK;
}

LibStatus SecureDownload::readBlocks(uint32_t address, uint32_t length, std::vector<uint8_t>& out) {
  out.assign((static_cast<size_t>(length) + block_ - 1) / block_ * block_, 0);
  for (uint32_t o = 0; o < length; o += block_) {
    LibStatus s = download_steps::ReadBlockWithRetry(core_, address + o, block_, out.data() + o);
    if (s != S_OK) return s;
  }
  return S_OK;
}

uint64_t SecureDownload::firstDifference(const uint8_t* want, const std::vector<uint8_t>& got,
                                         uint32_t length) {
  // The compare reads single bytes: no block of the image is ever taken.
  const download_steps::ImageBlocks image(want, length, 1);
  return download_steps::FirstDifference(image, got, 0, length);
}

void SecureDownload::logDifference(const char* first, const uint8_t* want,
                                   const std::vector<uint8_t>& got, uint64_t at, uint32_t length) {
  const download_steps::ImageBlocks image(want, length, 1);
  download_steps::LogDifference(image, got, at, first, length);
}

LibStatus SecureDownload::readFirstSector(std::vector<uint8_t>& out) {
  out.assign(kSector, 0);
  return core_.ReadDeviceFirstSectorData(out.data());
}

void SecureDownload::dumpFirstSector(const char* title) {
  std::vector<uint8_t> sector;
  LIB_LOG(kLogTrace, "%s", title);
  if (readFirstSector(sector) != S_OK) {
    LIB_LOG(kLogTrace, "  Dump fail\r\n");
  } else {
    LIB_LOG(kLogTrace, "  =============Prefix Buffer=============\r\n");
    logBytes(kLogTrace, sector.data(), boot_header::kBytes);
  }
  LIB_LOG(kLogTrace, "%s", title);
}

// Failures after the first sector was written come with a dump of it.
LibStatus SecureDownload::fail(LibStatus s) {
  if (touched_) dumpFirstSector("===== Error dump ===== \r\n");
  return s;
}

LibStatus SecureDownload::run() {
  // A part the tables do not name answers its working size with its status; the download goes
  // on with that size (a normal-mode device does not need it at all).
  if (LibStatus s = core_.GetFlashSizeAndName(type_, &flashSize_, nullptr); s != S_OK) {
    LIB_LOG(kLogWrn, "Flash size unknown [0x%X], taken as 0x%X bytes\r\n", static_cast<unsigned>(s),
            flashSize_);
  }
  LIB_LOG(kLogTrace, "Read flash 1st sector data\r\n");
  LibStatus s = readFirstSector(device_);
  if (s != S_OK) return done(s);
  LIB_LOG(kLogTrace, "===== Prefix from Device ===== \r\n");
  logBytes(kLogTrace, device_.data(), boot_header::kBytes);
  LIB_LOG(kLogTrace, "===== Prefix from Device ===== \r\n");

  LIB_LOG(kLogTrace, "Check binary type\r\n");
  s = GetFWType(image_, &imageType_, size_, 113);
  if (s != S_OK) return done(s);
  LIB_LOG(kLogTrace, "Check device type\r\n");
  if (GetFWType(device_.data(), &mode_, kSector, 113) != S_OK || mode_ == 0) {
    LIB_LOG(kLogTrace, "Device is normal mode, back to normal download\r\n");
    return kBackToNormal;
  }
  sectors_ = eraseWhole_ ? flashSize_ / kSector : (size_ + kSector - 1) / kSector;
  work_.assign(static_cast<size_t>(size_) + kSector, 0xFF);
  std::copy_n(image_, size_, work_.begin());
  std::copy_n(device_.begin(), boot_header::kBytes, original_.raw.begin());
  edited_ = original_;

  static const char* const kModes[] = {"Secure mode", "Ext mode", "Ext secure mode"};
  if (mode_ > 3) {
    LIB_LOG(kLogTrace, "Normal mode\r\n");
    return kBackToNormal;
  }
  LIB_LOG(kLogTrace, "%s\r\n", kModes[mode_ - 1]);
  LIB_LOG(kLogDbg, "%s", kModes[mode_ - 1]);
  return done(body());
}

LibStatus SecureDownload::done(LibStatus s) {
  LIB_LOG(kLogDbg, "All done\r\n");
  LIB_LOG(kLogTrace, "All done, leave secure mode download\r\n");
  return s;
}

LibStatus SecureDownload::body() {
  uint8_t next = 0;
  LibStatus s = chooseEntry(&next);
  if (s != S_OK) return s;
  s = measureCode();
  if (s != S_OK) return s;
  s = writePrefix();
  if (s != S_OK) return fail(s);
  s = eraseTarget();
  if (s != S_OK) return fail(s);
  s = sendSignature();
  if (s != S_OK) return fail(s);
  s = transferCode();
  if (s != S_OK) return fail(s);
  s = verifyCode();
  if (s != S_OK) return fail(s);
  s = privacy_ ? privacyTable() : writeRest();
  if (s != S_OK) return fail(s);
  s = checkAccepted(next);
  return s == S_OK ? s : fail(s);
}

// The entry after the running one, the downgrade check and the edited header.
LibStatus SecureDownload::chooseEntry(uint8_t* next) {
  const uint8_t count = original_.count();
  const uint8_t current = original_.selected();
  if (count == 0 || count > kMaxEntries || (current != boot_header::kNone && current >= count)) {
    // A header with no entries, or more than it holds, names no place for the code.
    LIB_LOG(kLogErr, "Invalid boot header (%d entries, entry %d selected)\r\n", count, current);
    return E_UNEXPECTED;
  }
  // With no entry selected (a download that was cut after the header went out) the chip runs
  // the previous one: the next entry is the other one, never the one that runs.
  const uint8_t running =
      current != boot_header::kNone ? current : original_.raw[boot_header::kPrevious];
  const uint8_t n = running < count ? static_cast<uint8_t>((running + 1) % count) : 0;
  *next = n;
  LIB_LOG(kLogDbg, "NextCodeCurr = %d\r\n", n);
  LIB_LOG(kLogTrace, "NextCodeCurr = %d\r\n", n);
  if (work_[boot_header::kFormatCurrent] == 1 && original_.raw[boot_header::kFormatCurrent] != 1 &&
      original_.raw[boot_header::kFormatCurrent] != 0xFE) {
    LIB_LOG(kLogDbg, "*Old -> New \r\n");
  }
  std::copy_n(work_.begin() + boot_header::kFormatFirst, 3,
              edited_.raw.begin() + boot_header::kFormatFirst);
  base_ = imageType_ == 3 ? kTypeThreeCode : 0;
  if (size_ < base_) {
    // Its code fields would lie beyond the image.
    LIB_LOG(kLogErr, "Invalid FW binary\r\n");
    return E_INVALIDARG;
  }
  const uint32_t version = base::loadBe32(work(base_ + kCodeVersion));
  if (original_.enable(n) == 0) {
    LIB_LOG(kLogErr, "Current code %d update disabled.\r\n", n);
    LIB_LOG(kLogTrace, "codeCurr %d updatable is 0\r\n", n);
    return kEntryLocked;
  }
  if (settingInt("DEBUG", "FreeSF") == 1) {
    LIB_LOG(kLogDbg, "Free SF version\r\n");
  } else if (current != boot_header::kNone && version < original_.version(current)) {
    LIB_LOG(kLogErr, "Cannot downgrade FW\r\n");
    return kStatusCannotDowngrade;
  }
  const size_t e = BootHeader::entry(n);
  base::putBe32(&edited_.raw[e + boot_header::kEntryVersion], version);
  std::fill_n(edited_.raw.begin() + e + boot_header::kEntryHash, boot_header::kHashBytes, 0xFF);
  if (edited_.raw[boot_header::kSelected] != boot_header::kNone)
    edited_.raw[boot_header::kPrevious] = edited_.raw[boot_header::kSelected];
  edited_.raw[boot_header::kSelected] = boot_header::kNone;
  target_ = original_.code(n);
  return S_OK;
}

// The code length K, the privacy table P and the room R an entry has.
LibStatus SecureDownload::measureCode() {
  LIB_LOG(kLogTrace, "Calc SHA\r\n");
  length_ = base::loadBe32(work(base_ + kCodeLength));
  if (length_ == 0) length_ = (size_ - base_) / 1024 * 1024 + 1024;
  uint32_t privacyLength = 0;
  const uint32_t locator = base::loadBe32(work(kPrivacyLocator));
  if (size_ > kPrivacyLocator + 4 && (locator & 0xFFF000FFu) == 0x800000u &&
      (locator & 0xFFFFFu) < size_) {
    privacy_ = locator & 0xFFFFFu;
    privacyLength = size_ - *privacy_;
  }
  const uint64_t reserved = uint64_t(privacyLength) + kRoomReserve;
  room_ = flashSize_ > reserved
              ? static_cast<uint32_t>((flashSize_ - reserved) / 2) & ~(kSector - 1)
              : 0;
  // The code must lie inside the image (with its erased tail), the room and the flash.
  if (room_ < length_ || uint64_t(base_) + length_ > work_.size() ||
      uint64_t(target_) + length_ > flashSize_) {
    LIB_LOG(kLogErr, "Invalid FW binary\r\n");
    return E_INVALIDARG;
  }
  return S_OK;
}

// The new first sector: the image's, with the edited boot header in front.
LibStatus SecureDownload::writePrefix() {
  LIB_LOG(kLogTrace, "Unlock flash\r\n");
  LibStatus s = core_.Flash_Unlock(type_);
  if (s != S_OK) return s;
  LIB_LOG(kLogTrace, "Update PrefixCodeSelect\r\n");
  LIB_LOG(kLogDbg, "Update PrefixCodeSelect\r\n");
  std::vector<uint8_t> sector(work_.begin(), work_.begin() + kSector);
  std::copy(edited_.raw.begin(), edited_.raw.end(), sector.begin());
  LIB_LOG(kLogTrace, "===== Prefix to Device =====\r\n");
  logBytes(kLogTrace, sector.data(), boot_header::kBytes);
  LIB_LOG(kLogTrace, "===== Prefix to Device =====\r\n");
  LIB_LOG(kLogTrace, "Write prefix to 1st sector\r\n");
  touched_ = true;
  s = core_.BasicDownloadSF(sector.data(), kSector, type_, 0, kSector, stage_, percent_, nullptr);
  if (s != S_OK) return s;
  LIB_LOG(kLogDbg, "Update PrefixCodeSelect success\r\n");
  LIB_LOG(kLogTrace, "Update PrefixCodeSelect success\r\n");
  LIB_LOG(kLogDbg, "Checking prefix\r\n");
  std::vector<uint8_t> back;
  s = readFirstSector(back);
  if (s != S_OK) {
    LIB_LOG(kLogErr, "  Reading prefix fail\r\n");
  } else if (uint64_t i = firstDifference(sector.data(), back, kSector); i < kSector) {
    logDifference("Compare diff addr @ %d (0x%X)\r\n", sector.data(), back, i, kSector);
  } else {
    LIB_LOG(kLogDbg, "prefix ok\r\n");
    return S_OK;
  }
  LIB_LOG(kLogErr, "Compare prefix fail.\r\n");
  return kStatusCompareFailed;
}

LibStatus SecureDownload::eraseSectorWithRetries(uint32_t sector) {
  LibStatus s = download_steps::EraseSectorWithRetry(
      sector, [this](uint32_t k) { return core_.EraseSectorUnlessBypassed(k); });
  if (s != S_OK) LIB_LOG(kLogErr, "Sector erase fail.");
  return s;
}

// Erases the target entry's area: the code and one sector more (two for the current format, which
// sizes the area by K; the older one by the code start). Never fewer sectors than the code needs.
LibStatus SecureDownload::eraseTarget() {
  const bool current = work_[boot_header::kFormatCurrent] == 1;
  uint32_t codeStart = base::loadBe32(work(base_ + kCodeStart)) & 0xFFFFFu;
  if (mode_ == kModeSecure)
    codeStart = codeStart >= kTypeThreeCode ? codeStart - kTypeThreeCode : 0;
  uint32_t count = current ? length_ / kSector + 2 : codeStart / kSector + 1;
  count = std::max(count, (length_ + kSector - 1) / kSector);
  LIB_LOG(kLogTrace, "Start erase %d sectors @ 0x%X\r\n", static_cast<int>(count), target_);
  LIB_LOG(kLogDbg, "Start erase %d sectors (0x%X)\r\n", static_cast<int>(count), target_ / kSector);
  const uint32_t divisor = sectors_ / 5 + 1;
  int32_t tick = 5;
  for (uint32_t k = 0; k < count; ++k) {
    const uint64_t address = uint64_t(target_) + uint64_t(k) * kSector;
    if (address >= flashSize_ || uint64_t(k) * kSector >= room_) {
      LIB_LOG(kLogDbg, "Out of size\r\n");
      continue;
    }
    LIB_LOG(kLogTrace, "Erase sector: 0x%X\r\n", static_cast<unsigned>(address));
    if (ProgressCallback cb = progress_.callback()) cb(tick++ / static_cast<int32_t>(divisor));
    LibStatus s = eraseSectorWithRetries(static_cast<uint32_t>(address / kSector));
    if (s != S_OK) return s;
    erasedEnd_ = static_cast<uint32_t>(address + kSector);
  }
  LIB_LOG(kLogDbg, "Erase finished\r\n");
  LIB_LOG(kLogTrace, "Erase finished\r\n");
  dumpFirstSector("===== Dump check updated prefix ===== \r\n");
  return S_OK;
}

// The block size, then the signature of the new code. The image carries it right after the code
// (the signing tool writes it there); the chip checks it after the hash handshake.
LibStatus SecureDownload::sendSignature() {
  LIB_LOG(kLogDbg, "Get property size\r\n");
  LIB_LOG(kLogTrace, "Get XU:0x%X length\r\n", flash_xu::kBlock);
  LibStatus s = download_steps::QueryBlockSize(ext_, &block_);
  if (s != S_OK) return s;
  LIB_LOG(kLogTrace, "Send RSA\r\n");
  std::array<uint8_t, kSignatureBytes> signature;
  std::fill(signature.begin(), signature.end(), 0xFF);
  const uint64_t at = uint64_t(base_) + length_;
  for (uint32_t i = 0; i < kSignatureBytes && at + i < work_.size(); ++i)
    signature[i] = work_[at + i];
  return ext_->XuSet(kCtlSignature, kSignatureBytes, signature.data());
}

LibStatus SecureDownload::pollHashRegister(const char* title) {
  LIB_LOG(kLogTrace, "%s", title);
  for (int i = 0; i < kPollLimit; ++i) {
    uint8_t value = 0;
    LibStatus s = core_.GetASICRegister(kRegHash, &value);
    if (s != S_OK) return s;
    if (value == 0) return S_OK;
    base::clock().sleepMs(kPollMs);
  }
  LIB_LOG(kLogErr, "Register 0x6000 stays busy\r\n");
  return kStatusWaitTimeout;
}

LibStatus SecureDownload::transferCode() {
  LibStatus s = pollHashRegister("Polling 0x6000 signature decoding\r\n");
  if (s != S_OK) return s;
  LIB_LOG(kLogTrace, "decode finished\r\n");
  LIB_LOG(kLogTrace, "Init SHA, Set 0x6000 = 0x01\r\n");
  s = core_.SetASICRegister(kRegHash, 1);
  if (s != S_OK) return s;
  LIB_LOG(kLogDbg, "Start write data to flash.\r\n");
  LIB_LOG(kLogBmk, "Start write %d bytes to flash.\r\n", static_cast<int>(size_));
  LIB_LOG(kLogTrace, "Start write %d (0x%X) bytes to flash\r\n", static_cast<int>(size_), size_);
  LIB_LOG(kLogTrace, "Write buffer to flash 0x%X\r\n", target_);
  s = writeBlocks(base_, base_ + length_, target_, false);
  if (s != S_OK) return s;
  LIB_LOG(kLogDbg, "Write finished\r\n");
  LIB_LOG(kLogTrace, "Write finished\r\n");
  LIB_LOG(kLogTrace, "finish SHA, set 0x6000 = 0x00\r\n");
  s = core_.SetASICRegister(kRegHash, 0);
  if (s != S_OK) return s;
  s = pollHashRegister("polling 0x6000 wait SHA finished\r\n");
  if (s != S_OK) return s;
  LIB_LOG(kLogTrace, "SHA finished\r\n");
  dumpFirstSector("===== Dump after set 0x6000 = 0x00 ===== \r\n");
  return S_OK;
}

LibStatus SecureDownload::verifyCode() {
  LIB_LOG(kLogDbg, "Read back to check\r\n");
  std::vector<uint8_t> back;
  LibStatus s = readBlocks(target_, length_, back);
  if (s != S_OK) {
    LIB_LOG(kLogErr, "Read back check fail\r\n");
    return s;
  }
  if (uint64_t i = firstDifference(work(base_), back, length_); i < length_) {
    logDifference("Compare diff addr @ %d (0x%X)\r\n", work(base_), back, i, length_);
    LIB_LOG(kLogErr, "Compare fail.\r\n");
    return kStatusCompareFailed;
  }
  LIB_LOG(kLogDbg, "Compare success.\r\n");
  return S_OK;
}

// The chip selects the new entry once it accepted the code; a code it refused leaves the
// selection open and the old entry running, which is a failed download.
LibStatus SecureDownload::checkAccepted(uint8_t next) {
  std::vector<uint8_t> sector;
  LibStatus s = readFirstSector(sector);
  if (s != S_OK) return s;
  if (sector[boot_header::kSelected] != next) {
    LIB_LOG(kLogErr, "The chip did not accept the new code (entry %d not selected)\r\n", next);
    return kStatusSignatureRejected;
  }
  return S_OK;
}

// The bytes after the code, up to the image end, behind the code in the flash; the sectors they
// reach beyond the erased area are erased first (within the flash).
LibStatus SecureDownload::writeRest() {
  const uint64_t from = uint64_t(base_) + length_;
  if (from >= size_) return S_OK;
  const uint64_t flashFrom = uint64_t(target_) + length_;
  const uint64_t flashTo = flashFrom + (size_ - from);
  uint64_t writtenTo = flashTo;
  for (uint64_t a = erasedEnd_; a < flashTo; a += kSector) {
    if (a >= flashSize_) {
      // The erase ends at the flash end; what lies beyond it is not written.
      LIB_LOG(kLogDbg, "SE : out of range!!\r\n");
      writtenTo = a;
      break;
    }
    LibStatus s = eraseSectorWithRetries(static_cast<uint32_t>(a / kSector));
    if (s != S_OK) return s;
  }
  writtenTo = std::min<uint64_t>(writtenTo, flashSize_);
  if (writtenTo <= flashFrom) return S_OK;
  const auto to = static_cast<uint32_t>(from + (writtenTo - flashFrom));
  return writeBlocks(static_cast<uint32_t>(from), to, static_cast<uint32_t>(flashFrom), false);
}

// The privacy table [P, image end) sits at the same address in the flash for every entry. It is
// rewritten when the device has none, an older one, a different one, or UpdateTbl asks for it.
LibStatus SecureDownload::privacyTable() {
  const uint32_t table = *privacy_;
  const uint32_t length = size_ - table;
  std::vector<uint8_t> back;
  LibStatus s = readBlocks(table, std::min(length, block_), back);
  if (s != S_OK) return s;
  const uint32_t imageVersion = base::loadLe32(work(table));
  const uint32_t deviceVersion = base::loadLe32(back.data());
  const bool newer = deviceVersion == 0xFFFFFFFFu || deviceVersion < imageVersion;
  if (settingInt("SETTING", "UpdateTbl") != 1 && !newer) {
    LIB_LOG(kLogDbg, "Privacy already exist, check privacy tbl\r\n");
    s = readBlocks(table, length, back);
    if (s != S_OK) return s;
    if (uint64_t i = firstDifference(work(table), back, length); i < length) {
      logDifference("Privacy Compare diff addr @ %d (0x%X)\r\n", work(table), back, i, length);
      LIB_LOG(kLogErr, "Privacy not match, update again.\n");
    } else {
      LIB_LOG(kLogDbg, "Privacy is match, skip update.\r\n");
      LIB_LOG(kLogDbg, "Skip update privacy \r\n");
      return S_OK;
    }
  }
  return updatePrivacy(table);
}

// The table's blocks after its first, then its first block, each checked.
LibStatus SecureDownload::updatePrivacy(uint32_t table) {
  LIB_LOG(kLogDbg, "Update privacy \r\n");
  const uint32_t length = size_ - table;
  if (uint64_t(table) + length > flashSize_) return E_INVALIDARG;
  for (uint64_t a = table & ~(kSector - 1); a < uint64_t(table) + length; a += kSector) {
    LibStatus s = eraseSectorWithRetries(static_cast<uint32_t>(a / kSector));
    if (s != S_OK) return s;
  }
  LibStatus s = writeBlocks(table + block_, size_, table + block_, true);
  if (s != S_OK) return s;
  LIB_LOG(kLogDbg, "Read privacy tbl back to check\r\n");
  std::vector<uint8_t> back;
  if (length > block_) {
    s = readBlocks(table + block_, length - block_, back);
    if (s != S_OK) return s;
    if (firstDifference(work(table + block_), back, length - block_) < length - block_) {
      LIB_LOG(kLogErr, "Compare privacy tbl fail.\n");
      return kStatusCompareFailed;
    }
  }
  LIB_LOG(kLogDbg, "Write tbl 1st 1K.");
  s = writeBlocks(table, std::min(size_, table + block_), table, true);
  if (s != S_OK) return s;
  LIB_LOG(kLogDbg, "Check tbl 1st 1K.");
  const uint32_t first = std::min(length, block_);
  s = readBlocks(table, first, back);
  if (s != S_OK) return s;
  if (firstDifference(work(table), back, first) < first) {
    LIB_LOG(kLogErr, "Compare privacy tbl fail.\n");
    return kStatusCompareFailed;
  }
  LIB_LOG(kLogDbg, "Compare privacy tbl success\r\n");
  return S_OK;
}

}  // namespace

LibStatus Core_062::Download_FW_Secure(const DownloadRequest& request) {
  if (bypassed()) return S_OK;
  return SecureDownload(*this, request).run();
}

}  // namespace camlib
