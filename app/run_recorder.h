// What a run's report needs to know about its course: when each stage began and ended, how many
// download attempts ran, and the last messages of the log. It listens to the run's messages
// (every AddLog passes through it) and tells the stages apart by their message sites, so the
// run's own code needs no timing calls.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "camlib/camera.h"

namespace app {
using namespace ::camlib;

// A stage of the run and its times in seconds since the run began (end absent while it runs).
struct StageTime {
  std::string name;
  double startS = 0;
  std::optional<double> endS;
};

// Where the camera the run found sits and what it was, as the run saw it before downloading.
struct FoundCamera {
  DeviceOSInfo os;
  std::string busPath;  // "1-3.2"; empty when the platform does not show it
  std::string hubPath;  // bus path of the hub it hangs on
  uint8_t busPort = 0;  // port on that hub
};

class RunRecorder {
 public:
  static constexpr size_t kTailLines = 20;

  RunRecorder();

  // One message of the run (called from the window thread and from the worker).
  void onMessage(std::string_view text, int tag);
  void noteCamera(const FoundCamera& camera);

  std::vector<StageTime> stages() const;
  int attempts() const;
  std::vector<std::string> tail() const;
  std::optional<FoundCamera> camera() const;
  int64_t startWallUs() const { return startWallUs_; }
  double elapsedS() const;

 private:
  double sinceStartS() const;
  void pushTail(std::string_view line);  // with mutex_ held

  mutable std::mutex mutex_;
  int64_t startUs_;
  int64_t startWallUs_;
  std::vector<StageTime> stages_;
  int attempts_ = 0;
  std::deque<std::string> tail_;
  std::string pendingLine_;
  std::optional<FoundCamera> camera_;
};

}  // namespace app
