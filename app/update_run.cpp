/*
 * Implements the update run's lifecycle around the event loop. Construction routes log lines to
 * the view and recorder and loop timers to onTimer. initialise loads the package and settings,
 * then arms auto-start or checks the device. Device and close events are ignored or refused while
 * a run is active. A success whose result files failed to write exits with a distinct code.
 */
#include "app/update_run.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/result_file.h"
#include "app/result_look.h"
#include "app/run_log_sites.h"
#include "app/settings.h"
#include "app/settings_log.h"
#include "base/clock.h"

namespace app {

UpdateRun::UpdateRun(const RunOptions& options, FirmwarePackage& package, RunView& view,
                     EventLoop& loop, RunHooks hooks)
    : options_(options),
      log_(options_, hooks.runLogPath),
      package_(package),
      view_(view),
      loop_(loop),
      hooks_(std::move(hooks)),
      history_(hooks_.historyPath, "tarnwick") {
  log_.attachPane(&view_);
  log_.setObserver([this](std::string_view text, int tag) { recorder_.onMessage(text, tag); });
  loop_.setTimerHandler([this](int id) { onTimer(id); });
}

UpdateRun::~UpdateRun() {
  // The worker is joined and the timer handler cleared before teardown, so neither reaches a run
  // that is being destroyed.
  loop_.joinWorker();
  loop_.setTimerHandler({});
  // Library lines must not reach a run that is gone.
  installLibraryLogForwarding({});
  // The camera is uninitialised before it is freed; the pane is detached last so log lines during
  // teardown still reach the view.
  if (cam_) cam_->VeltrixCam_UnInit();
  cam_.reset();
  log_.attachPane(nullptr);
}

void UpdateRun::initialise() {
  entryCount_ = package_.EnumeratePackage();
  package_.LoadTargetDeviceList();
  ApplyNeutralLook(view_);
  view_.setProgressPosition(100);
  cam_ = newCamera();
  ReadSettings(hooks_.executableDirectory, package_, options_,
               [this](std::string_view line) { log_.AddLog(line, kLibraryLogTag); });
  // Cameras created later start with the same log route.
  camera::SetLogCallback(&forwardLibraryLogLine);
  camera::SetLogLevel(kForwardedLibraryLogLevel);
  // Admission is decided before silent mode and before the first device check, so a refused
  // package is known first.
  admitPackage();
  // Silent mode forces both automatic start and close; only the run's own copy of the options
  // changes.
  if (options_.silent) {
    options_.autoExecute = 1;
    options_.autoClose = 1;
  }
  forgetPreviousResult();
  // Automatic mode waits kAutoStartMs (1000 ms) on the kAutoStart timer; otherwise the device is
  // checked at once.
  if (options_.autoExecute != 0) {
    loop_.setTimer(timer::kAutoStart, timer::kAutoStartMs);
  } else {
    CheckDevice(1);
  }
}

void UpdateRun::onCheckClicked() {
  if (idle()) {
    CheckDevice(1);
  } else {
    // A click during an active run only adds a dot to the log.
    AddLog(".", site::kEntryDot);
  }
}

void UpdateRun::onDeviceArrival() {
  if (!idle()) return;
  if (options_.autoExecute != 0) {
    loop_.setTimer(timer::kAutoStart, timer::kAutoStartMs);
  } else {
    // The 200 ms wait goes through the process clock on the loop's thread, so a virtual clock in
    // tests makes it instant.
    base::clock().sleepMs(kArrivalWaitMs);
    CheckDevice(1);
  }
}

void UpdateRun::onDeviceRemoval() {
  if (!idle()) return;
  ApplyNeutralLook(view_);
  view_.setProgressText("");
  view_.repaint();
}

bool UpdateRun::onCloseRequest() {
  if (idle()) return true;
  view_.messageBox("Download progress is running.", "Warning", MessageIcon::kWarning);
  return false;
}

std::unique_ptr<camera> UpdateRun::newCamera() {
  return std::make_unique<camera>();
}

void UpdateRun::destroyCamera() {
  cam_.reset();
}

void UpdateRun::writeResult(std::string_view word) {
  if (options_.writeResultFile == 0) return;
  // errno is saved before fprintf can change it; each failing path is named and sets
  // resultUnrecorded_, which exitValueFor reads.
  auto fail = [this](const std::string& path) {
    const int error = errno;
    resultUnrecorded_ = true;
    std::fprintf(stderr, "tarnwick: cannot write the result file %s: %s\n", path.c_str(),
                 std::strerror(error));
    std::fflush(stderr);
  };
  if (!WriteResultFile(options_, word, hooks_.resultFilePath)) fail(hooks_.resultFilePath);
  const std::string reportPath = runReportPath(hooks_.resultFilePath);
  // The report is attempted even when the result file failed, so each failure is reported on its
  // own.
  if (!WriteRunReport(options_, runReport(word), reportPath)) fail(reportPath);
}

void UpdateRun::forgetPreviousResult() {
  if (options_.writeResultFile == 0 || previousResultForgotten_) return;
  // Check-only and version-report runs leave an earlier result in place. The flag is set before
  // the removal is tried, so it is tried at most once per run, even when it fails.
  if (options_.checkOnly != 0 || options_.reportDeviceVersion != 0 ||
      options_.reportFileVersion != 0)
    return;
  previousResultForgotten_ = true;
  std::string error;
  if (!RemovePreviousResult(hooks_.resultFilePath, &error)) {
    std::fprintf(stderr,
                 "tarnwick: cannot remove the result of an earlier run (%s); it is not this "
                 "run's result\n",
                 error.c_str());
    std::fflush(stderr);
  }
}

int32_t UpdateRun::exitValueFor(UpdateResult code) const {
  // Example: kSuccess with resultUnrecorded_ set gives kResultNotWritten; any failure code passes
  // through unchanged.
  return code == result::kSuccess && resultUnrecorded_ ? exit_code::kResultNotWritten : code;
}

void UpdateRun::armFinish(uint32_t ms) {
  loop_.setTimer(timer::kFinish, ms);
}

void UpdateRun::showResult(UpdateResult code) {
  ApplyResultLook(view_, code);
  view_.setProgressText(ResultName(code));
}

}  // namespace app
