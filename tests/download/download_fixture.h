// A simulated system for download tests: the shared camera rig (tests/support/camera_rig.h), the
// library log collected from the host callback at every level, a settings folder of the test's
// own, and helpers to build images and read the cameras' flash.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "camlib/camera.h"
#include "devsim/bench.h"
#include "tests/support/callback_capture.h"
#include "tests/support/camera_rig.h"
#include "tests/support/temp_dir.h"

namespace dltest {
using namespace ::camlib;

class DownloadTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A camera with the given configuration (flash.chipCode defaults to the chip's).
  int addCamera(devsim::CameraConfig config) { return rig.addCamera(std::move(config)); }
  int addCamera(int chipCode, char variant, std::vector<uint8_t> flash, int flashType = 44) {
    return rig.addCamera(chipCode, std::move(flash), variant, flashType);
  }
  // Opens the camera currently at `index` by its USB identity.
  LibStatus open(int index) { return rig.open(index); }

  static std::vector<uint8_t> buildImage(int chipCode, const std::string& form = "",
                                         uint32_t size = 0, uint16_t pid = 0x2C01,
                                         uint32_t seed = 1);
  std::vector<uint8_t> flash(int index, size_t length) { return rig.flashHead(index, length); }
  std::vector<devsim::RegisterAccess> registerWrites(int index) {
    return rig.registerWrites(index);
  }
  // Writes setting.ini of the module folder.
  void writeSettings(const std::string& text);

  // Lines equal to `text` ("[DBG] RE-ENUM.\r\n").
  int count(const std::string& text) const { return logLines.count(text); }
  // Every [ERR] line, for failure messages.
  std::string errorLines() const { return logLines.joinedStartingWith("[ERR]"); }
  // Index of the first line equal to `text` at or after `from`, or -1.
  int find(const std::string& text, int from = 0) const { return logLines.find(text, from); }

  // Every library log line, "[TAG] text", from the host callback; the download progress.
  testutil::CallbackLines logLines;
  testutil::ProgressValues progress;
  testutil::CameraRig rig;
  camera& cam = rig.cam;
  testutil::TempDir moduleDir_;
};

}  // namespace dltest
