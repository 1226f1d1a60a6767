// The device check on the simulator: which camera is found, and the results of the reporting
// modes.
#include "run_fixture.h"
#include "tests/support/param_names.h"

namespace {

using testutil::firmware;
using testutil::kNewBcd;
using testutil::kOldBcd;
using testutil::kPid;
using testutil::kVid;

app::RunOptions silentWith(int32_t app::RunOptions::*mode) {
  app::RunOptions options;
  options.silent = 1;
  options.*mode = 1;
  return options;
}

struct CheckOnlyCase {
  const char* name;
  uint16_t cameraBcd;
  const char* settings;
  int expected;
  const char* message;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const CheckOnlyCase& c, std::ostream* os) {
  *os << c.name;
}

class CheckOnlyTest : public testutil::RunFixture,
                      public ::testing::WithParamInterface<CheckOnlyCase> {};

TEST_P(CheckOnlyTest, JudgesTheVersionsAndLeavesTheResultFile) {
  const CheckOnlyCase& c = GetParam();
  storeEntry(0, firmware(kNewBcd));
  addCamera(firmware(c.cameraBcd));
  writeSettings(c.settings);
  start(silentWith(&app::RunOptions::checkOnly));
  EXPECT_EQ(runFor(60'000), c.expected);
  EXPECT_NE(pane().find(c.message), std::string::npos) << pane();
  EXPECT_EQ(view_.state().text, app::ResultName(c.expected));
  // Check-only runs that find a camera never write the result file.
  EXPECT_EQ(resultFile(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CheckOnlyTest,
    ::testing::Values(CheckOnlyCase{"older", kOldBcd, "", 16, "Device ready to update.\r\n"},
                      CheckOnlyCase{"same", kNewBcd, "", 15, "No need to update.\r\n"},
                      CheckOnlyCase{"same_free", kNewBcd, "FreeVersion=1\n", 16,
                                    "No need to update.\r\n"}),
    testutil::CaseName());

class CheckDeviceTest : public testutil::RunFixture {};

TEST_F(CheckDeviceTest, VersionReportsEndWithTheBcdValues) {
  storeEntry(0, firmware(kNewBcd));
  addCamera(firmware(kOldBcd));
  start(silentWith(&app::RunOptions::reportDeviceVersion));
  EXPECT_EQ(runFor(60'000), kOldBcd);
  EXPECT_EQ(app::ResultName(kOldBcd), "?");
}

TEST_F(CheckDeviceTest, FileVersionReportEndsWithThePackageBcd) {
  storeEntry(0, firmware(kNewBcd));
  addCamera(firmware(kOldBcd));
  start(silentWith(&app::RunOptions::reportFileVersion));
  EXPECT_EQ(runFor(60'000), kNewBcd);
}

TEST_F(CheckDeviceTest, FindsATargetListCameraAfterTheEntriesWithOneHashPerIdentity) {
  storeEntry(0, firmware(kNewBcd, 0x1111, 0x2222));
  storeTargets({{0x3333, 0x4444}, {kVid, kPid}, {0x5555, 0x6666}});
  addCamera(firmware(kOldBcd));
  start(silentWith(&app::RunOptions::checkOnly));
  clock_.clearWaits();
  EXPECT_EQ(runFor(60'000), 16);
  EXPECT_NE(pane().find(".[0] Checking device 0x1111 / 0x2222 / 0x0200 / 0x0000\r\n"
                        "*## found 0x1BCF / 0x2C99\r\n"
                        "Find  0x1BCF / 0x2C99 / 0x0102 / 0x0000\r\n"
                        "Device ready to update.\r\n"),
            std::string::npos)
      << pane();
  // 100 ms after the identity that was not found.
  const auto waits = clock_.waits();
  EXPECT_EQ(std::count(waits.begin(), waits.end(), 100u), 1) << ::testing::PrintToString(waits);
}

struct RomCase {
  const char* name;
  const char* settings;
  bool camera;
  int expected;
  const char* message;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const RomCase& c, std::ostream* os) {
  *os << c.name;
}

class BootRomTest : public testutil::RunFixture, public ::testing::WithParamInterface<RomCase> {};

TEST_P(BootRomTest, ABootRomCameraIsFoundOnlyWithRomSearch) {
  const RomCase& c = GetParam();
  storeEntry(0, firmware(kNewBcd));
  if (c.camera) addCamera({});  // blank flash: the chip waits in its boot ROM
  writeSettings(c.settings);
  start(silentWith(&app::RunOptions::checkOnly));
  EXPECT_EQ(runFor(60'000), c.expected);
  EXPECT_NE(pane().find(c.message), std::string::npos) << pane();
  EXPECT_EQ(resultFile(), c.expected == 31 ? "fail" : "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BootRomTest,
    ::testing::Values(
        RomCase{"rom_search", "ROMBURN=1\n", true, 16,
                "Find  0x2E7B / 0x0B18 / 0x0100 / 0x0000\r\nDevice is ROM, ready to update.\r\n"},
        RomCase{"no_rom_search", "ROMBURN=0\n", true, 31, "*Device not found\r\n"},
        RomCase{"rom_search_nothing_there", "ROMBURN=1\n", false, 31, "*Device not found.\r\n"}),
    testutil::CaseName());

// Chip code 110 waits in its boot ROM as PID 0x0B12 (the chip table's, which the download's rescue
// also waits for): the boot-ROM search of a chip code 110 package finds such a camera.
TEST_F(CheckDeviceTest, BootRomSearchOfAChip110PackageFindsTheChipInItsRom) {
  imagegen::ImageRequest request;
  request.chipCode = 110;
  request.vid = kVid;
  request.pid = kPid;
  request.bcdDevice = kNewBcd;
  const imagegen::BuildResult built = imagegen::buildImage(request);
  ASSERT_TRUE(built.ok()) << built.error;
  storeEntry(0, built.image);
  devsim::CameraConfig config;
  config.chipCode = 110;
  config.flash.chipCode = 110;
  config.flash.flashType = testutil::kFlashType;  // blank: the chip waits in its boot ROM
  std::string error;
  ASSERT_GE(bench_.addCamera(config, &error), 0) << error;
  writeSettings("ROMBURN=1\n");
  start(silentWith(&app::RunOptions::checkOnly));
  EXPECT_EQ(runFor(60'000), 16);
  EXPECT_NE(pane().find("Find  0x2E7B / 0x0B12 / 0x0100"), std::string::npos) << pane();
}

TEST_F(CheckDeviceTest, ADamagedEntryIsSkippedForTheNextOne) {
  storeEntry(0, firmware(kNewBcd, 0x1111, 0x2222));
  storeEntry(1, firmware(kNewBcd));
  // Entry 0's digest no longer matches its image.
  const std::vector<uint8_t> other = firmware(0x0300, 0x1111, 0x2222);
  std::vector<uint8_t> padded = other;
  ASSERT_TRUE(writer().WriteResourceBytes(padded.data(), padded.size(), editor::kTypeBin,
                                          editor::kEntryIdBase, true));
  addCamera(firmware(kOldBcd));
  start(silentWith(&app::RunOptions::checkOnly));
  EXPECT_EQ(runFor(60'000), 16);
  EXPECT_NE(pane().find(".[0] Invalid binary firmware...\r\n.[1] Checking device 0x1BCF"),
            std::string::npos)
      << pane();
}

TEST_F(CheckDeviceTest, AnEmptyPackageStillSearchesTheTargetList) {
  storeTargets({{kVid, kPid}});
  addCamera(firmware(kOldBcd));
  start(silentWith(&app::RunOptions::reportDeviceVersion));
  EXPECT_EQ(runFor(60'000), kOldBcd);
  EXPECT_NE(pane().find("*# found 0x1BCF / 0x2C99\r\n"), std::string::npos) << pane();
}

TEST_F(CheckDeviceTest, NoCameraInTheOperatorModeWritesFailAndEndsAfterTwoSeconds) {
  storeEntry(0, firmware(kNewBcd));
  writeSettings("ROMBURN=0\n");
  app::RunOptions options;
  options.silent = 1;
  start(options);
  EXPECT_EQ(runFor(60'000), 31);
  // Timer 1001 after 1 s, then the finish 2 s after the failed start.
  EXPECT_EQ(clock_.nowMs(), 3000);
  EXPECT_EQ(resultFile(), "fail");
  EXPECT_EQ(view_.state().text, "Device not found");
}

}  // namespace

namespace {

// A camera another program holds answers "busy" to everything: after the searches by every
// identity the run says plainly what is wrong (and still ends "not found", 31).
TEST_F(CheckDeviceTest, ACameraInUseByAnotherProgramIsReportedAsSuch) {
  storeEntry(0, firmware(kNewBcd));
  devsim::Faults busy;
  busy.notReadyFirst = 1000000;
  addCamera(firmware(kOldBcd), busy);
  app::RunOptions options;
  options.silent = 1;
  start(options);
  EXPECT_EQ(runFor(600'000), app::result::kDeviceNotFound);
  EXPECT_NE(pane().find("the camera is in use by another program"), std::string::npos) << pane();
}

}  // namespace

namespace {

// The simulated platform with every node refusing this user, as a node of mode 0660 refuses a
// user outside its group.
class RefusingBackend final : public camlib::host::Backend {
 public:
  explicit RefusingBackend(camlib::host::Backend& inner) : inner_(inner) {}
  camlib::LibStatus usbDevices(std::vector<camlib::host::UsbDeviceFacts>& out) override {
    return inner_.usbDevices(out);
  }
  camlib::LibStatus videoNodes(std::vector<camlib::host::VideoNodeFacts>& out) override {
    return inner_.videoNodes(out);
  }
  camlib::LibStatus openXu(const camlib::host::VideoNodeFacts&,
                           std::unique_ptr<camlib::host::XuChannel>&) override {
    return camlib::kStatusAccessDenied;
  }
  camlib::host::OsVersion osVersion() override { return inner_.osVersion(); }
  camlib::host::KeyState keyState() override { return inner_.keyState(); }

 private:
  camlib::host::Backend& inner_;
};

// A camera whose node this user may not open: the run still ends "not found" (31) with its
// texts, and says which node refused and what grants access, in the log and pane; the window
// shows it in a message box as well, a silent run does not (it writes it on standard error).
struct AccessCase {
  const char* name;
  int32_t silent;
  size_t boxes;
};

void PrintTo(const AccessCase& c, std::ostream* os) {
  *os << c.name;
}

class NodeAccessTest : public testutil::RunFixture,
                       public ::testing::WithParamInterface<AccessCase> {};

TEST_P(NodeAccessTest, ACameraThisUserMayNotOpenIsNamedWithTheAccessThatIsMissing) {
  const AccessCase& c = GetParam();
  RefusingBackend refusing(rig_.backend());
  camlib::host::setBackend(&refusing);
  storeEntry(0, firmware(kNewBcd));
  addCamera(firmware(kOldBcd));
  std::vector<camlib::host::VideoNodeFacts> nodes;
  ASSERT_EQ(rig_.backend().videoNodes(nodes), camlib::S_OK);
  ASSERT_FALSE(nodes.empty());
  app::RunOptions options;
  options.silent = c.silent;
  start(options);
  const std::optional<int> ended = runFor(60'000);
  camlib::host::setBackend(&rig_.backend());
  if (c.silent) {
    EXPECT_EQ(ended, app::result::kDeviceNotFound);
  } else {
    EXPECT_FALSE(ended);  // the window stays open
  }
  const std::string advice = "permission denied on " + nodes[0].nodePath +
                             ", the video node of the camera 1BCF:2C99: add the user to the "
                             "group \"video\"";
  EXPECT_NE(pane().find("Device not found"), std::string::npos) << pane();
  EXPECT_NE(pane().find(advice), std::string::npos) << pane();
  EXPECT_NE(pane().find("SUBSYSTEM==\"video4linux\", ATTRS{idVendor}==\"1bcf\", "
                        "ATTRS{idProduct}==\"2c99\", MODE=\"0660\", GROUP=\"video\", "
                        "TAG+=\"uaccess\" in /etc/udev/rules.d/71-tarnwick-local.rules"),
            std::string::npos)
      << pane();
  ASSERT_EQ(view_.state().messages.size(), c.boxes);
  if (c.boxes) {
    EXPECT_EQ(view_.state().messages[0].rfind("Warning: " + advice, 0), 0u);
  }
  EXPECT_EQ(view_.state().text, "Device not found");
}

INSTANTIATE_TEST_SUITE_P(Modes, NodeAccessTest,
                         ::testing::Values(AccessCase{"silent", 1, 0}, AccessCase{"window", 0, 1}),
                         testutil::CaseName());

}  // namespace
