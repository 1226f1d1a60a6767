// The download worker: one attempt per worker, the mapping of the library's answer to a result,
// and the retry decision.
#include "app/download_call.h"
#include "app/run_log_sites.h"
#include "app/update_run.h"
#include "base/clock.h"
#include "base/strings.h"
#include "camlib/chips/registers.h"

using namespace camlib;

namespace app {

namespace {

// The two 113 cameras that need register 0x04AA set before a download.
struct PrepareIdentity {
  uint16_t vid;
  uint16_t pid;
  uint16_t bcd;
  uint16_t sub;
};
constexpr PrepareIdentity kPrepareIdentities[] = {
    {0x04F2, 0xB6C8, 0x0003, 0x3091},
    {0x0408, 0x5349, 0x0003, 0x3101},
};

// Appends to the result text, which holds at most 260 characters (the last one its end).
void appendResult(std::string& text, std::string_view more) {
  const size_t room = kResultTextMax - 1 > text.size() ? kResultTextMax - 1 - text.size() : 0;
  text.append(more.substr(0, room));
}

}  // namespace

void UpdateRun::startWorker() {
  ++workerStarts_;
  // A finish still pending from a check that found no camera (the camera arrived while the run
  // waited for it, and this update is the arrival's) would end the process in the middle of the
  // download: the run's own end (timer 999) arms the finish again.
  loop_.killTimer(timer::kFinish);
  idle_ = 0;
  loop_.startWorker([this] { DownloadWorker(); });
}

void UpdateRun::DownloadWorker() {
  view_.setProgressPosition(0);
  view_.setPercentDisplay(true);
  view_.setProgressText("");
  view_.setTextColourOverBackground(colour::kBlack);
  view_.setTextColourOverBar(colour::kBlack);
  view_.setBarColour(colour::kDownloadYellow);
  idle_ = 0;
  loop_.killTimer(timer::kWatch);
  loop_.setTimer(timer::kWatch, timer::kWatchMs);

  resultText_.clear();
  AddLog("Start download progress.\r\n", site::kStartDownload);
  status_ = DownloadOnce(resultText_);
  AddLog(resultText_, site::kResultText);

  if (options_.retryOnFailure == 1 && status_ != result::kSuccess) {
    if (retryCount_ < options_.retryTimes) {
      ++retryCount_;
      AddLog(base::format("Download fail, wait 5 seconds and retry...%d/%d\r\n", retryCount_,
                          options_.retryTimes),
             site::kRetryWait);
      // The run stays active until the retry has run.
      loop_.setTimer(timer::kRetry, timer::kRetryMs);
      return;
    }
    AddLog("Download fail, stop retry.\r\n", site::kStopRetry);
  }
  if (options_.autoExecute == 1) {
    loop_.setTimer(timer::kAutoEnd, timer::kAutoEndMs);
  } else {
    idle_ = 1;
  }
  view_.setProgressPosition(100);
}

UpdateResult UpdateRun::DownloadOnce(std::string& resultText) {
  if (!cam_) {
    appendResult(resultText, "No Camera\r\n");
    return result::kDeviceNotFound;
  }
  DownloadOptions downloadOptions = makeDownloadOptions();
  if (flashType_ == 0) {
    appendResult(resultText, "Unknown flash type! \r\n");
    AddLog("[WARNING] Unknown flash type! \r\n", site::kUnknownFlashType);
    flashType_ = kDefaultFlashType;
  }
  if (asicType_ == 113) {
    uint8_t sub[2] = {};
    (void)cam_->GetSubVersion(sub);  // a sub-version that cannot be read counts as 0
    const auto subVersion = static_cast<uint16_t>(sub[0] * 256 + sub[1]);
    for (const PrepareIdentity& id : kPrepareIdentities) {
      if (deviceVid_ == id.vid && devicePid_ == id.pid && deviceBcd_ == id.bcd &&
          subVersion == id.sub)
        (void)cam_->SetASICRegister(reg::kDownloadPrepare, 1);  // a hint; the download decides
    }
  }

  history_.attemptStarts(identifiedChip(cam_.get(), asicType_), deviceBcd_, firmwareInfo_.bcd,
                         firmware_.buffer.data(), firmware_.length);
  const LibStatus answer = callDownload(
      *cam_, firmware_.buffer, firmware_.length, flashType_, options_.eraseSize,
      [this](int position) { view_.setProgressPosition(position); }, downloadOptions);
  UpdateResult outcome = result::kSuccess;
  if (answer == S_OK) {
    AddLog("Reset device\r\n", site::kResetDevice);
    (void)callReset(*cam_);  // the download's answer is the result; the reset only restarts
    base::clock().sleepMs(kAfterDownloadWaitMs);
    appendResult(resultText, "Download Success\r\n");
  } else {
    AddLog("Skip reset device\r\n", site::kSkipReset);
    base::clock().sleepMs(kAfterDownloadWaitMs);
    appendResult(resultText, "Download Failed\r\n");
    if (answer == kDowngradeRefused) {
      appendResult(resultText, "Cannot downgrade firmware\r\n");
      outcome = result::kCannotDowngrade;
    } else if (answer == ERROR_INVALID_DATA) {
      appendResult(resultText, "Invalid firmware!\r\n");
      outcome = result::kInvalidBinary;
    } else {
      outcome = result::kDownloadFail;
    }
  }
  history_.attemptEnds(outcome);
  AddLog("Download progress finished\r\n", site::kDownloadFinished);
  return outcome;
}

}  // namespace app
