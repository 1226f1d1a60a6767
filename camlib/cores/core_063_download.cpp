// Core_063::Download_FW: the busy flag, the choice of the store, the SPI flash procedure with the
// chip's run registers at its end; and the sub-version read from the store in use.
#include <cstring>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/clock.h"
#include "camlib/common/debug_message.h"
#include "camlib/common/lib_guard.h"
#include "camlib/cores/core_063.h"
#include "camlib/cores/core_register_ops.h"
#include "camlib/cores/download_steps.h"
#include "camlib/cores/header_last_pass.h"
#include "camlib/cores/otp_directory.h"
#include "camlib/cores/store_registers.h"
#include "camlib/flash/flash_access.h"
#include "camlib/flash/zcore.h"

namespace camlib {

namespace {

namespace R = store_registers;

constexpr uint8_t kBusyFlag = 0x10;
// Six sleeps of 3000 ms each, so about 18 s, before CheckDeviceBusy gives up.
constexpr int kBusyWaits = 6;
constexpr uint32_t kBusyWaitMs = 3000;
constexpr uint32_t kAfterClaimMs = 5;
constexpr uint32_t kIspWaitMs = 300;
constexpr uint32_t kEraseWaitMs = 300;
// Appears only in the erase log line below; nothing in this file sleeps for it.
constexpr uint32_t kReportedEraseSleepMs = 50;
constexpr uint32_t kSubVersionRetryMs = 500;
constexpr uint32_t kSectorSize = 4096;
constexpr uint32_t kSubVersionAt = 0x50;
constexpr uint32_t kRunBytes = 1024;

// The firmware header of this chip, in every store: 8A, then a byte whose bits 1 to 3 and 7 are
// 0, 1, 1, 1 and 0.
bool headerOk(const uint8_t* p) {
  // The mask 0x8E keeps bits 1, 2, 3 and 7, which must come out as 0x0E. For example, 0x0F passes,
  // while 0x8E fails because bit 7 is set. Two bytes are read, so `p` needs at least two.
  return p[0] == 0x8A && (p[1] & 0x8E) == 0x0E;
}

// Log texts and levels handed to WriteHeaderLast for the SPI flash path.
const HeaderLastTexts kFlashTexts = {
    .writeStart = {kLogDbg, "Start write data to flash.\r\n"},
    .writeStartBytes = "Start write %d bytes to flash.\r\n",
    .writeFinished = {kLogBmk, "Write finished\r\n"},
    .readBack = {kLogDbg, "Read back to check\r\n"},
    .readBackBmk = "Read back to check\r\n",
    .readFinished = "Read finished\r\n",
    .compareFail = "Compare fail.\r\n",
    .lastOneLevel = kLogInf,
    .compareSuccess = "Compare success\r\n",
    .writeLastOne = "Write last one\r\n",
    .firstWriteFail = "Write 1st 1K fail.\r\n",
    .checkingLastOne = {kLogDbg, "Checking last one\r\n"},
    .firstCheckFail = "Write 1K fail\r\n",
    .allDone = {kLogDbg, "All done\r\n"},
    .skipFlashTypeByte = true,
};

// After the flash is written the chip is told to run it: the watchdog armed to start on the run
// strobe, then the CPU released.
[[nodiscard]] LibStatus setRunRegisters(ExtContext* ext) {
  static constexpr core_ops::RegisterWrite kFirst[] = {
      {0x2010, 0x01}, {0x2030, 0xFF}, {0x2031, 0x00}, {0x2032, 0x00}};
  LibStatus s = core_ops::WriteRegisters(ext, kFirst);
  if (s != S_OK) return s;
  uint8_t v = 0;
  // Read-modify-write of 0x2033 keeps bits 3 to 7, clears bit 0 and sets bits 1 and 2. For
  // example, 0x01 becomes 0x06. Each later step runs only while the steps before it succeeded.
  s = ReadAsicRegister(ext, 0x2033, &v);
  if (s == S_OK) s = WriteAsicRegister(ext, 0x2033, static_cast<uint8_t>((v & 0xFE) | 0x06));
  if (s == S_OK) s = ReadAsicRegister(ext, 0x2034, &v);
  // Sets bit 0 of 0x2034 and keeps its other bits.
  if (s == S_OK) s = WriteAsicRegister(ext, 0x2034, static_cast<uint8_t>(v | 0x01));
  return s;
}

}  // namespace

// Reads the mode register and waits while bit 0x10 is set. It then writes the last value read back
// with the flag set, which claims the device and keeps the mode bits.
LibStatus Core_063::CheckDeviceBusy() {
  uint8_t mode = 0;
  LibStatus s = ReadAsicRegister(ext, R::kMode, &mode);
  if (s != S_OK) return s;
  // `waits` counts the sleeps already done, so a device still busy after six sleeps (the seventh
  // read) returns kStatusDownloadStopped.
  for (int waits = 0; mode & kBusyFlag; ++waits) {
    if (waits == kBusyWaits) return kStatusDownloadStopped;
    LIB_LOG(kLogDbg, "Delay for device.\r\n");
    base::clock().sleepMs(kBusyWaitMs);
    s = ReadAsicRegister(ext, R::kMode, &mode);
    if (s != S_OK) return s;
  }
  return WriteAsicRegister(ext, R::kMode, static_cast<uint8_t>(mode | kBusyFlag));
}

LibStatus Core_063::Download_FW(const DownloadRequest& r) {
  const std::string name = frameName("Download_FW");
  LIB_LOG_IN(name.c_str());
  LIB_GUARD_EXT(ext);
  LIB_GUARD_PARAM(!r.image);
  LIB_LOG(kLogInf, "ddddddddddd");
  zcore::SetImageFlashType(ext, r.image, r.imageSize, r.flashTypeCode);
  (void)CheckDeviceBusy();
  base::clock().sleepMs(kAfterClaimMs);
  uint8_t value = 0;
  LibStatus result = ReadAsicRegister(ext, R::kMode, &value);
  // The store is chosen from the register with the busy flag cleared. For example, a read of 0x11
  // gives 0x01. The final write-back uses this cleared value.
  const uint8_t mode = static_cast<uint8_t>(value & ~kBusyFlag);
  DownloadProgress progress(r.stage, r.percent, r.progress);
  // When the mode read fails, no store is touched and the read's status is returned. The
  // write-back, reset and end report below still run.
  if (result == S_OK) {
    switch (mode) {
      case R::kModeFlash: result = downloadFlash(r, progress); break;
      case R::kModeOtp:
        result = Download_FW_OTP(r.image, r.imageSize, r.stage, r.percent, r.progress);
        break;
      case R::kModeEeprom:
        result = Download_FW_EEPROM(r.image, r.imageSize, r.stage, r.percent, r.progress);
        break;
      default:
        LIB_LOG(kLogErr, "Please choose download function\r\n");
        (void)WriteAsicRegister(ext, R::kMode, 0);
        result = kStatusDownloadStopped;
        break;
    }
  }
  (void)WriteAsicRegister(ext, R::kMode, mode);  // the busy flag is released
  // A reset follows even a failed download when resetAfter is set, unless the device was reported
  // gone.
  if (r.resetAfter && result != kStatusDeviceGone) (void)SoftReset();
  // The ended stage at 100 is reported on every path, success or failure.
  progress.Report(DownloadProgress::kStageEnded, 100);
  LIB_LOG_OUT(name.c_str());
  return result;
}

LibStatus Core_063::downloadFlash(const DownloadRequest& r, DownloadProgress& progress) {
  progress.Report(DownloadProgress::kStageStarted, 5);
  const uint8_t type = r.flashTypeCode;
  LIB_LOG(kLogDbg, "Update flash command");
  // Flash type code 83 keeps the current flash commands. Every other code updates them first and
  // stops on failure.
  if (type != 83) {
    LibStatus s = UpdateFlashCommand(type);
    if (s != S_OK) return s;
  }
  LIB_LOG(kLogDbg, "SetFlashType ok\r\n");
  // For codes 10, 83 and 87, the flash-type byte is overwritten in the caller's image buffer: 0x70
  // for 87 and 0x7F for the other two. The size check keeps the index inside the image.
  if ((type == 10 || type == 83 || type == 87) && r.imageSize > download_steps::kFlashTypeByte)
    r.image[download_steps::kFlashTypeByte] = type == 87 ? 0x70 : 0x7F;
  LIB_LOG(kLogDbg, "ISP Enable\r\n");
  LibStatus s = flash_xu::setByte(ext, flash_xu::kIspState, 1);
  if (s != S_OK) return s;
  base::clock().sleepMs(kIspWaitMs);

  // By default only the sectors the image covers are erased. eraseWhole instead uses the flash
  // size divided by 4096; for example, 2 MiB gives 512 sectors.
  uint32_t sectors = download_steps::SectorsOf(r.imageSize);
  if (r.eraseWhole) {
    // A whole-flash erase with type code 0 is refused before anything is erased.
    if (type == 0) {
      progress.Mark(DownloadProgress::kStageRefused, 100);
      return kStatusDownloadStopped;
    }
    uint32_t flashSize = 0;
    s = GetFlashSizeAndName(type, &flashSize, nullptr);
    if (s != S_OK) return s;
    sectors = flashSize / kSectorSize;
  }
  LIB_LOG(kLogDbg, "## Erase %d sectors ##\r\n", static_cast<int>(sectors));
  base::clock().sleepMs(kEraseWaitMs);
  LIB_LOG(kLogDbg, "Start erase %d sectors\r\n", static_cast<int>(sectors));
  LIB_LOG(kLogBmk, "Start erase %d sectors.(each se sleep %d ms)\r\n", static_cast<int>(sectors),
          static_cast<int>(kReportedEraseSleepMs));
  s = SectorEraseRange(0, sectors, r.progress);
  LIB_LOG(kLogBmk, "Erase finished\r\n");
  if (s != S_OK) {
    LIB_LOG(kLogErr, "Sector erase fail.");
    return s;
  }
  LIB_LOG(kLogDbg, "Erase finished\r\n");
  LIB_LOG(kLogDbg, "Get property size\r\n");
  uint32_t block = 0;
  s = download_steps::QueryBlockSize(ext, &block);
  if (s != S_OK) return s;
  // WriteHeaderLast gets the queried block size and a callback that erases sector 0. The run
  // registers are set only after it succeeds.
  s = WriteHeaderLast(*this, r.image, r.imageSize, block, progress, kFlashTexts,
                      [this] { return EraseSector(0); });
  if (s != S_OK) return s;
  return setRunRegisters(ext);
}

// Tries once, and again after 500 ms when no store was selected; a second miss gives
// kStatusAbsent. The port register is then cleared and the mode written back without the busy
// flag, or 0 when no store was found, which releases the claim.
LibStatus Core_063::GetSubVersion(uint8_t* out) {
  const std::string name = frameName("GetSubVersion");
  LIB_LOG_IN(name.c_str());
  LIB_GUARD_EXT(ext);
  LIB_GUARD_PARAM(!out);
  uint8_t mode = 0;
  LibStatus result = subVersionOnce(out, &mode);
  if (mode == 0) {
    LIB_LOG(kLogDbg, "Try again\r\n");
    base::clock().sleepMs(kSubVersionRetryMs);
    result = subVersionOnce(out, &mode);
    if (mode == 0) result = kStatusAbsent;
  }
  (void)WriteAsicRegister(ext, R::kPort, 0x00);
  (void)WriteAsicRegister(ext, R::kMode, mode);
  LIB_LOG_OUT(name.c_str());
  return result;
}

// One try of the sub-version read; *mode is 0 when no store is selected.
LibStatus Core_063::subVersionOnce(uint8_t* out, uint8_t* mode) {
  // The claim's status matters only for the no-store answer at the end; each store path carries on
  // regardless of it.
  LibStatus result = CheckDeviceBusy();
  base::clock().sleepMs(kAfterClaimMs);
  uint8_t value = 0;
  LibStatus s = ReadAsicRegister(ext, R::kMode, &value);
  // A failed read leaves `*mode` as the caller set it (0), so GetSubVersion retries.
  if (s != S_OK) return s;
  *mode = static_cast<uint8_t>(value & ~kBusyFlag);
  switch (*mode) {
    case R::kModeFlash: {
      uint8_t header[2] = {};
      // The sub-version at 0x50 is read only when the first two bytes form a valid header.
      s = zcore::ReadFlash64(ext, 0, 2, header);
      if (s != S_OK) return s;
      if (!headerOk(header)) return kStatusAbsent;
      return zcore::ReadFlash64(ext, kSubVersionAt, 2, out);
    }
    case R::kModeOtp: {
      uint8_t kept = 0;
      s = R::PowerUpOtp(ext, &kept);
      if (s != S_OK) return s;
      otp_directory::Directory dir;
      s = R::ReadOtpDirectory(ext, &dir);
      if (s != S_OK) return s;
      // A negative index means no DW entry, and the sub-version is reported as FF FF. Otherwise
      // the run is read from the big-endian word held in the first two bytes of the latest entry.
      const int latest = dir.latestDw();
      if (latest < 0) {
        out[0] = out[1] = 0xFF;
      } else {
        std::vector<uint8_t> run(kRunBytes);
        s = R::ReadRun(ext, base::loadBe16(dir.dw(latest)), run.data());
        if (s != S_OK) return s;
        // A bad header leaves `out` untouched, and the result is still the power-down's status.
        if (headerOk(run.data())) std::memcpy(out, run.data() + kSubVersionAt, 2);
      }
      // Powers the OTP down with the state PowerUpOtp saved in `kept`; that status is the result
      // on this path.
      return R::PowerDownOtp(ext, kept);
    }
    case R::kModeEeprom: {
      std::vector<uint8_t> run(kRunBytes);
      s = R::ReadEepromStart(ext, run.data());
      if (s != S_OK) return s;
      if (!headerOk(run.data())) return kStatusAbsent;
      std::memcpy(out, run.data() + kSubVersionAt, 2);
      return S_OK;
    }
    default:
      LIB_LOG(kLogDbg, "Cannot find mode, cannot get subversion.\r\n");
      *mode = 0;
      // With no store, a failed claim's status is returned; otherwise the result is 1.
      return result == S_OK ? 1 : result;
  }
}

}  // namespace camlib
