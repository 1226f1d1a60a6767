// A simulated camera opened through the library, for the core tests: the rig (virtual clock,
// bench, simulator backend), one camera and the `camera` object that opened it.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "camlib/camera.h"
#include "camlib/camera_data.h"
#include "camlib/host/sim/sim_rig.h"
#include "tools/imagegen/image_builder.h"

namespace cores_test {
using namespace ::camlib;

inline constexpr int kFlashType = simhost::SimRig::kDefaultFlashType;  // 256 KB

class CoreRig {
 public:
  // Adds the camera and opens it; false (with a test failure) when either step fails.
  bool open(devsim::CameraConfig config) {
    if (config.flash.flashType == 0 && !config.flash.customJedecId)
      config.flash.flashType = kFlashType;
    std::string error;
    index = rig.addCamera(config, &error);
    if (index < 0) {
      ADD_FAILURE() << "camera: " << error;
      return false;
    }
    return reopen();
  }
  bool open(int chipCode, std::vector<uint8_t> flash = {}, char variant = 0) {
    devsim::CameraConfig c;
    c.chipCode = chipCode;
    c.variant = variant;
    c.flash.initialContent = std::move(flash);
    return open(c);
  }
  bool reopen() {
    auto facts = rig.facts(index);
    if (!facts) {
      ADD_FAILURE() << "camera not on the bus";
      return false;
    }
    LibStatus s = cam.VeltrixCam_Init_ID(facts->vid, facts->pid);
    EXPECT_EQ(s, S_OK) << "open";
    return s == S_OK;
  }

  devsim::Camera& device() { return rig.bench().camera(index); }
  std::span<const uint8_t> flash() { return device().controller().flash().contents(); }
  // Lets the clock run so that a restarting camera comes back.
  void settle(int64_t ms = 3000) { rig.clock().passUs(ms * 1000); }

  simhost::SimRig rig;
  camera cam;
  int index = -1;
};

// size 0: the form's default size.
inline std::vector<uint8_t> image(int chipCode, uint32_t size, uint32_t seed = 1,
                                  std::optional<uint16_t> subVersion = std::nullopt,
                                  uint16_t pid = imagegen::kDefaultPid) {
  imagegen::ImageRequest r;
  r.chipCode = chipCode;
  if (size) r.size = size;
  r.seed = seed;
  r.subVersion = subVersion;
  r.pid = pid;
  imagegen::BuildResult b = imagegen::buildImage(r);
  EXPECT_TRUE(b.ok()) << b.error;
  return b.image;
}

}  // namespace cores_test
