// The silent update run (tarnwick -s) with a package that carries a chip code 113 image with boot
// header, extension code and signed code, against a simulated 113 camera in each device mode:
// the run passes, and a check afterwards finds nothing to update (15).
#include "base/bytes.h"
#include "devsim/firmware_layout.h"
#include "devsim/secure_chip.h"
#include "tests/run/run_fixture.h"
#include "tests/support/param_names.h"

namespace {

using devsim::SecureMode;
using testutil::kNewBcd;
using testutil::kOldBcd;
using testutil::kPid;
using testutil::kVid;

constexpr const char* kKey = "factory-key";
constexpr int kFlashType = 47;  // 4 MiB: room for two entries

// Images without a sub-version (the check then compares bcdDevice alone) and code version 0.
std::vector<uint8_t> image113(const char* form, uint16_t bcd, uint32_t extVersion,
                              bool accepted = false) {
  imagegen::ImageRequest r;
  r.acceptedEntry = accepted;
  r.chipCode = 113;
  r.form = form;
  r.vid = kVid;
  r.pid = kPid;
  r.bcdDevice = bcd;
  r.seed = bcd;
  if (std::string(form) != "normal") r.extVersion = extVersion;
  if (std::string(form) == "boot") r.signKey = kKey;
  return testutil::builtImage(r);
}

// What a camera of each mode holds when it leaves the factory.
std::vector<uint8_t> factoryFlash(SecureMode mode) {
  if (mode == SecureMode::kNormal) return image113("normal", kOldBcd, 0);
  if (mode == SecureMode::kExt) return image113("ext", kOldBcd, 1);
  return image113("boot", kOldBcd, mode == SecureMode::kSecure ? 0 : 1, true);
}

struct ModeCase {
  const char* name;
  SecureMode mode;
};

void PrintTo(const ModeCase& c, std::ostream* os) {
  *os << c.name;
}

class Secure113RunTest : public testutil::RunFixture,
                         public ::testing::WithParamInterface<ModeCase> {
 protected:
  void addSecureCamera(SecureMode mode) {
    devsim::CameraConfig config;
    config.chipCode = 113;
    config.variant = 'u';
    config.flash.chipCode = 113;
    config.flash.flashType = kFlashType;
    config.flash.initialContent = factoryFlash(mode);
    config.secure = devsim::SecureConfig{mode, kKey};
    std::string error;
    ASSERT_GE(bench_.addCamera(config, &error), 0) << error;
  }
};

TEST_P(Secure113RunTest, SilentRunUpdatesTheCameraAndACheckThenAnswers15) {
  storeEntry(0, image113("boot", kNewBcd, 2));
  addSecureCamera(GetParam().mode);
  writeSettings("FailRetry=0\n");
  app::RunOptions options;
  options.silent = 1;
  start(options);
  EXPECT_EQ(runFor(600'000), 0) << pane();
  EXPECT_EQ(resultFile(), "pass");

  run_.reset();
  loop_.quit(-1);
  app::VirtualEventLoop loop;
  app::RunOptions check;
  check.silent = 1;
  check.checkOnly = 1;
  package_ = std::make_unique<app::FirmwarePackage>(exe_, [](std::string_view) {});
  app::RunHooks hooks = hooks_;
  hooks.endProcess = [&](int32_t code) { loop.quit(code); };
  app::UpdateRun again(check, *package_, view_, loop, hooks);
  again.initialise();
  EXPECT_EQ(loop.runFor(600'000'000), 15) << view_.state().pane;
}

// Images the secure download refuses: a code version below the one the camera runs ("cannot
// downgrade", result 14), and a camera whose next entry may not be replaced (update enable 0).
// Both leave the flash as it was.
struct RefusalCase {
  const char* name;
  uint32_t cameraCode;  // the running entry's code version
  uint32_t enable;      // the camera's update enable of every entry
  uint32_t imageCode;   // the package image's code version
  int result;
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
  *os << c.name;
}

class Secure113RefusalTest : public testutil::RunFixture,
                             public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(Secure113RefusalTest, RefusedSecureUpdateLeavesTheCameraAsItWas) {
  const RefusalCase& c = GetParam();
  imagegen::ImageRequest camera;
  camera.chipCode = 113;
  camera.form = "boot";
  camera.vid = kVid;
  camera.pid = kPid;
  camera.bcdDevice = kOldBcd;
  camera.seed = kOldBcd;
  camera.signKey = kKey;
  camera.acceptedEntry = true;
  camera.codeVersion = c.cameraCode;
  camera.updateEnable = c.enable;
  const auto flash = testutil::builtImage(camera);
  imagegen::ImageRequest image = camera;
  image.bcdDevice = kNewBcd;
  image.seed = kNewBcd;
  image.acceptedEntry = false;
  image.updateEnable.reset();
  image.codeVersion = c.imageCode;
  storeEntry(0, testutil::builtImage(image));
  devsim::CameraConfig config;
  config.chipCode = 113;
  config.variant = 'u';
  config.flash.chipCode = 113;
  config.flash.flashType = kFlashType;
  config.flash.initialContent = flash;
  config.secure = devsim::SecureConfig{SecureMode::kExtSecure, kKey};
  std::string error;
  const int index = bench_.addCamera(config, &error);
  ASSERT_GE(index, 0) << error;
  writeSettings("FailRetry=0\n");
  app::RunOptions options;
  options.silent = 1;
  start(options);
  EXPECT_EQ(runFor(600'000), c.result) << pane();
  EXPECT_EQ(rig_.flashHead(index, flash.size()), flash);
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, Secure113RefusalTest,
    ::testing::Values(RefusalCase{"lower_code_version", 5, 1, 3, app::result::kCannotDowngrade},
                      RefusalCase{"update_disabled", 1, 0, 2, app::result::kDownloadFail}),
    testutil::CaseName());

INSTANTIATE_TEST_SUITE_P(Modes, Secure113RunTest,
                         ::testing::Values(ModeCase{"normal", SecureMode::kNormal},
                                           ModeCase{"secure", SecureMode::kSecure},
                                           ModeCase{"ext", SecureMode::kExt},
                                           ModeCase{"ext_secure", SecureMode::kExtSecure}),
                         testutil::CaseName());

}  // namespace
