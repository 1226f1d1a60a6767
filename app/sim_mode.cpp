#include "app/sim_mode.h"

#include <cstdlib>

#include "camlib/host/linux/linux_backend.h"
#include "camlib/host/sim/sim_backend.h"
#include "devsim/bench.h"
#include "devsim/bench_file.h"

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
  // The backend goes before the bench it shows.
  scoped_.reset();
  backend_.reset();
}

std::unique_ptr<Platform> choosePlatform(std::string* error) {
  const char* benchFile = std::getenv(kSimulationVariable);
  if (benchFile != nullptr && *benchFile != '\0') return Platform::simulated(benchFile, error);
  return Platform::onLinux();
}

}  // namespace app
