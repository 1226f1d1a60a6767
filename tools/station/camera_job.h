// One camera's update: a tarnwick process of its own, in a process group of its own, started
// for the camera's position with the camera's run folder. Its standard output and error come
// through a pipe: "progress N" and "log TEXT" lines update what the station shows, and every
// byte is kept in the folder's "console.txt". A run that outlives its timeout is killed with
// its whole process group.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/station_child.h"

namespace station {

struct JobSpec {
  std::string tool;
  std::vector<std::string> toolArgs;
  app::CameraPosition position;
  std::string runDir;  // absolute, exists
  std::string backup;  // the backup taken before the update (the history's row names it); "" none
  std::chrono::milliseconds timeout{0};
};

class CameraJob {
 public:
  using Clock = std::chrono::steady_clock;

  enum class End { kRunning, kExited, kSignalled, kTimedOut };

  // Starts the process; nullptr with *error when it cannot be started.
  static std::unique_ptr<CameraJob> start(const JobSpec& spec, std::string* error);
  ~CameraJob();
  CameraJob(const CameraJob&) = delete;
  CameraJob& operator=(const CameraJob&) = delete;

  const JobSpec& spec() const { return spec_; }
  // The pipe to poll for input; -1 once it is closed.
  int fd() const { return fd_; }
  // Reads what the pipe holds without blocking.
  void readOutput();
  // Collects the process when it has ended and stops it at its timeout. True once it ended.
  bool check(Clock::time_point now);

  End end() const { return end_; }
  int exitCode() const { return exitCode_; }
  int signal() const { return signal_; }
  int progress() const { return progress_; }
  const std::string& lastLog() const { return lastLog_; }
  double elapsedS(Clock::time_point now) const;
  double durationS() const { return durationS_; }

 private:
  explicit CameraJob(JobSpec spec) : spec_(std::move(spec)) {}
  void takeLine(std::string_view line);
  void closePipe();

  JobSpec spec_;
  pid_t pid_ = -1;
  int fd_ = -1;
  int console_ = -1;
  Clock::time_point started_;
  std::string pending_;
  End end_ = End::kRunning;
  int exitCode_ = -1;
  int signal_ = 0;
  int progress_ = 0;
  std::string lastLog_;
  double durationS_ = 0;
};

}  // namespace station
