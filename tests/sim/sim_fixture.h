// A simulated system for the library's discovery tests: the rig, the library's log lines as the
// host's callback receives them, no settings file, and firmware images for any generation.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/paths.h"
#include "camlib/camera.h"
#include "camlib/host/sim/sim_rig.h"
#include "tools/imagegen/image_builder.h"

namespace simtest {
using namespace ::camlib;

inline std::vector<std::string>& callbackLines() {
  static std::vector<std::string> lines;
  return lines;
}
inline void collectLine(const char* line) {
  callbackLines().emplace_back(line);
}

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
  imagegen::BuildResult built = imagegen::buildImage(request);
  EXPECT_TRUE(built.ok()) << chipCode << ": " << built.error;
  return built.image;
}

class SimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base::setModuleDirectory(base::tempDirectory() + "/no_such_dir_" + base::newGuidString());
    camera::SetLogCallback(collectLine);
    camera::SetLogLevel(0x7F);
    callbackLines().clear();
    freshRig();
  }
  void TearDown() override {
    rig_.reset();
    camera::SetLogLevel(12);
    base::setModuleDirectory("");
  }

  // Callback lines equal to `line` (tag included, e.g. "[ERR] Device not found.\r\n").
  static int count(const std::string& line) {
    int n = 0;
    for (const auto& l : callbackLines()) n += l == line;
    return n;
  }
  // Callback lines containing `text`.
  static int countContaining(const std::string& text) {
    int n = 0;
    for (const auto& l : callbackLines()) n += l.find(text) != std::string::npos;
    return n;
  }

  // Adds a camera and fails the test when the bench refuses it.
  int add(const devsim::CameraConfig& config) {
    std::string error;
    int index = rig().addCamera(config, &error);
    EXPECT_GE(index, 0) << error;
    return index;
  }
  static devsim::CameraConfig config(int chipCode, char variant, std::vector<uint8_t> flash,
                                     const std::string& hub = "usb1", int port = 0) {
    devsim::CameraConfig c;
    c.chipCode = chipCode;
    c.variant = variant;
    c.hub = hub;
    c.port = port;
    c.flash.flashType = simhost::SimRig::kDefaultFlashType;
    c.flash.initialContent = std::move(flash);
    return c;
  }

  // The rig installs the process clock and backend, so there is one at a time: a fresh rig
  // replaces the current one.
  void freshRig() {
    rig_.reset();
    rig_ = std::make_unique<simhost::SimRig>();
  }
  simhost::SimRig& rig() { return *rig_; }

 private:
  std::unique_ptr<simhost::SimRig> rig_;
};

}  // namespace simtest
