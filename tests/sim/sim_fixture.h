// A simulated system for the library's discovery tests: the shared camera rig, the library's log
// lines as the host's callback receives them, no settings file, and firmware images for any
// generation.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/paths.h"
#include "camlib/camera.h"
#include "tests/support/callback_capture.h"
#include "tests/support/camera_rig.h"

namespace simtest {
using namespace ::camlib;

// Generations whose firmware keeps no strings.
inline bool keepsStrings(int chipCode) {
  return chipCode != 106 && chipCode != 109 && chipCode != 114;
}

// A bootable firmware for the generation with the given identity (and product string where the
// generation keeps strings).
inline std::vector<uint8_t> firmware(int chipCode, uint16_t pid = 0x2C01,
                                     const std::string& product = "Sim Cam") {
  imagegen::ImageRequest request;
  request.chipCode = chipCode;
  request.pid = pid;
  if (keepsStrings(chipCode)) {
    request.manufacturer = "Tarnwick Labs";
    request.product = product;
    request.serial = "SN0001";
  }
  return testutil::builtImage(request);
}

class SimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base::setModuleDirectory(base::tempDirectory() + "/no_such_dir_" + base::newGuidString());
    callbackLines_.listenToCamera();
    freshRig();
  }
  void TearDown() override {
    rig_.reset();
    base::setModuleDirectory("");
  }

  // Callback lines equal to `line` (tag included, e.g. "[ERR] Device not found.\r\n").
  int count(const std::string& line) const { return callbackLines_.count(line); }
  // Callback lines containing `text`.
  int countContaining(const std::string& text) const {
    return callbackLines_.countContaining(text);
  }
  void clearLines() { callbackLines_.clear(); }

  // Adds a camera and fails the test when the bench refuses it.
  int add(const devsim::CameraConfig& config) { return rig().addCamera(config); }
  static devsim::CameraConfig config(int chipCode, char variant, std::vector<uint8_t> flash,
                                     const std::string& hub = "usb1", int port = 0) {
    devsim::CameraConfig c;
    c.chipCode = chipCode;
    c.variant = variant;
    c.hub = hub;
    c.port = port;
    c.flash.flashType = testutil::CameraRig::kDefaultFlashType;
    c.flash.initialContent = std::move(flash);
    return c;
  }

  // The rig installs the process clock and backend, so there is one at a time: a fresh rig
  // replaces the current one.
  void freshRig() {
    rig_.reset();
    rig_ = std::make_unique<testutil::CameraRig>();
  }
  testutil::CameraRig& rig() { return *rig_; }

 private:
  testutil::CallbackLines callbackLines_;
  std::unique_ptr<testutil::CameraRig> rig_;
};

}  // namespace simtest
