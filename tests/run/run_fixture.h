// The shared camera rig (a bench on the virtual clock, the simulator as the library's backend)
// with one simulated camera, a packaged executable copy, and an update run on the
// virtual clock with the headless view and the deterministic loop.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/event_loop.h"
#include "app/headless_view.h"
#include "app/update_run.h"
#include "base/clock.h"
#include "devsim/bench.h"
#include "package/package.h"
#include "package/package_writer.h"
#include "tests/support/camera_rig.h"
#include "tests/support/temp_dir.h"
#include "tools/imagegen/image_builder.h"

namespace testutil {
using namespace ::camlib;

inline constexpr int kChip = 112;
inline constexpr uint16_t kVid = 0x1BCF;
inline constexpr uint16_t kPid = 0x2C99;
inline constexpr uint16_t kNewBcd = 0x0200;
inline constexpr uint16_t kOldBcd = 0x0102;
inline constexpr int kFlashType = 44;  // 256 KB

inline std::vector<uint8_t> firmware(uint16_t bcd, uint16_t vid = kVid, uint16_t pid = kPid,
                                     std::optional<uint32_t> size = std::nullopt) {
  imagegen::ImageRequest request;
  request.chipCode = kChip;
  request.vid = vid;
  request.pid = pid;
  request.bcdDevice = bcd;
  request.size = size;
  request.seed = bcd;
  return builtImage(request);
}

class RunFixture : public ::testing::Test {
 public:
  explicit RunFixture(devsim::FlashFactory flashFactory = devsim::makeFlashSide)
      : rig_(std::move(flashFactory)) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    exe_ = dir_.file("tarnwick");
    writeFile(exe_, bytesOf("EXECUTABLE IMAGE"));
    hooks_.endProcess = [this](int32_t code) {
      ended_ = code;
      loop_.quit(code);
    };
    hooks_.executableDirectory = dir_.path();
    hooks_.resultFilePath = dir_.file("result.txt");
    hooks_.runLogPath = dir_.file("RUVO_REDuvuva.log");
    hooks_.pluginName = "PluginAudio-absent.so";
  }
  ~RunFixture() override { run_.reset(); }

  // A camera running the given flash content (blank: the boot ROM).
  int addCamera(const std::vector<uint8_t>& flash, devsim::Faults faults = {},
                std::vector<std::pair<uint16_t, uint8_t>> registers = {},
                int flashType = kFlashType) {
    devsim::CameraConfig config;
    config.chipCode = kChip;
    config.flash.chipCode = kChip;
    config.flash.flashType = flashType;
    config.flash.initialContent = flash;
    config.faults = std::move(faults);
    config.registers = std::move(registers);
    return rig_.addCamera(config);
  }

  // Whether the library answers the flash queries an update request needs for the camera
  // (flash size and controller type); the update paths are tested once it does.
  bool libraryPreparesUpdates() {
    camera cam;
    if (cam.VeltrixCam_Init_ID(kVid, kPid) != S_OK) return false;
    uint32_t size = 0;
    uint8_t asic = 0;
    return cam.Get_FlashSize(kFlashType, &size) == S_OK && size != 0 &&
           cam.Get_ASICType(&asic) == S_OK;
  }

  // Stores an image as entry k of the package.
  void storeEntry(unsigned k, const std::vector<uint8_t>& image) {
    const std::string file = dir_.file("entry" + std::to_string(k) + ".bin");
    writeFile(file, image);
    const auto outcome = writer().StoreEntry(k, file, "fw" + std::to_string(k));
    ASSERT_TRUE(outcome.ok) << outcome.failMessage;
  }
  void storeTargets(std::vector<editor::TargetIdentity> targets) {
    ASSERT_TRUE(writer().StoreTargetDeviceList(targets));
  }
  void writeSettings(const std::string& text) {
    writeFile(dir_.file("setting.ini"), bytesOf("[SETTING]\n" + text));
  }

  // Builds the run and initialises it (the window's initialisation).
  void start(const app::RunOptions& options = {}) {
    package_ = std::make_unique<app::FirmwarePackage>(exe_, [](std::string_view) {});
    run_ = std::make_unique<app::UpdateRun>(options, *package_, runView_ ? *runView_ : view_, loop_,
                                            hooks_);
    run_->initialise();
  }
  // Runs the loop for up to the given clock time; the code the process ended with, if it did.
  std::optional<int> runFor(int64_t ms) { return loop_.runFor(ms * 1000); }

  std::string pane() const { return view_.state().pane; }
  std::string resultFile() const {
    auto bytes = readFile(dir_.file("result.txt"));
    return std::string(bytes.begin(), bytes.end());
  }
  std::string runLog() const {
    auto bytes = readFile(dir_.file("RUVO_REDuvuva.log"));
    return std::string(bytes.begin(), bytes.end());
  }
  static size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }

 protected:
  editor::PackageWriter writer() {
    return editor::PackageWriter(exe_, [](std::string_view) {});
  }

  CameraRig rig_;
  base::VirtualClock& clock_ = rig_.clock();
  devsim::Bench& bench_ = rig_.bench();
  TempDir dir_;
  std::string exe_;
  app::HeadlessView view_;
  app::RunView* runView_ = nullptr;  // the view the run talks to, when not view_ itself
  app::VirtualEventLoop loop_;
  app::RunHooks hooks_;
  std::unique_ptr<app::FirmwarePackage> package_;
  std::unique_ptr<app::UpdateRun> run_;
  std::optional<int32_t> ended_;
};

}  // namespace testutil
