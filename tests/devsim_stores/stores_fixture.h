// A bench with real flash sides and boot code on the virtual clock, and the host's raw requests
// on the vendor unit: enough to drive chip code 114's stores and chip code 110's extended mode
// the way a host does.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "base/clock.h"
#include "devsim/bench.h"
#include "tests/support/images.h"
#include "tools/imagegen/image_builder.h"

namespace devsim::stores_test {

class StoresTest : public ::testing::Test {
 protected:
  int add(CameraConfig config) {
    if (config.flash.flashType == 0) config.flash.flashType = 44;
    config.flash.chipCode = config.chipCode;
    std::string error;
    int index = bench_.addCamera(config, &error);
    EXPECT_GE(index, 0) << error;
    return index;
  }
  uint64_t dev(int camera) { return bench_.deviceIdOf(camera).value_or(0); }
  int32_t get(int camera, uint8_t sel, std::span<uint8_t> data) {
    return bench_.uvcRequest(dev(camera), 4, sel, UvcQuery::kGetCur, data);
  }
  int32_t set(int camera, uint8_t sel, std::vector<uint8_t> data) {
    return bench_.uvcRequest(dev(camera), 4, sel, UvcQuery::kSetCur, data);
  }
  uint8_t reg(int camera, uint16_t address) {
    uint8_t v = 0;
    EXPECT_EQ(set(camera, 2, {uint8_t(address), uint8_t(address >> 8)}), 0);
    EXPECT_EQ(get(camera, 3, std::span<uint8_t>(&v, 1)), 0);
    return v;
  }
  void writeRegs(int camera, std::vector<std::pair<uint16_t, uint8_t>> writes) {
    for (auto [a, v] : writes) {
      ASSERT_EQ(set(camera, 2, {uint8_t(a), uint8_t(a >> 8)}), 0);
      ASSERT_EQ(set(camera, 3, {v}), 0) << std::hex << a;
    }
  }
  static std::vector<uint8_t> image(int chip, const char* form, uint16_t pid, uint32_t size = 0) {
    imagegen::ImageRequest r;
    r.chipCode = chip;
    r.form = form;
    r.pid = pid;
    if (size) r.size = size;
    return testutil::builtImage(r);
  }

  base::VirtualClock clock_;
  base::ScopedClock scoped_{clock_};
  Bench bench_;
};

}  // namespace devsim::stores_test
