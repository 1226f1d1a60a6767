#include "app/sim_mode.h"

#include <cstdlib>
#include <string_view>

#include "camlib/host/linux/linux_backend.h"
#include "camlib/host/sim/sim_backend.h"
#include "devsim/bench.h"
#include "devsim/bench_file.h"

using namespace camlib;

namespace app {

std::optional<SimClock> simulationClock(const char* value) {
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
    platform->clock_ = std::make_unique<base::VirtualClock>(base::RealClock().wallUs());
    platform->scopedClock_.emplace(*platform->clock_);
  }
  platform->bench_ = devsim::loadBenchFile(benchFile, error);
  if (!platform->bench_) return nullptr;
  platform->backend_ = std::make_unique<simhost::SimBackend>(*platform->bench_);
  platform->scoped_.emplace(*platform->backend_);
  return platform;
}

std::unique_ptr<Platform> Platform::onLinux() {
  host::installLinuxBackend();
  return std::unique_ptr<Platform>(new Platform());
}

Platform::~Platform() {
  // The backend goes before the bench it shows, the clock after both.
  scoped_.reset();
  backend_.reset();
  bench_.reset();
  scopedClock_.reset();
}

std::unique_ptr<Platform> choosePlatform(std::string* error) {
  const char* benchFile = std::getenv(kSimulationVariable);
  if (benchFile != nullptr && *benchFile != '\0') {
    const char* clockName = std::getenv(kSimulationClockVariable);
    const std::optional<SimClock> clock = simulationClock(clockName);
    if (!clock) {
      *error = std::string(kSimulationClockVariable) + " is \"" + clockName +
               "\"; it takes \"virtual\" or \"real\"";
      return nullptr;
    }
    return Platform::simulated(benchFile, error, *clock);
  }
  return Platform::onLinux();
}

}  // namespace app
