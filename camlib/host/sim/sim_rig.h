// A ready simulated system for tests: the virtual clock, a bench with one host controller, and the
// simulator binding installed as the library's backend, all for the life of the rig. Cameras are
// added in one line from a chip code, a variant and a flash content.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "camlib/host/backend.h"
#include "camlib/host/sim/sim_backend.h"
#include "devsim/bench.h"

namespace camlib {

namespace simhost {

class SimRig {
 public:
  // A 256 KB part of the common command set.
  static constexpr int kDefaultFlashType = 44;

  // The bench's cameras get their flash sides from `flashFactory` (a worn part, a fake...).
  explicit SimRig(devsim::FlashFactory flashFactory = devsim::makeFlashSide);
  SimRig(const SimRig&) = delete;
  SimRig& operator=(const SimRig&) = delete;

  // A camera of the chip code and variant (0: the generation's first) with this flash content
  // (empty: blank, so the chip stays in its boot ROM), on the lowest free port of bus 1's root
  // hub. Returns the camera's index, or -1 with the reason in *error.
  int addCamera(int chipCode, char variant = 0, std::vector<uint8_t> flash = {},
                int flashType = kDefaultFlashType, std::string* error = nullptr);
  // A camera of any configuration (hub, port, unit GUID, faults...).
  int addCamera(const devsim::CameraConfig& config, std::string* error = nullptr);

  // The camera's USB facts while it is on the bus.
  std::optional<devsim::DeviceFacts> facts(int index);

  base::VirtualClock& clock() { return clock_; }
  devsim::Bench& bench() { return bench_; }
  SimBackend& backend() { return backend_; }

 private:
  base::VirtualClock clock_;
  base::ScopedClock scopedClock_{clock_};
  devsim::Bench bench_;
  SimBackend backend_{bench_};
  host::ScopedBackend scopedBackend_{backend_};
};

}  // namespace simhost

}  // namespace camlib
