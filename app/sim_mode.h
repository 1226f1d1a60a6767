// The platform the tool works on: with TARNWICK_SIM=<bench file> the simulated USB tree of that
// bench (the cameras and their flash as the file describes them; waits on the real clock, so a
// run takes the time it would take, or with TARNWICK_SIM_CLOCK=virtual on a virtual clock, so
// that every wait passes at once), otherwise the Linux backend. TARNWICK_TRACE=<file> records
// the platform's answers, TARNWICK_REPLAY=<file> answers from a recording instead
// (camlib/host/trace/trace_session.h).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/clock.h"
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
// "virtual": the simulation runs on a virtual clock; "real" (or unset): on the real clock.
inline constexpr char kSimulationClockVariable[] = "TARNWICK_SIM_CLOCK";

enum class SimClock { kReal, kVirtual };

// The clock a value of TARNWICK_SIM_CLOCK asks for (null or "" is the real clock); nullopt for
// a value that names neither.
std::optional<SimClock> simulationClock(const char* value);

class Platform {
 public:
  friend std::unique_ptr<Platform> choosePlatform(std::string* error, const char* program);
  // Installs the clock (a virtual one, whose wall time starts at the real time, for
  // SimClock::kVirtual), loads the bench and installs its backend for the process; nullptr with
  // the reason in *error when the bench file cannot be used.
  static std::unique_ptr<Platform> simulated(const std::string& benchFile, std::string* error,
                                             SimClock clock = SimClock::kReal);
  // Makes the Linux backend the process's platform.
  static std::unique_ptr<Platform> onLinux();

  ~Platform();
  Platform(const Platform&) = delete;
  Platform& operator=(const Platform&) = delete;

  bool isSimulated() const { return bench_ != nullptr; }
  devsim::Bench* bench() { return bench_.get(); }

 private:
  Platform() = default;

  // Declared first: the clock outlives the bench and the backend that read it.
  std::unique_ptr<base::VirtualClock> clock_;
  std::optional<base::ScopedClock> scopedClock_;
  std::unique_ptr<devsim::Bench> bench_;
  std::unique_ptr<simhost::SimBackend> backend_;
  std::optional<host::ScopedBackend> scoped_;
  std::unique_ptr<host::TraceSession> trace_;
};

// The platform chosen by the environment, recorded or replaced by a replay as the trace variables
// say: nullptr with *error (naming the variable) when TARNWICK_SIM names a bench file that cannot
// be used, TARNWICK_SIM_CLOCK names no clock or a trace file cannot be written or read. Without
// TARNWICK_SIM the clock variable is ignored: real cameras always get their real waits.
// `program` names the program in a trace. A station's camera run writes its trace under a name of
// its own (the trace file with its run folder's name inserted: "trace.1-3_2.jsonl").
std::unique_ptr<Platform> choosePlatform(std::string* error, const char* program = "tarnwick");

}  // namespace app
