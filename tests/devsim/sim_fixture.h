// A bench on the virtual clock with fake flash sides, and the host's raw requests on it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "base/clock.h"
#include "devsim/bench.h"
#include "tests/devsim/fake_flash.h"

namespace devsim::testing {

// Holds a virtual clock installed as the current clock for the test's lifetime, and a bench whose
// flash factory makes a FakeFlash per camera. Members are built in declaration order, so flashes_
// exists before bench_ can call the factory. bench_ is destroyed first, before the states its
// FakeFlash objects point into.
class SimTest : public ::testing::Test {
 protected:
  SimTest()
      : bench_(
            [this](const FlashConfig& config, std::string*) {
              auto state = std::make_unique<FakeFlashState>();
              // The initial content is clipped to the size of the fake part; bytes beyond it are
              // dropped.
              for (size_t i = 0; i < config.initialContent.size() && i < state->content.size();
                   ++i) {
                state->content[i] = config.initialContent[i];
              }
              auto flash = std::make_unique<FakeFlash>(state.get());
              // flash(camera) looks states up by camera index, so this list only lines up with
              // cameras if the factory runs once per added camera, in order.
              flashes_.push_back(std::move(state));
              return flash;
            },
            fakeBootCheck) {}

  // A camera of the given chip; with firmware, its flash holds a bootable image of that identity.
  int addCamera(CameraConfig config, std::optional<std::array<uint16_t, 3>> firmware = {}) {
    if (firmware) {
      // An 8-byte image from writeFakeFirmware replaces any initialContent the caller set.
      std::vector<uint8_t> flash(8);
      writeFakeFirmware(flash, (*firmware)[0], (*firmware)[1], (*firmware)[2]);
      config.flash.initialContent = flash;
    }
    std::string error;
    int index = bench_.addCamera(config, &error);
    // A failed add records the error as a test failure and still returns the negative index.
    EXPECT_GE(index, 0) << error;
    return index;
  }
  int addCamera(int chip, char variant = 0) {
    CameraConfig c;
    c.chipCode = chip;
    c.variant = variant;
    return addCamera(c);
  }
  FakeFlashState& flash(int camera) { return *flashes_.at(camera); }
  uint64_t id(int camera) {
    auto id = bench_.deviceIdOf(camera);
    EXPECT_TRUE(id.has_value());
    // A missing device fails the expectation and yields id 0, which later requests then use.
    return id.value_or(0);
  }
  DeviceFacts facts(int camera) {
    auto f = bench_.device(id(camera));
    EXPECT_TRUE(f.has_value());
    return f.value_or(DeviceFacts{});
  }

  // Raw requests on the vendor unit (unit 4 unless the camera was configured otherwise).
  int32_t get(uint64_t dev, uint8_t sel, std::span<uint8_t> data, uint8_t unit = 4) {
    return bench_.uvcRequest(dev, unit, sel, UvcQuery::kGetCur, data);
  }
  int32_t set(uint64_t dev, uint8_t sel, std::vector<uint8_t> data, uint8_t unit = 4) {
    return bench_.uvcRequest(dev, unit, sel, UvcQuery::kSetCur, data);
  }
  int32_t getLen(uint64_t dev, uint8_t sel, uint16_t* len, uint8_t unit = 4) {
    uint8_t b[2] = {};
    int32_t st = bench_.uvcRequest(dev, unit, sel, UvcQuery::kGetLen, b);
    *len = static_cast<uint16_t>(b[0] | b[1] << 8);
    return st;
  }
  int32_t readReg(uint64_t dev, uint16_t address, uint8_t* value) {
    // The address goes to control 2 low byte first, and the value then moves through control 3.
    int32_t st = set(dev, 2, {static_cast<uint8_t>(address), static_cast<uint8_t>(address >> 8)});
    if (st != 0) return st;
    return get(dev, 3, std::span<uint8_t>(value, 1));
  }
  uint8_t reg(uint64_t dev, uint16_t address) {
    uint8_t v = 0;
    EXPECT_EQ(readReg(dev, address, &v), 0) << std::hex << address;
    return v;
  }
  int32_t writeReg(uint64_t dev, uint16_t address, uint8_t value) {
    int32_t st = set(dev, 2, {static_cast<uint8_t>(address), static_cast<uint8_t>(address >> 8)});
    if (st != 0) return st;
    return set(dev, 3, {value});
  }
  void writeRegs(uint64_t dev, std::vector<std::pair<uint16_t, uint8_t>> writes) {
    // A failing ASSERT here returns from writeRegs only; the calling test goes on.
    for (auto [a, v] : writes) ASSERT_EQ(writeReg(dev, a, v), 0) << std::hex << a;
  }

  base::VirtualClock clock_;
  base::ScopedClock scoped_{clock_};
  std::vector<std::unique_ptr<FakeFlashState>> flashes_;
  Bench bench_;
};

}  // namespace devsim::testing
