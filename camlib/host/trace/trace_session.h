// Recording and replaying for a whole program, from its environment:
//   TARNWICK_TRACE=FILE          record every request at the OS seam into FILE (JSON lines)
//   TARNWICK_TRACE_SERIALS=1     keep serial numbers in the trace (left out by default)
//   TARNWICK_REPLAY=FILE         answer from FILE instead of the platform, on a virtual clock
// Both may be given: the replay is then recorded again (what a replay asked, for comparison).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/clock.h"
#include "camlib/host/backend.h"
#include "camlib/host/trace/recording_backend.h"
#include "camlib/host/trace/replay_backend.h"

namespace camlib {

namespace host {

inline constexpr char kTraceVariable[] = "TARNWICK_TRACE";
inline constexpr char kTraceSerialsVariable[] = "TARNWICK_TRACE_SERIALS";
inline constexpr char kReplayVariable[] = "TARNWICK_REPLAY";

struct TraceSettings {
  std::string traceFile;   // "" records nothing
  std::string replayFile;  // "" replays nothing
  bool keepSerials = false;
  bool any() const { return !traceFile.empty() || !replayFile.empty(); }
};

// The settings of the environment. `cameraTag`, when not empty, goes into the trace file's name
// (see traceFileForCamera): a program that serves one camera of many writes a file of its own.
TraceSettings traceSettingsFromEnvironment(const std::string& cameraTag = "");

// "run.jsonl" with "1-3_2" gives "run.1-3_2.jsonl"; without an extension the tag is appended
// ("run" gives "run.1-3_2"). An empty tag leaves the name.
std::string traceFileForCamera(const std::string& file, const std::string& cameraTag);

// The kernel release (uname), "" when unknown.
std::string kernelRelease();

class TraceSession {
 public:
  // Starts recording and/or replaying and installs the resulting backend (and, when replaying,
  // a virtual clock) for the process until the session ends. `platform` is what is recorded
  // when not replaying (it may be null when replaying). nullptr with *error when a file cannot
  // be used.
  static std::unique_ptr<TraceSession> start(const TraceSettings& settings, Backend* platform,
                                             TraceHeader header, std::string* error);
  ~TraceSession();
  TraceSession(const TraceSession&) = delete;
  TraceSession& operator=(const TraceSession&) = delete;

  Backend& backend();
  bool replaying() const { return replay_ != nullptr; }
  ReplayBackend* replay() { return replay_.get(); }
  RecordingBackend* recording() { return recording_.get(); }

 private:
  TraceSession() = default;
  std::unique_ptr<ReplayBackend> replay_;
  std::unique_ptr<RecordingBackend> recording_;
  std::unique_ptr<base::VirtualClock> clock_;
  std::optional<base::ScopedClock> scopedClock_;
  std::optional<ScopedBackend> scopedBackend_;
};

}  // namespace host

}  // namespace camlib
