// A work folder with a tarnwick that carries a chip-112 firmware, its settings, and a bench whose
// camera runs an older firmware from a flash file; the bench is mirrored into a umockdev testbed
// and the tools run on it exactly as on a computer with that camera plugged in.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "devsim/bench.h"
#include "devsim/bench_file.h"
#include "tests/support/images.h"
#include "tests/support/temp_dir.h"
#include "tests/umockdev/harness/camera_testbed.h"
#include "tools/pack/package_pack.h"

namespace umocktest {

inline constexpr uint16_t kVid = 0x1BCF;
inline constexpr uint16_t kPid = 0x2C99;
inline constexpr uint16_t kNewBcd = 0x0200;
inline constexpr uint16_t kOldBcd = 0x0102;
// A 64 KB part (P25Q05H): the download erases few sectors, so a run takes seconds.
inline constexpr int kFlashType = 23;

inline std::vector<uint8_t> firmware(uint16_t bcd, uint32_t seed, int chip = 112) {
  imagegen::ImageRequest request;
  request.chipCode = chip;
  request.vid = kVid;
  request.pid = kPid;
  request.bcdDevice = bcd;
  request.product = "Umock Camera";
  request.seed = seed;
  return testutil::builtImage(request);
}

class ToolFixture : public ::testing::Test {
 protected:
  // `extraBench` is appended to the camera's section of the bench file.
  // `chip` and `flashType` choose the controller generation and the flash part.
  void makeWorkspace(const std::string& extraBench = "", int chip = 112,
                     int flashType = kFlashType) {
    image_ = firmware(kNewBcd, 7, chip);
    testutil::writeFile(dir_.file("firmware.bin"), image_);
    testutil::writeFile(dir_.file("camera-flash.bin"), firmware(kOldBcd, 3, chip));
    std::ostringstream out, err;
    int packed = app::runPackCommand({dir_.file("tarnwick"), "--from", TARNWICK_EXE, "--entry",
                                      "0=" + dir_.file("firmware.bin"), "--title", "Umock"},
                                     out, err);
    ASSERT_EQ(packed, 0) << err.str();
    writeText("setting.ini", "[SETTING]\r\nOutputResult=1\r\nSaveLog=1\r\nFailRetry=0\r\n");
    writeText("bench.ini", "[camera.1]\nchip = " + std::to_string(chip) +
                               "\nflash = " + std::to_string(flashType) +
                               "\nflash_file = camera-flash.bin\nhub = 1-3\nport = 2\n" +
                               extraBench);
    std::string error;
    bench_ = devsim::loadBenchFile(dir_.file("bench.ini"), &error);
    ASSERT_TRUE(bench_) << error;
    testbed_ = std::make_unique<umock::CameraTestbed>(*bench_, testbedOptions_);
  }

  void writeText(const std::string& name, const std::string& text) {
    testutil::writeFile(dir_.file(name), std::vector<uint8_t>(text.begin(), text.end()));
  }
  std::string readText(const std::string& name) const {
    auto bytes = testutil::readFile(dir_.file(name));
    return std::string(bytes.begin(), bytes.end());
  }

  // `environment`: NAME=VALUE entries added for this run.
  umock::ProgramResult tarnwick(const std::vector<std::string>& args,
                                const std::vector<std::string>& environment = {}) {
    return testbed_->run(tarnwickCommand(args), tarnwickOptions(environment));
  }
  // The same, started: the test goes on while it runs.
  std::unique_ptr<umock::StartedProgram> startTarnwick(
      const std::vector<std::string>& args, const std::vector<std::string>& environment = {}) {
    return std::make_unique<umock::StartedProgram>(tarnwickCommand(args),
                                                   tarnwickOptions(environment));
  }
  std::vector<std::string> tarnwickCommand(const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {dir_.file("tarnwick")};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  }
  umock::ProgramOptions tarnwickOptions(const std::vector<std::string>& environment) const {
    umock::ProgramOptions options;
    options.workDir = dir_.path();
    // Its own instance lock, so that runs of parallel tests do not refuse each other.
    options.environment = {"XDG_RUNTIME_DIR=" + dir_.path()};
    options.environment.insert(options.environment.end(), environment.begin(), environment.end());
    return options;
  }

  // Waits until the file of the work folder holds `text`, at most `limit` of real time.
  bool waitForText(const std::string& name, const std::string& text,
                   std::chrono::milliseconds limit) const {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      if (readText(name).find(text) != std::string::npos) return true;
      if (std::chrono::steady_clock::now() >= end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  umock::ProgramResult probe(const std::vector<std::string>& args = {}) {
    std::vector<std::string> argv = {TARNWICK_PROBE_EXE};
    argv.insert(argv.end(), args.begin(), args.end());
    return testbed_->run(argv);
  }

  // A Logitech C270 (a real capture, no vendor unit of ours) on port 1 of the root hub.
  void addWebcam() {
    umock::ForeignCamera webcam;
    webcam.busPath = "1-1";
    webcam.descriptors = testutil::readFile(std::string(TARNWICK_TEST_DATA) +
                                            "/usb-descriptors/logitech_c270.descriptors");
    ASSERT_GT(webcam.descriptors.size(), 18u);
    webcam.product = "C270 HD WEBCAM";
    webcam.serial = "200901010001";
    testbed_->addForeignCamera(webcam);
  }

  // A run of tarnwick that updated the camera: it ended with 0 and wrote "pass", found the
  // camera with its old firmware, and the flash holds the image.
  void expectUpdatedBy(const umock::ProgramResult& r) const {
    const std::string log = readText("RUVO_REDuvuva.log");
    EXPECT_EQ(r.exitCode, 0) << r.output << log;
    EXPECT_EQ(readText("result.txt"), "pass");
    EXPECT_EQ(flashHead(), image_);
    EXPECT_NE(log.find("Find  0x1BCF / 0x2C99 / 0x0102"), std::string::npos) << log;
  }

  // The first bytes of the camera's flash, as long as the image.
  std::vector<uint8_t> flashHead() const {
    auto flash = testutil::readFile(dir_.file("camera-flash.bin"));
    flash.resize(std::min(flash.size(), image_.size()));
    return flash;
  }

  testutil::TempDir dir_;
  umock::TestbedOptions testbedOptions_;  // set before makeWorkspace
  std::vector<uint8_t> image_;
  std::unique_ptr<devsim::Bench> bench_;
  std::unique_ptr<umock::CameraTestbed> testbed_;
};

}  // namespace umocktest
