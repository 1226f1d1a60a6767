// The timers of a run: the watch that finishes a download run, the finish that ends the
// process, the automatic start with the notification plug-in, the delayed end of an automatic
// run, and the retry.
#include "app/result_file.h"
#include "app/result_look.h"
#include "app/run_log_sites.h"
#include "app/update_run.h"
#include "base/clock.h"
#include "base/strings.h"

namespace app {

void UpdateRun::onTimer(int id) {
  switch (id) {
    case timer::kWatch:
      view_.enableCloseCommand(false);
      if (idle()) finishRun();
      break;
    case timer::kFinish: onFinishTimer(); break;
    case timer::kAutoStart: onAutoStartTimer(); break;
    case timer::kAutoEnd:
      loop_.killTimer(timer::kAutoEnd);
      idle_ = 1;
      break;
    case timer::kRetry: onRetryTimer(); break;
    default: break;
  }
}

void UpdateRun::finishRun() {
  // The worker has set idle as its last step but one: let it end before its camera goes.
  loop_.joinWorker();
  view_.enableCloseCommand(true);
  view_.setProgressPosition(100);
  const UpdateResult code = status_;
  showResult(code);
  loop_.killTimer(timer::kWatch);
  view_.enableUpdateButton(true);
  AddLog("\r\n", site::kFinishLine);
  writeResult(code == result::kSuccess ? kResultPass : kResultFail);
  destroyCamera();
  if (options_.autoClose == 1) armFinish(timer::kFinishAfterRunMs);
}

void UpdateRun::onFinishTimer() {
  loop_.killTimer(timer::kFinish);
  if (options_.autoClose != 1) return;
  const UpdateResult code = status_;
  if (options_.silent != 0) {
    loop_.joinWorker();
    if (cam_) {
      cam_->VeltrixCam_UnInit();
      cam_.reset();
    }
    firmware_ = RunFirmware{};
    hooks_.endProcess(exitValueFor(code));
    return;
  }
  if (options_.failStop != 1 || code == result::kSuccess) hooks_.endProcess(exitValueFor(code));
}

void UpdateRun::runPlugin() {
  auto plugin = sys::NotificationPlugin::load(hooks_.pluginName);
  if (!plugin) return;
  if (plugin->hasNotify()) {
    AddLog("Execute Audio plugin...", site::kPluginStart);
    plugin->notify(kPluginArgument);
    AddLog("done\r\n", site::kPluginDone);
  }
  plugin.reset();
  base::clock().sleepMs(kPluginWaitMs);
}

void UpdateRun::onAutoStartTimer() {
  loop_.killTimer(timer::kAutoStart);
  runPlugin();
  if (CheckDevice(1) == 0) armFinish(timer::kFinishAfterFailedStartMs);
}

void UpdateRun::onRetryTimer() {
  loop_.killTimer(timer::kRetry);
  loop_.joinWorker();
  AddLog(base::format("Start retry... %d/%d\r\n", retryCount_, options_.retryTimes),
         site::kStartRetry);
  const uint32_t starts = workerStarts_;
  if (options_.autoExecute == 0) {
    AddLog("Enable autoexecute.\r\n", site::kEnableAuto);
    retryAutoStart_ = true;
    CheckDevice(1);
    retryAutoStart_ = false;
  } else {
    CheckDevice(1);
  }
  // No new attempt started (no camera, or the update was refused): the run is over, with the
  // check's result; the watch timer finishes it.
  if (workerStarts_ == starts) idle_ = 1;
}

}  // namespace app
