// camera::Download_FW: the frame, write protection, decryption, device facts, the choice of the
// chip's preparation and the core download with its retries.
#include <initializer_list>

#include "base/clock.h"
#include "camlib/camera_data.h"
#include "camlib/chips/registers.h"
#include "camlib/crypto/firmware_envelope.h"
#include "camlib/download/download_fw_run.h"
#include "camlib/download/reset_to_rom.h"
#include "camlib/flash/flash_tables.h"
#include "camlib/patch_table.h"

namespace camlib {

namespace {

// The write-protect pin a chip releases with option 1 (0: the chip has none to release).
uint8_t releasePinMask(uint8_t chipCode) {
  const chips::Chip* chip = chips::FindChip(chipCode);
  return chip ? chip->releasePinMask : 0;
}

}  // namespace

DownloadRun::DownloadRun(camera& cam, const uint8_t* image, const DownloadRequest& callerArgs)
    : cam_(cam), args_(callerArgs), callerImage_(image), callerSize_(callerArgs.imageSize) {
  args_.image = nullptr;
}

uint8_t DownloadRun::chipCode() const {
  return cam_.hand && cam_.hand->ext ? cam_.hand->ext->chipCode : kChipCodeUnknown;
}

LibStatus DownloadRun::readRegister(uint16_t address, uint8_t* value) {
  return cam_.GetASICRegister(address, value);
}

LibStatus DownloadRun::writeRegister(uint16_t address, uint8_t value) {
  return cam_.SetASICRegister(address, value);
}

LibStatus DownloadRun::reopen(const DeviceOSInfo& facts, int tries, uint32_t pauseMs) {
  return ReopenCamera(cam_, facts, tries, pauseMs);
}

uint8_t DownloadRun::workByte(uint32_t offset) const {
  size_t at = static_cast<size_t>(workOffset_) + offset;
  return at < buffer_.size() ? buffer_[at] : 0xFF;
}

bool DownloadRun::workMatches(uint32_t offset, const char* text) const {
  for (; *text; ++text, ++offset) {
    if (workByte(offset) != static_cast<uint8_t>(*text)) return false;
  }
  return true;
}

void DownloadRun::refuse() {
  if (args_.stage) *args_.stage = 27;
  if (args_.percent) *args_.percent = 100;
}

LibStatus DownloadRun::checkProtection(bool* isProtected) {
  *isProtected = false;
  if (HasDownloadOption(args_.options, kOptionReleaseWriteProtect)) {
    const uint8_t mask = releasePinMask(chipCode());
    if (mask == 0) return S_OK;
    LibStatus s = writeRegister(reg::kPinEnable, mask);
    if (s == S_OK) s = writeRegister(reg::kPinLevel, mask);
    return s;
  }
  *isProtected = corecall::CheckWriteProtected(cam_.hand) != S_OK;
  return S_OK;
}

LibStatus DownloadRun::decrypt() {
  LibStatus s = FWDecryption(callerImage_, callerSize_, &buffer_);
  if (s == E_NOTIMPL) {
    workOffset_ = 0;
    args_.imageSize = callerSize_;
  } else if (s == S_OK) {
    workOffset_ = envelope::kHeaderSize;
    args_.imageSize = callerSize_ - static_cast<uint32_t>(envelope::kHeaderSize);
  } else {
    return s;
  }
  args_.image = buffer_.data() + workOffset_;
  retries_ = kRetryCounterStart;
  return S_OK;
}

LibStatus DownloadRun::run() {
  LibStatus s = cam_.Get_information_OS(&startFacts_, nullptr);
  if (s != S_OK) {
    LIB_LOG_HRESULT(s);
    return s;
  }
  startChipCode_ = chipCode();
  StepResult prep = prepareChip();
  if (prep.done) return prep.status;
  return coreLoop();
}

StepResult DownloadRun::prepareChip() {
  const chips::Chip* chip = chips::FindChip(startChipCode_);
  switch (chip ? chip->preparation : chips::Preparation::None) {
    case chips::Preparation::BootRomEntry107: return prepare107();
    case chips::Preparation::ModuleFlow: return moduleFlow();
    case chips::Preparation::CoreRomEntry: {
      LibStatus s = cam_.ResetToROMBeforeDL();
      return s == S_OK ? StepResult::next() : StepResult::end(s);
    }
    case chips::Preparation::ModeChange110: return prepare110();
    case chips::Preparation::ExtensionCodeFlow: return extensionCodeFlow();
    case chips::Preparation::Trace: LIB_LOG(kLogTrace, "Trace 065\r\n"); return StepResult::next();
    case chips::Preparation::None: return StepResult::next();
  }
  return StepResult::next();
}

LibStatus DownloadRun::coreLoop() {
  for (;;) {
    LIB_LOG(kLogBmk, "===== INVOKE FUNCTION : Download_FW =====\r\n");
    LIB_LOG(kLogDbg, "===== INVOKE FUNCTION : Download_FW =====\r\n");
    LibStatus s = corecall::Download_FW(cam_.hand, args_);
    LIB_LOG(kLogBmk, "=========================================\r\n");
    LIB_LOG(kLogDbg, "=========================================\r\n");
    if (s == S_OK) return S_OK;
    LIB_LOG_HRESULT(s);

    if (startChipCode_ == 109 && retries_-- >= 0) {
      LIB_LOG(kLogErr, " !!! Download FAIL, retry !!! \r\n");
      if (!args_.resetAfter) continue;
      if (reopen(startFacts_, kRetryReopenTries, kRetryReopenPauseMs) == S_OK) continue;
      LIB_LOG(kLogErr, " !!! Retry FAIL, Device lost !!! \r\n");
    }
    if (!flash_tables::hasQuirk(args_.flashTypeCode, flash_tables::kQuirkRescuable) ||
        retries_ <= 0)
      return s;
    StepResult r = rescue(s);
    if (r.done) return r.status;
    retries_ = 0;
  }
}

LibStatus camera::Download_FW(const uint8_t* image, uint32_t imageSize, uint8_t flashTypeCode,
                              int32_t reserved1, int32_t reserved2, uint8_t* stage,
                              uint8_t* percent, int32_t resetAfter, int32_t eraseWhole,
                              void (*progress)(int), const DownloadOptions* options) {
  static const char* const kName = "camera::Download_FW";
  LibStatus r =
      ConsultPatch(kName, {PatchArg(image), imageSize, flashTypeCode, reserved1, reserved2,
                           PatchArg(stage), PatchArg(percent), resetAfter, eraseWhole,
                           reinterpret_cast<intptr_t>(progress), PatchArg(options)});
  if (r != kNoPatch) return r;
  LIB_LOG_IN(kName);
  if (!image) {
    LIB_LOG(kLogErr, "Parameter is NULL\r\n");
    return E_INVALIDARG;
  }
  if (!hand) {
    LIB_LOG(kLogErr, "hand is NULL\r\n");
    return E_POINTER;
  }

  DownloadRequest a;
  a.imageSize = imageSize;
  a.flashTypeCode = flashTypeCode;
  a.reserved1 = reserved1;
  a.reserved2 = reserved2;
  a.stage = stage;
  a.percent = percent;
  a.resetAfter = resetAfter;
  a.eraseWhole = eraseWhole;
  a.progress = progress;
  const DownloadOptions noOptions = DownloadOptions::Empty();
  a.options = options ? options : &noOptions;
  DownloadRun run(*this, image, a);

  bool isProtected = false;
  LibStatus s = run.checkProtection(&isProtected);
  if (isProtected) {
    LIB_LOG(kLogErr, "Device is protected\r\n");
    LIB_LOG_OUT(kName);
    return E_FAIL;
  }
  if (s == S_OK) s = run.decrypt();
  if (s == S_OK) s = run.run();
  LIB_LOG_OUT(kName);
  LIB_LOG(kLogTrace, "OUT Download_FW()\r\n");
  return s;
}

}  // namespace camlib
