// The platform the tool works on: with TARNWICK_SIM=<bench file> the simulated USB tree of that
// bench (the cameras and their flash as the file describes them; waits on the real clock, so a
// run takes the time it would take), otherwise the Linux backend. TARNWICK_TRACE=<file> records
// the platform's answers, TARNWICK_REPLAY=<file> answers from a recording instead
// (camlib/host/trace/trace_session.h).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "camlib/host/backend.h"

namespace devsim {
class Bench;
}
namespace camlib::simhost {
class SimBackend;
}
namespace camlib::host {
class TraceSession;
}

namespace app {
using namespace ::camlib;

inline constexpr char kSimulationVariable[] = "TARNWICK_SIM";

class Platform {
 public:
  friend std::unique_ptr<Platform> choosePlatform(std::string* error, const char* program);
  // Loads the bench and installs its backend for the process; nullptr with the reason in
  // *error when the bench file cannot be used.
  static std::unique_ptr<Platform> simulated(const std::string& benchFile, std::string* error);
  // Makes the Linux backend the process's platform.
  static std::unique_ptr<Platform> onLinux();

  ~Platform();
  Platform(const Platform&) = delete;
  Platform& operator=(const Platform&) = delete;

  bool isSimulated() const { return bench_ != nullptr; }
  devsim::Bench* bench() { return bench_.get(); }

 private:
  Platform() = default;

  std::unique_ptr<devsim::Bench> bench_;
  std::unique_ptr<simhost::SimBackend> backend_;
  std::optional<host::ScopedBackend> scoped_;
  std::unique_ptr<host::TraceSession> trace_;
};

// The platform chosen by the environment, recorded or replaced by a replay as the trace variables
// say: nullptr with *error (naming the variable) when TARNWICK_SIM names a bench file that cannot
// be used or a trace file cannot be written or read. `program` names the program in a trace.
// A station's camera run writes its trace under a name of its own (the trace file with its run
// folder's name inserted: "trace.1-3_2.jsonl").
std::unique_ptr<Platform> choosePlatform(std::string* error, const char* program = "tarnwick");

}  // namespace app
