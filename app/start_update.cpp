// The update request: the version decision and the readiness checks (preview, power, flash
// size, controller type, write protection) before the download worker starts.
#include "app/power_check.h"
#include "app/result_look.h"
#include "app/run_log_sites.h"
#include "app/update_run.h"
#include "base/bytes.h"
#include "camlib/chips/chip_table.h"
#include "camlib/chips/registers.h"
#include "camlib/host/backend.h"
#include "sys/power_status.h"

using namespace camlib;

namespace app {

namespace {

// Images that start with a boot header name the flash their code needs: twice the 24-bit size
// at 0x312D (most significant byte first, low 20 bits used).
constexpr uint8_t kBootHeaderMark[2] = {0x95, 0x28};
constexpr size_t kBootImageSizeOffset = 0x312D;

std::optional<uint32_t> bootImageFlashNeed(const RunFirmware& fw) {
  const base::ByteView view(fw.buffer.data(), fw.buffer.size());
  if (view.u8(0) != kBootHeaderMark[0] || view.u8(1) != kBootHeaderMark[1]) return std::nullopt;
  const auto hi = view.u8(kBootImageSizeOffset);
  const auto mid = view.u8(kBootImageSizeOffset + 1);
  const auto lo = view.u8(kBootImageSizeOffset + 2);
  if (!hi || !mid || !lo) return std::nullopt;
  const uint32_t size = ((uint32_t{*hi} << 16) | (uint32_t{*mid} << 8) | *lo) & 0xFFFFF;
  return size * 2;
}

}  // namespace

void UpdateRun::StartUpdate() {
  view_.enableUpdateButton(false);
  // An update is asked for: whatever it ends with, an earlier run's result is not its result.
  forgetPreviousResult();
  if (!cam_) {
    const uint32_t starts = workerStarts_;
    CheckDevice(0);
    // The check may have started the update itself (automatic mode).
    if (workerStarts_ != starts) return;
    if (!cam_) {
      AddLog("Device not found, please re-plug in device and open me again.\r\n", site::kNoCamera);
      status_ = result::kDeviceNotFound;
      return endWithFailure();
    }
  }
  if (deviceFound_ == 0) {
    AddLog("No initial?\r\n", site::kNoInitial);
    status_ = result::kDeviceNotFound;
    return endWithFailure();
  }

  if (options_.forceUpdate == 0) {
    const host::KeyState keys = host::backend().keyState();
    if (keys.shift && keys.ctrl) {
      AddLog("Free version.\r\n", site::kFreeVersion);
    } else {
      uint8_t sub[2] = {};
      (void)cam_->GetSubVersion(sub);  // a sub-version that cannot be read counts as 0
      deviceSub_ = static_cast<uint16_t>(sub[0] * 256 + sub[1]);
      if (deviceBcd_ == firmwareInfo_.bcd && deviceSub_ == firmwareInfo_.sub) {
        AddLog("No need to update.\r\n", site::kNoNeed);
        status_ = result::kNoNeedToUpdate;
        return endWithNoNeed();
      }
    }
  }

  if (previewing()) {
    AddLog("Please stop preview first.\r\n", site::kPreview);
    status_ = result::kDevicePreviewing;
    return endWithFailure();
  }

  lastLibStatus_ = cam_->Get_FlashType(&flashType_);
  if (lastLibStatus_ != S_OK) {
    AddLog("Unknown flash, try default.\r\n", site::kUnknownFlash);
    flashType_ = kDefaultFlashType;
  }

  if (options_.powerCheck > 0) {
    const UpdateResult power = PowerCheck(options_.powerCheck, sys::systemPowerStatus());
    if (power != result::kSuccess) {
      status_ = power;
      const std::string_view message = powerCheckMessage(power);
      if (!message.empty()) {
        AddLog(message, kPowerLogTag);
        return endWithFailure();
      }
    }
  }

  uint32_t flashSize = 0;
  // A size that cannot be had stays 0 and fails the room check below.
  (void)cam_->Get_FlashSize(flashType_, &flashSize);
  // An image with a boot header needs room for two copies of its code; every image needs room
  // for its own length.
  const auto need = bootImageFlashNeed(firmware_);
  if (need && flashSize < *need) {
    AddLog("Fail, flash size too small..\r\n", site::kFlashTooSmallBoot);
    status_ = result::kFlashTooSmall;
    return endWithFailure();
  }
  if (flashSize < firmware_.length) {
    AddLog("Fail, flash size too small.\r\n", site::kFlashTooSmall);
    status_ = result::kFlashTooSmall;
    return endWithFailure();
  }

  lastLibStatus_ = cam_->Get_ASICType(&asicType_);
  if (lastLibStatus_ != S_OK) {
    AddLog("Unknown IC type.\r\n", site::kUnknownIc);
    status_ = result::kUnknownIc;
    return endWithFailure();
  }

  if (cam_->CheckWriteProtected() == kStatusWriteProtected) {
    AddLog("Device is protected\r\n", site::kProtected);
    status_ = result::kDeviceProtected;
    return endWithFailure();
  }

  const chips::Chip* chip = chips::FindChip(asicType_);
  if (!(chip && chip->skipsUnlock)) {
    lastLibStatus_ = cam_->SetSF_WProtect_OFF(flashType_);
    if (lastLibStatus_ != S_OK) {
      AddLog("Flash unlock fail! stop.\r\n", site::kUnlockFail);
      status_ = result::kFlashUnlockFail;
      return endWithFailure();
    }
  }
  startWorker();
}

bool UpdateRun::previewing() {
  uint8_t value = 0;
  lastLibStatus_ = cam_->GetASICRegister(reg::kPreview, &value);
  bool streaming = (value & 0xF0) != 0;
  // The controller type here is the one an earlier update of this process recorded.
  const chips::Chip* chip = chips::FindChip(asicType_);
  if (chip && chip->secondPreviewRegister) {
    uint8_t value2 = 0;
    lastLibStatus_ = cam_->GetASICRegister(reg::kPreview2, &value2);
    streaming = streaming || value2 != 0;
  }
  return streaming;
}

void UpdateRun::endWithFailure() {
  view_.setProgressText(ResultName(status_));
  view_.setProgressPosition(100);
  view_.setTextColourOverBackground(colour::kWhite);
  view_.setTextColourOverBar(colour::kWhite);
  view_.setBarColour(colour::kRed);
  view_.enableUpdateButton(true);
  view_.repaint();
  armFinish(timer::kFinishAfterCheckMs);
}

void UpdateRun::endWithNoNeed() {
  view_.setProgressText("No need to update");
  view_.setProgressPosition(100);
  view_.setTextColourOverBackground(colour::kBlack);
  view_.setTextColourOverBar(colour::kBlack);
  view_.setBarColour(colour::kGreen);
  view_.enableUpdateButton(true);
  view_.repaint();
  armFinish(timer::kFinishAfterCheckMs);
}

}  // namespace app
