// The run's entries in the update history (history/): the camera the device check found, and
// one row per download attempt, opened before the library writes and closed with the result.
// When the last attempt on the found camera never ended, the run says so once: on standard
// error and through the run's log (the one line a run adds about the history). A history that
// cannot be used never changes the run: its problems go to standard error and the debugger
// output only.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/result.h"
#include "app/run_recorder.h"
#include "camlib/camera.h"
#include "history/history_db.h"

namespace app {

class RunHistory {
 public:
  // An empty path keeps no history.
  RunHistory(std::string path, std::string tool);
  ~RunHistory();

  // The camera the device check found (identity before the update). Returns the notice to show
  // when the camera's last attempt was interrupted (once per camera and run).
  std::optional<std::string> cameraFound(const FoundCamera& camera, uint16_t vid, uint16_t pid);
  // No camera of the package was found at the station position: the notice to show when the
  // position's last attempt was interrupted (once per position and run).
  std::optional<std::string> positionNotFound(const std::string& position);
  // An attempt on the found camera starts: versions as "0102", the image written.
  void attemptStarts(const std::string& chip, uint16_t oldBcd, uint16_t newBcd,
                     const uint8_t* image, uint32_t length);
  // The attempt ended with the result.
  void attemptEnds(UpdateResult result);

 private:
  history::HistoryDb* database();  // with mutex_ held; opened on first use

  std::mutex mutex_;
  std::string path_;
  std::string tool_;
  std::unique_ptr<history::HistoryDb> db_;
  bool opened_ = false;
  history::Attempt camera_;  // camera, serial, position and platform of the found camera
  std::string noticedPosition_;
  std::optional<int64_t> openRow_;
};

// The notice for an interrupted attempt: when it started, on which camera, and its backup.
std::string interruptedNotice(const history::Entry& entry);

// The chip the library identified on opening ("112s"), else the code the run read ("" for 0).
std::string identifiedChip(const ::camlib::camera* cam, uint8_t codeRead);

// This process's platform key in the history: "" on real cameras, "sim:<bench file>" (its full
// path) in simulation mode.
std::string historyPlatform();

}  // namespace app
