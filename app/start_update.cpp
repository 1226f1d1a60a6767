// The update request: the version decision and the readiness checks (preview, power, flash
// size, controller type, write protection: the library's) before the download worker starts.
#include "app/power_check.h"
#include "app/result_look.h"
#include "app/run_log_sites.h"
#include "app/update_run.h"
#include "camlib/host/backend.h"
#include "camlib/update_readiness.h"
#include "sys/power_status.h"

using namespace camlib;

namespace app {

namespace {

// The run's log line and result for each refusal of the readiness checks.
struct ReadinessRefusal {
  ReadinessFault fault;
  const char* text;
  int site;
  UpdateResult result;
};
constexpr ReadinessRefusal kReadinessRefusals[] = {
    {ReadinessFault::kPreviewing, "Please stop preview first.\r\n", site::kPreview,
     result::kDevicePreviewing},
    {ReadinessFault::kFlashTooSmallForBoot, "Fail, flash size too small..\r\n",
     site::kFlashTooSmallBoot, result::kFlashTooSmall},
    {ReadinessFault::kFlashTooSmall, "Fail, flash size too small.\r\n", site::kFlashTooSmall,
     result::kFlashTooSmall},
    {ReadinessFault::kUnknownChip, "Unknown IC type.\r\n", site::kUnknownIc, result::kUnknownIc},
    {ReadinessFault::kWriteProtected, "Device is protected\r\n", site::kProtected,
     result::kDeviceProtected},
    {ReadinessFault::kUnlockFailed, "Flash unlock fail! stop.\r\n", site::kUnlockFail,
     result::kFlashUnlockFail},
};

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

  // The readiness checks are the library's; the run puts its log lines and results on them.
  class RunChecks : public ReadinessHost {
   public:
    explicit RunChecks(UpdateRun& run) : run_(run) {}
    void flashTypeUnknown() override {
      run_.AddLog("Unknown flash, try default.\r\n", site::kUnknownFlash);
    }
    bool hostReady() override {
      if (run_.options_.powerCheck <= 0) return true;
      const UpdateResult power = PowerCheck(run_.options_.powerCheck, sys::systemPowerStatus());
      if (power == result::kSuccess) return true;
      run_.status_ = power;
      const std::string_view message = powerCheckMessage(power);
      if (message.empty()) return true;
      run_.AddLog(message, kPowerLogTag);
      return false;
    }

   private:
    UpdateRun& run_;
  } checks(*this);
  ReadinessRequest request;
  request.image = std::span<const uint8_t>(firmware_.buffer.data(), firmware_.buffer.size());
  request.length = firmware_.length;
  // The controller type here is the one an earlier update of this process recorded.
  request.knownChip = asicType_;
  const Readiness ready = CheckUpdateReadiness(*cam_, request, checks);
  if (ready.flashTypeRead) flashType_ = ready.flashType;
  asicType_ = ready.chipCode;
  if (ready.fault == ReadinessFault::kHostRefused) return endWithFailure();  // the check logged it
  if (ready.fault != ReadinessFault::kNone) {
    for (const ReadinessRefusal& r : kReadinessRefusals) {
      if (r.fault != ready.fault) continue;
      AddLog(r.text, r.site);
      status_ = r.result;
    }
    return endWithFailure();
  }
  startWorker();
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
