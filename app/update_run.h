// One update run of the operator window, apart from any widget: the device check, the update
// request with its readiness checks, the download worker with its retries, and the five timers
// that finish a run. It shows itself through a RunView and keeps time through an EventLoop.
//
// Threads: everything runs on the loop's thread except the worker (DownloadWorker and
// DownloadOnce), which reads the run's buffers and settings, writes status and resultText, and
// reaches the view only through the progress position and the log.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/add_log.h"
#include "app/event_loop.h"
#include "app/result.h"
#include "app/run_options.h"
#include "app/run_history.h"
#include "app/run_recorder.h"
#include "app/run_report.h"
#include "app/run_view.h"
#include "camlib/camera.h"
#include "camlib/update_readiness.h"
#include "package/package.h"
#include "sys/plugin.h"
#include "trust/package_admission.h"
#include "trust/trusted_keys.h"

namespace app {
using namespace ::camlib;

// Timers of the operator window.
namespace timer {
inline constexpr int kWatch = 999;       // 100 ms while a download run is active
inline constexpr int kFinish = 1000;     // ends the process when autoClose is on
inline constexpr int kAutoStart = 1001;  // automatic start
inline constexpr int kAutoEnd = 1002;    // delayed end of an automatic run
inline constexpr int kRetry = 1003;      // next attempt after a failed one

inline constexpr uint32_t kWatchMs = 100;
inline constexpr uint32_t kFinishAfterCheckMs = 500;
inline constexpr uint32_t kFinishAfterRunMs = 1000;
inline constexpr uint32_t kFinishAfterFailedStartMs = 2000;
inline constexpr uint32_t kAutoStartMs = 1000;
inline constexpr uint32_t kAutoEndMs = 2000;
inline constexpr uint32_t kRetryMs = 5000;
}  // namespace timer

// Default flash type code when the camera's cannot be read.
inline constexpr uint8_t kDefaultFlashType = camlib::kFallbackFlashType;
// Library answer for a firmware older than the camera's.
inline constexpr LibStatus kDowngradeRefused = static_cast<LibStatus>(0x80004021u);
// The plug-in's argument.
inline constexpr int32_t kPluginArgument = 10;
inline constexpr uint32_t kPluginWaitMs = 2000;
inline constexpr uint32_t kArrivalWaitMs = 200;
inline constexpr uint32_t kTargetRetryWaitMs = 100;
inline constexpr uint32_t kAfterDownloadWaitMs = 100;
inline constexpr size_t kResultTextMax = 260;

struct RunHooks {
  // Ends the process with the code (the product: app::endProcess). Tests record it.
  std::function<void(int32_t)> endProcess;
  std::string executableDirectory;  // where "setting.ini" is looked for
  std::string resultFilePath;       // "result.txt"
  std::string runLogPath;           // the run log
  std::string pluginName = std::string(sys::kNotificationPluginName);
  // The trusted-keys folder the package's signature is checked against.
  std::string trustedKeysFolder = trust::trustedKeysFolder();
  // Where a refused package and signature warnings are said besides the log (standard error).
  std::function<void(std::string_view)> errorOutput = [](std::string_view text) {
    std::fprintf(stderr, "tarnwick: %.*s\n", static_cast<int>(text.size()), text.data());
  };
  std::string historyPath;  // the update history; empty keeps none
};

class UpdateRun {
 public:
  UpdateRun(const RunOptions& options, FirmwarePackage& package, RunView& view, EventLoop& loop,
            RunHooks hooks);
  ~UpdateRun();
  UpdateRun(const UpdateRun&) = delete;
  UpdateRun& operator=(const UpdateRun&) = delete;

  // The window's initialisation: the package, the target list, the library object, the
  // settings, then the automatic start or the first device check.
  void initialise();

  // The operator's actions and the window's events.
  void onUpdateClicked() { StartUpdate(); }
  void onCheckClicked();
  // A video device arrived or left (ignored while a run is active).
  void onDeviceArrival();
  void onDeviceRemoval();
  // A close request: true when the window may close; refused while a run is active.
  bool onCloseRequest();
  void onTimer(int id);

  int CheckDevice(int enable);
  void StartUpdate();
  void DownloadWorker();
  UpdateResult DownloadOnce(std::string& resultText);

  void AddLog(std::string_view text, int tag) const { log_.AddLog(text, tag); }

  const RunOptions& options() const { return options_; }
  RunOptions& options() { return options_; }
  UpdateResult status() const { return status_.load(); }
  bool idle() const { return idle_.load() != 0; }
  bool deviceFound() const { return deviceFound_ != 0; }
  uint16_t retryCount() const { return retryCount_; }
  const FirmwareInfo& firmwareInfo() const { return firmwareInfo_; }
  bool hasCamera() const { return cam_ != nullptr; }
  const MessageLog& messageLog() const { return log_; }
  // Whether the package may be used (decided in initialise, before any camera is touched).
  const trust::Admission& packageAdmission() const { return admission_; }
  // The report written as "result.json" beside the result file (run_report_facts.cpp).
  RunReport runReport(std::string_view word) const;

 private:
  void writeResult(std::string_view word);
  // Removes an earlier run's result files in a run that updates (not in the reporting modes).
  void forgetPreviousResult();
  // The process's exit value for the run's result: a success whose result files could not be
  // written ends with exit_code::kResultNotWritten instead.
  int32_t exitValueFor(UpdateResult code) const;
  void armFinish(uint32_t ms);
  void endWithFailure();
  void endWithNoNeed();
  void showResult(UpdateResult code);
  void startWorker();
  void finishRun();
  void onFinishTimer();
  void onAutoStartTimer();
  void onRetryTimer();
  void runPlugin();
  void destroyCamera();
  std::unique_ptr<camera> newCamera();

  void noteFoundCamera(const DeviceOSInfo& os);
  // Says when the found camera's last update was interrupted (run_history.cpp).
  void recallLastUpdate();
  // A station run that found no camera: the position's interrupted update, if its last was.
  void recallLastUpdateAtPosition();

  // Found-camera steps of CheckDevice.
  int deviceFoundSteps(int enable);
  // The package checks (package_admission.cpp): the decision and its notes, and the end of a
  // device check for a package that is refused.
  void admitPackage();
  int refusePackage();

  RunOptions options_;
  RunRecorder recorder_;
  MessageLog log_;
  FirmwarePackage& package_;
  RunView& view_;
  EventLoop& loop_;
  RunHooks hooks_;
  RunHistory history_;

  int entryCount_ = 0;
  trust::Admission admission_;
  bool refusalSaid_ = false;  // the refusal went to the standard error once
  std::unique_ptr<camera> cam_;
  int32_t deviceFound_ = 0;
  FirmwareInfo firmwareInfo_;
  RunFirmware firmware_;
  uint16_t deviceVid_ = 0;
  uint16_t devicePid_ = 0;
  uint16_t deviceBcd_ = 0;
  uint16_t deviceSub_ = 0;
  uint8_t flashType_ = 0;
  uint8_t asicType_ = 0;
  std::atomic<UpdateResult> status_{0};
  std::atomic<int32_t> idle_{1};
  uint16_t retryCount_ = 0;
  std::string resultText_;
  uint32_t workerStarts_ = 0;  // download workers started by this run
  // A retry's device check starts the update as in automatic mode, without changing the
  // autoExecute the worker reads.
  bool retryAutoStart_ = false;
  // The result files of this run could not be written (said on standard error).
  bool resultUnrecorded_ = false;
  bool previousResultForgotten_ = false;
};

}  // namespace app
