// The update request's readiness checks on the simulator: every refusal ends the run with its
// result, a red bar and the finish timer, and never starts a download.
#include "run_fixture.h"
#include "sys/power_status.h"
#include "tests/support/param_names.h"

namespace {

using testutil::firmware;
using testutil::kNewBcd;
using testutil::kOldBcd;

// An empty firmwareSize keeps firmware()'s default size. A cameraBcd equal to kNewBcd makes the
// version check answer 15. The registers are written into the simulated camera before the run. The
// settings text becomes the settings file, and the power status is what ScopedPowerStatus reports
// for the test's lifetime. The message must appear somewhere in the log pane.
struct RefusalCase {
  const char* name;
  std::optional<uint32_t> firmwareSize;
  uint16_t cameraBcd;
  std::vector<std::pair<uint16_t, uint8_t>> registers;
  const char* settings;
  sys::PowerStatus power;
  int expected;
  const char* message;
  bool needsFlashQueries = false;
  // An image with a boot header (chip 115) whose two-copy rule passes: the length rule still
  // applies to it.
  bool bootHeaderImage = false;
};

// A chip-115 image of `size` bytes whose boot-image size field asks for only 0x200 bytes.
std::vector<uint8_t> bootHeaderFirmware(uint32_t size) {
  // Calls buildImage directly, so a build error is reported through EXPECT with its text. The
  // first two bytes are checked before the patch, so the patch only lands on an image whose header
  // starts as expected.
  imagegen::ImageRequest request;
  request.chipCode = 115;
  request.vid = testutil::kVid;
  request.pid = testutil::kPid;
  request.bcdDevice = kNewBcd;
  request.size = size;
  imagegen::BuildResult built = imagegen::buildImage(request);
  EXPECT_TRUE(built.ok()) << built.error;
  std::vector<uint8_t> image = built.image;
  EXPECT_EQ(image[0], 0x95);
  EXPECT_EQ(image[1], 0x28);
  // These three bytes overwrite the size field described above. The image itself keeps all `size`
  // bytes, so whether the request is refused depends on the image's length and not on what that
  // field asks for.
  image[0x312D] = 0x00;
  image[0x312E] = 0x01;
  image[0x312F] = 0x00;
  return image;
}

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const RefusalCase& c, std::ostream* os) {
  *os << c.name;
}

// kOnAc passes both AC checks. kOnBattery is off AC and so fails checkac=1. kLowOnAc is on AC but
// flags its battery as low at 20, which the checkac=3 case refuses with the below-25% message.
const sys::PowerStatus kOnAc{sys::kAcOnline, sys::kBatteryHigh, 90, -1, -1};
const sys::PowerStatus kOnBattery{sys::kAcOffline, sys::kBatteryHigh, 90, 3600, 7200};
const sys::PowerStatus kLowOnAc{sys::kAcOnline, sys::kBatteryLow, 20, -1, -1};

class RefusalTest : public testutil::RunFixture,
                    public ::testing::WithParamInterface<RefusalCase> {};

// Every case must end with its expected result without the download ever starting. The bar is
// green only for 15; every other refusal turns it red. The update button must be enabled again so
// the user can retry.
TEST_P(RefusalTest, EndsWithTheResultWithoutDownloading) {
  const RefusalCase& c = GetParam();
  sys::ScopedPowerStatus power(c.power);
  storeEntry(0, c.bootHeaderImage
                    ? bootHeaderFirmware(*c.firmwareSize)
                    : firmware(kNewBcd, testutil::kVid, testutil::kPid, c.firmwareSize));
  addCamera(firmware(c.cameraBcd), {}, c.registers);
  // The skip comes after the camera has been added and before the settings are written, so a
  // library that cannot answer flash queries skips only the cases that need them.
  if (c.needsFlashQueries && !libraryPreparesUpdates())
    GTEST_SKIP() << "the library's flash queries are not built yet";
  writeSettings(c.settings);
  app::RunOptions options;
  options.silent = 1;
  start(options);
  EXPECT_EQ(runFor(60'000), c.expected);
  EXPECT_NE(pane().find(c.message), std::string::npos) << pane();
  EXPECT_EQ(pane().find("Start download progress."), std::string::npos);
  const auto s = view_.state();
  // Result 15 is shown as "No need to update"; every other result is shown by its ResultName, for
  // example 5 shows ResultName(5).
  EXPECT_EQ(s.text, c.expected == 15 ? std::string("No need to update")
                                     : std::string(app::ResultName(c.expected)));
  EXPECT_EQ(s.bar, c.expected == 15 ? app::colour::kGreen : app::colour::kRed);
  EXPECT_TRUE(s.updateEnabled);
  // Refused requests leave the result file as it was.
  EXPECT_EQ(resultFile(), "");
}

// The low_battery message contains a literal "%%", and find() matches it as written, so the pane
// must carry both percent signs. Both "too small" cases use images larger than the simulated
// flash: 0x80000 bytes for a plain image, and 0x50000 bytes for the boot-header image.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusalTest,
    ::testing::Values(
        RefusalCase{"same_version", {}, kNewBcd, {}, "", kOnAc, 15, "No need to update.\r\n"},
        RefusalCase{"previewing",
                    {},
                    kOldBcd,
                    {{0x2509, 0x10}},
                    "",
                    kOnAc,
                    5,
                    "Please stop preview first.\r\n"},
        RefusalCase{"on_battery",
                    {},
                    kOldBcd,
                    {},
                    "checkac=1\n",
                    kOnBattery,
                    99,
                    "Please plugin AC power before update FW\r\n"},
        RefusalCase{"low_battery",
                    {},
                    kOldBcd,
                    {},
                    "checkac=3\n",
                    kLowOnAc,
                    33,
                    "System battery power is less than 25%%\r\n"},
        RefusalCase{"flash_too_small",
                    0x80000,
                    kOldBcd,
                    {},
                    "",
                    kOnAc,
                    17,
                    "Fail, flash size too small.\r\n",
                    true},
        RefusalCase{"boot_header_image_longer_than_the_flash",
                    0x50000,
                    kOldBcd,
                    {},
                    "",
                    kOnAc,
                    17,
                    "Fail, flash size too small.\r\n",
                    true,
                    true}),
    testutil::CaseName());

class StartUpdateTest : public testutil::RunFixture {};

// With checkac=1 only the AC line is examined. A low battery on AC therefore does not stop the
// request, and the download starts.
TEST_F(StartUpdateTest, LowBatteryAtLevelOneIsNotExamined) {
  sys::ScopedPowerStatus power(kLowOnAc);
  storeEntry(0, firmware(kNewBcd));
  addCamera(firmware(kOldBcd));
  if (!libraryPreparesUpdates()) GTEST_SKIP() << "the library's flash queries are not built yet";
  writeSettings("checkac=1\nFailRetry=0\n");
  app::RunOptions options;
  options.silent = 1;
  start(options);
  // The result code is ignored here; the only thing checked is that the request got as far as the
  // download.
  runFor(60'000);
  EXPECT_NE(pane().find("Start download progress."), std::string::npos) << pane();
}

// The camera already runs the package's version, so a plain click would answer 15. With Shift and
// Ctrl held, the pane reports "Free version." and the download goes ahead. start() without options
// leaves the run waiting for the click.
TEST_F(StartUpdateTest, ShiftAndCtrlSkipTheVersionDecision) {
  storeEntry(0, firmware(kNewBcd));
  addCamera(firmware(kNewBcd));
  if (!libraryPreparesUpdates()) GTEST_SKIP() << "the library's flash queries are not built yet";
  writeSettings("FailRetry=0\n");
  start();
  rig_.backend().setKeyState({true, true});
  run_->onUpdateClicked();
  runFor(60'000);
  EXPECT_NE(pane().find("Free version.\r\n"), std::string::npos) << pane();
  EXPECT_NE(pane().find("Start download progress."), std::string::npos) << pane();
}

// With no camera found, the click is answered at once: the message and status 31 are in place
// before the loop has run at all.
TEST_F(StartUpdateTest, UpdateWithoutAFoundCameraSaysNoDevice) {
  storeEntry(0, firmware(kNewBcd));
  writeSettings("ROMBURN=0\n");
  start();
  ASSERT_FALSE(run_->hasCamera());
  run_->onUpdateClicked();
  EXPECT_NE(pane().find("Device not found, please re-plug in device and open me again.\r\n"),
            std::string::npos)
      << pane();
  EXPECT_EQ(run_->status(), 31);
}

}  // namespace
