// Simulated cameras opened through the library: the simulated system of camlib::simhost::SimRig
// (virtual clock, a bench with one host controller, the simulator installed as the library's
// backend) and one `camera` object of the library. Cameras are added by chip code and flash
// content, or by a full configuration; failures to add or open are test failures with the reason.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "camlib/camera.h"
#include "camlib/host/sim/sim_rig.h"
#include "devsim/bench.h"
#include "tests/support/images.h"

namespace testutil {

class CameraRig {
 public:
  // A 256 KB part of the common command set.
  static constexpr int kDefaultFlashType = camlib::simhost::SimRig::kDefaultFlashType;

  explicit CameraRig(devsim::FlashFactory flashFactory = devsim::makeFlashSide);
  CameraRig(const CameraRig&) = delete;
  CameraRig& operator=(const CameraRig&) = delete;

  // Adds a camera; its flash is of kDefaultFlashType unless the configuration names a part, and
  // belongs to the camera's chip unless told otherwise. The camera's index, or -1 (a test failure).
  int addCamera(devsim::CameraConfig config);
  // A camera of the chip code and variant (0: the generation's first) whose flash holds `flash`
  // (empty: blank, so the chip stays in its boot ROM).
  int addCamera(int chipCode, std::vector<uint8_t> flash = {}, char variant = 0,
                int flashType = kDefaultFlashType);

  // Opens the camera at `index` through `cam` by its USB identity and makes it the current
  // camera; ERROR_NO_MORE_DEVICES when it is not on the bus.
  camlib::LibStatus open(int index);
  // Adds a camera and opens it; false (with a test failure) when either step fails.
  bool addAndOpen(devsim::CameraConfig config);
  bool addAndOpen(int chipCode, std::vector<uint8_t> flash = {}, char variant = 0);
  // Opens the current camera again (after a restart); false with a test failure.
  bool reopen();

  // The current camera's device side and flash content.
  devsim::Camera& device() { return bench().camera(index); }
  std::span<const uint8_t> flash() { return device().controller().flash().contents(); }
  // The first `length` bytes of a camera's flash (fewer when the flash is smaller).
  std::vector<uint8_t> flashHead(int cameraIndex, size_t length);
  // The register writes a camera received, in order.
  std::vector<devsim::RegisterAccess> registerWrites(int cameraIndex);
  // Lets the clock run so that a restarting camera comes back.
  void settle(int64_t ms = 3000) { clock().passUs(ms * 1000); }

  std::optional<devsim::DeviceFacts> facts(int cameraIndex) { return sim_.facts(cameraIndex); }
  base::VirtualClock& clock() { return sim_.clock(); }
  devsim::Bench& bench() { return sim_.bench(); }
  camlib::simhost::SimBackend& backend() { return sim_.backend(); }

 private:
  camlib::simhost::SimRig sim_;

 public:
  camlib::camera cam;  // closed before the system goes away
  int index = -1;      // the current camera
};

}  // namespace testutil
