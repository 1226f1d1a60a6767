// The core tests' simulated camera: the shared rig (tests/support/camera_rig.h) and images of a
// chip's default form.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "camlib/camera_data.h"
#include "tests/support/camera_rig.h"

namespace cores_test {
using namespace ::camlib;

using CoreRig = testutil::CameraRig;
inline constexpr int kFlashType = testutil::CameraRig::kDefaultFlashType;  // 256 KB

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
  return testutil::builtImage(r);
}

}  // namespace cores_test
