// A simulated system for download tests: the virtual clock, a bench with one host controller and
// the simulator binding (simhost::SimRig), the library log collected from the host callback at
// every level, a settings folder of the test's own, and helpers to build images and read the
// cameras' flash.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "base/paths.h"
#include "camlib/camera.h"
#include "camlib/host/sim/sim_rig.h"
#include "devsim/bench.h"
#include "tests/support/temp_dir.h"
#include "tools/imagegen/image_builder.h"

namespace dltest {
using namespace ::camlib;

// Every library log line, "[TAG] text", from the host callback.
std::vector<std::string>& logLines();
void collectLine(const char* line);

// Progress seen by the callback of a download.
std::vector<int>& callbackValues();
void recordProgress(int value);

class DownloadTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A camera with the given configuration (flash.chipCode defaults to the chip's).
  int addCamera(devsim::CameraConfig config);
  int addCamera(int chipCode, char variant, std::vector<uint8_t> flash, int flashType = 44);
  // Opens the camera currently at `index` by its USB identity.
  LibStatus open(int index);

  static std::vector<uint8_t> buildImage(int chipCode, const std::string& form = "",
                                         uint32_t size = 0, uint16_t pid = 0x2C01,
                                         uint32_t seed = 1);
  std::vector<uint8_t> flash(int index, size_t length);
  std::vector<devsim::RegisterAccess> registerWrites(int index);
  // Writes setting.ini of the module folder.
  void writeSettings(const std::string& text);

  // Lines equal to `text` ("[DBG] RE-ENUM.\r\n").
  int count(const std::string& text) const;
  // Every [ERR] line, for failure messages.
  static std::string errorLines();
  // Index of the first line equal to `text` at or after `from`, or -1.
  int find(const std::string& text, int from = 0) const;

  simhost::SimRig rig;
  camera cam;
  testutil::TempDir moduleDir_;
};

}  // namespace dltest
