#include "app/sim_mode.h"

#include <cstdlib>

#include "app/station_child.h"
#include "camlib/host/linux/linux_backend.h"
#include "camlib/host/trace/trace_session.h"
#include "camlib/host/sim/sim_backend.h"
#include "devsim/bench.h"
#include "devsim/bench_file.h"
#include "tarnwick_version.h"

using namespace camlib;

namespace app {

std::unique_ptr<Platform> Platform::simulated(const std::string& benchFile, std::string* error) {
  std::unique_ptr<devsim::Bench> bench = devsim::loadBenchFile(benchFile, error);
  if (!bench) return nullptr;
  std::unique_ptr<Platform> platform(new Platform());
  platform->bench_ = std::move(bench);
  platform->backend_ = std::make_unique<simhost::SimBackend>(*platform->bench_);
  platform->scoped_.emplace(*platform->backend_);
  return platform;
}

std::unique_ptr<Platform> Platform::onLinux() {
  host::installLinuxBackend();
  return std::unique_ptr<Platform>(new Platform());
}

Platform::~Platform() {
  // The backend goes before the bench it shows; the trace above it first.
  trace_.reset();
  scoped_.reset();
  backend_.reset();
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
    platform.reset(new Platform());  // the recording answers; no camera is asked
  } else if (benchFile != nullptr && *benchFile != '\0') {
    platform = Platform::simulated(benchFile, error);
    if (!platform) {
      if (error) *error = std::string(kSimulationVariable) + ": " + *error;
      return nullptr;
    }
  } else {
    platform = Platform::onLinux();
  }
  if (!trace.any()) return platform;
  host::TraceHeader header;
  header.program = program;
  header.version = tarnwick::kVersion;
  header.backend = platform->isSimulated() ? "sim" : "linux";
  std::string why;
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
