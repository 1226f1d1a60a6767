/*
 * Picks the process's platform from environment variables: a replay, a simulated bench, or the
 * Linux backend, optionally wrapped in a trace session. A Platform owns what it installs for the
 * simulation: a virtual clock and its scope, the bench, the simulated backend and its scope, and
 * the trace. Its destructor tears these down in a fixed order. choosePlatform is the entry point,
 * and it reports failure as nullptr with the reason in *error.
 */
#include "app/sim_mode.h"

#include <cstdlib>
#include <string_view>

#include "app/station_child.h"
#include "camlib/host/linux/linux_backend.h"
#include "camlib/host/trace/trace_session.h"
#include "camlib/host/sim/sim_backend.h"
#include "devsim/bench.h"
#include "devsim/bench_file.h"
#include "tarnwick_version.h"

using namespace camlib;

namespace app {

std::optional<SimClock> simulationClock(const char* value) {
  // Null, empty and "real" all choose the real clock.
  if (value == nullptr || *value == '\0' || std::string_view(value) == "real") {
    return SimClock::kReal;
  }
  if (std::string_view(value) == "virtual") return SimClock::kVirtual;
  return std::nullopt;
}

std::unique_ptr<Platform> Platform::simulated(const std::string& benchFile, std::string* error,
                                              SimClock clock) {
  std::unique_ptr<Platform> platform(new Platform());
  if (clock == SimClock::kVirtual) {
    // The virtual clock starts at the current real wall time.
    platform->clock_ = std::make_unique<base::VirtualClock>(base::RealClock().wallUs());
    platform->scopedClock_.emplace(*platform->clock_);
  }
  platform->bench_ = devsim::loadBenchFile(benchFile, error);
  // On failure loadBenchFile has filled *error, and the partly built Platform is destroyed with
  // its clock scope.
  if (!platform->bench_) return nullptr;
  platform->backend_ = std::make_unique<simhost::SimBackend>(*platform->bench_);
  platform->scoped_.emplace(*platform->backend_);
  return platform;
}

std::unique_ptr<Platform> Platform::onLinux() {
  // The returned Platform owns no clock, bench or backend.
  host::installLinuxBackend();
  return std::unique_ptr<Platform>(new Platform());
}

Platform::~Platform() {
  // The trace above the backend goes first; the backend before the bench it shows, the clock
  // after both.
  trace_.reset();
  // The backend's scope is released before the backend itself is destroyed.
  scoped_.reset();
  backend_.reset();
  bench_.reset();
  scopedClock_.reset();
}

namespace {

// A station's camera run: its run folder's name ("1-3_2", "1-3_2-2"), else "".
std::string stationCameraTag() {
  const char* runDir = std::getenv(kStationRunDirVariable);
  if (runDir == nullptr) return "";
  std::string dir = runDir;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  const size_t slash = dir.rfind('/');
  return slash == std::string::npos ? dir : dir.substr(slash + 1);
}

}  // namespace

std::unique_ptr<Platform> choosePlatform(std::string* error, const char* program) {
  const host::TraceSettings trace = host::traceSettingsFromEnvironment(stationCameraTag());
  std::unique_ptr<Platform> platform;
  const char* benchFile = std::getenv(kSimulationVariable);
  if (!trace.replayFile.empty()) {
    // A replay takes precedence over TARNWICK_SIM, and the platform holds no bench or backend.
    platform.reset(new Platform());  // the recording answers; no camera is asked
  } else if (benchFile != nullptr && *benchFile != '\0') {
    const char* clockName = std::getenv(kSimulationClockVariable);
    const std::optional<SimClock> clock = simulationClock(clockName);
    if (!clock) {
      *error = std::string(kSimulationClockVariable) + " is \"" + clockName +
               "\"; it takes \"virtual\" or \"real\"";
      return nullptr;
    }
    platform = Platform::simulated(benchFile, error, *clock);
    if (!platform) {
      // The variable's name is put in front of the bench loader's reason.
      if (error) *error = std::string(kSimulationVariable) + ": " + *error;
      return nullptr;
    }
  } else {
    platform = Platform::onLinux();
  }
  // With no trace or replay asked for, the platform is returned untraced.
  if (!trace.any()) return platform;
  host::TraceHeader header;
  header.program = program;
  header.version = tarnwick::kVersion;
  // A replay platform has no bench, so its header says "linux".
  header.backend = platform->isSimulated() ? "sim" : "linux";
  std::string why;
  // The session wraps whichever backend is installed at this point.
  platform->trace_ = host::TraceSession::start(trace, &host::backend(), header, &why);
  if (!platform->trace_) {
    if (error) {
      *error = std::string(trace.replayFile.empty() ? host::kTraceVariable : host::kReplayVariable) +
               ": " + why;
    }
    return nullptr;
  }
  return platform;
}

}  // namespace app
