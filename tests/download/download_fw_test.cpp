// The download's own steps: frame, write protection, decryption, chip preparation, retries and
// the rescue.
#include <thread>

#include "camlib/camera_data.h"
#include "camlib/cores/download_options.h"
#include "tests/download/download_fixture.h"
#include "tests/run/worn_flash.h"
#include "tools/imagegen/image_envelope.h"

using namespace camlib;

namespace dltest {
namespace {

using DownloadFwTest = DownloadTest;

constexpr uint16_t kNewPid = 0x2C55;

LibStatus download(camera& cam, const std::vector<uint8_t>& image, uint8_t flashType,
                   int32_t resetAfter = 1, const DownloadOptions* options = nullptr,
                   uint8_t* stage = nullptr, uint8_t* percent = nullptr) {
  return cam.Download_FW(image.data(), static_cast<uint32_t>(image.size()), flashType, 0, 0, stage,
                         percent, resetAfter, 0, nullptr, options);
}

DownloadOptions withOption(uint32_t mask) {
  DownloadOptions o = DownloadOptions::Empty();
  o.SetEntry(3, mask);
  return o;
}

TEST_F(DownloadFwTest, FrameChecksComeBeforeAnyDeviceAccess) {
  uint8_t image[16] = {};
  EXPECT_EQ(cam.Download_FW(nullptr, 16, 44, 0, 0, nullptr, nullptr, 0, 0, nullptr, nullptr),
            E_INVALIDARG);
  EXPECT_EQ(find("[TRACE] [PATCH] run camera::Download_FW (0xD988)\r\n"), 0);
  EXPECT_EQ(find("[ETC] =====  IN camera::Download_FW \r\n"), 1);
  EXPECT_EQ(find("[ERR] Parameter is NULL\r\n"), 2);
  cam.VeltrixCam_UnInit();
  camera::SetLogCallback(testutil::CallbackLines::receive);
  EXPECT_EQ(cam.Download_FW(image, 16, 44, 0, 0, nullptr, nullptr, 0, 0, nullptr, nullptr),
            E_POINTER);
  EXPECT_EQ(count("[ERR] hand is NULL\r\n"), 1);
}

// A write-protected flash is refused before anything is written; option 1 releases the pin
// instead (the generation's pin bit into 0x2041 and 0x2043) and the download goes on.
TEST_F(DownloadFwTest, WriteProtectionRefusesOrIsReleasedWithOption1) {
  devsim::CameraConfig config;
  config.chipCode = 111;
  config.flash.flashType = 44;
  config.flash.initialContent = buildImage(111);
  config.writeProtect = true;
  int index = addCamera(config);
  ASSERT_EQ(open(index), S_OK);
  const auto image = buildImage(111, "", 0, kNewPid, 7);
  const auto before = flash(index, image.size());

  EXPECT_EQ(download(cam, image, 44), E_FAIL);
  EXPECT_EQ(count("[ERR] Device is protected\r\n"), 1);
  EXPECT_EQ(count("[ETC] ===== OUT camera::Download_FW \r\n"), 1);
  EXPECT_EQ(count("[TRACE] OUT Download_FW()\r\n"), 0);
  EXPECT_EQ(flash(index, image.size()), before);

  rig.bench().camera(index).clearLog();
  const DownloadOptions release = withOption(1);
  EXPECT_EQ(download(cam, image, 44, 1, &release), S_OK);
  auto writes = registerWrites(index);
  ASSERT_GE(writes.size(), 2u);
  EXPECT_EQ(writes[0].address, 0x2041);
  EXPECT_EQ(writes[0].value, 4);
  EXPECT_EQ(writes[1].address, 0x2043);
  EXPECT_EQ(writes[1].value, 4);
}

TEST_F(DownloadFwTest, Option1WritesNoPinOnChipsWithoutOne) {
  int index = addCamera(109, 0, buildImage(109));
  ASSERT_EQ(open(index), S_OK);
  const DownloadOptions release = withOption(1 | 0x40);
  EXPECT_EQ(download(cam, buildImage(109, "", 0, kNewPid, 7), 44, 1, &release), S_OK);
  for (const auto& w : registerWrites(index)) {
    EXPECT_NE(w.address, 0x2041);
    EXPECT_NE(w.address, 0x2043);
  }
}

// An enveloped image is downloaded without its 80-byte header; a damaged one is refused before
// the device is touched.
TEST_F(DownloadFwTest, EnvelopedImagesAreDecryptedAndChecked) {
  int index = addCamera(112, 0, buildImage(112));
  ASSERT_EQ(open(index), S_OK);
  const auto image = buildImage(112, "", 0, kNewPid, 7);
  auto wrapped = imagegen::wrapInEnvelope(image);
  ASSERT_TRUE(wrapped.ok()) << wrapped.error;

  auto damaged = wrapped.image;
  damaged[damaged.size() - 40] ^= 0x01;
  const auto before = flash(index, image.size());
  EXPECT_EQ(download(cam, damaged, 44), E_UNEXPECTED);
  EXPECT_EQ(flash(index, image.size()), before);
  EXPECT_EQ(count("[TRACE] OUT Download_FW()\r\n"), 1);

  EXPECT_EQ(download(cam, wrapped.image, 44), S_OK);
  EXPECT_EQ(flash(index, image.size()), image);
  rig.clock().sleepMs(2000);
  EXPECT_EQ(rig.facts(index)->pid, kNewPid);
}

// Progress in the user-pointer form reaches the sink each download passes: two downloads of
// different lengths run at once on two cameras, and each sink holds exactly the positions its
// own download reports in the plain form.
TEST_F(DownloadFwTest, UserPointerProgressReachesEachDownloadsOwnSink) {
  constexpr uint16_t kPids[2] = {0x2C01, 0x2C02};
  const std::vector<uint8_t> images[2] = {buildImage(112, "", 0x8000, kNewPid, 7),
                                          buildImage(112, "", 0x14000, kNewPid, 8)};
  camera second;
  camera* cams[2] = {&cam, &second};
  for (int k = 0; k < 2; ++k) {
    addCamera(112, 0, buildImage(112, "", 0, kPids[k]));
    ASSERT_EQ(cams[k]->VeltrixCam_Init_ID(imagegen::kDefaultVid, kPids[k]), S_OK);
  }
  auto start = [&](int k, ProgressCallbackWithUser progress, void* user) {
    return cams[k]->Download_FW(images[k].data(), static_cast<uint32_t>(images[k].size()), 44, 0, 0,
                                nullptr, nullptr, 0, 0, progress, user, nullptr);
  };
  // The plain form, one download after the other, gives each download's positions.
  std::vector<int> expected[2];
  for (int k = 0; k < 2; ++k) {
    progress.clear();
    ASSERT_EQ(
        cams[k]->Download_FW(images[k].data(), static_cast<uint32_t>(images[k].size()), 44, 0, 0,
                             nullptr, nullptr, 0, 0, testutil::ProgressValues::receive, nullptr),
        S_OK);
    expected[k] = progress.values();
    ASSERT_FALSE(expected[k].empty());
    EXPECT_EQ(expected[k].back(), 100);
  }
  ASSERT_NE(expected[0], expected[1]);

  std::vector<int> sinks[2];
  const ProgressCallbackWithUser report = [](void* user, int position) {
    static_cast<std::vector<int>*>(user)->push_back(position);
  };
  LibStatus answers[2] = {E_FAIL, E_FAIL};
  std::thread other([&] { answers[1] = start(1, report, &sinks[1]); });
  answers[0] = start(0, report, &sinks[0]);
  other.join();
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(answers[k], S_OK);
    EXPECT_EQ(sinks[k], expected[k]);
    EXPECT_EQ(flash(k, images[k].size()), images[k]);
  }
}

// Chip code 107 already in its boot ROM is not reset again; only its low-power state is cleared.
TEST_F(DownloadFwTest, ChipCode107InItsRomOnlyLeavesLowPower) {
  devsim::CameraConfig config;
  config.chipCode = 107;
  config.flash.flashType = 44;
  config.registers = {{0x2501, 1}};
  int index = addCamera(config);
  ASSERT_EQ(rig.facts(index)->pid, 0x0B12);
  ASSERT_EQ(open(index), S_OK);
  rig.clock().clearWaits();
  EXPECT_EQ(download(cam, buildImage(107, "", 0, kNewPid, 7), 44), S_OK);
  auto writes = registerWrites(index);
  ASSERT_FALSE(writes.empty());
  EXPECT_EQ(writes[0].address, 0x2501);
  EXPECT_EQ(writes[0].value, 0);
  EXPECT_EQ(count("[DBG] Disable LPML1\r\n"), 1);
  EXPECT_EQ(rig.clock().waits().front(), 10u);
  EXPECT_EQ(count("[ETC] ===== OUT camera::VeltrixCam_Init_Hub_Port \r\n"), 0);
}

// A 109 whose downloads keep failing (its flash refuses every erase and program) is tried five
// times; with the reset-after flag every retry is preceded by a re-open.
TEST_F(DownloadFwTest, ChipCode109IsTriedFiveTimes) {
  for (int32_t resetAfter : {1, 0}) {
    SCOPED_TRACE(resetAfter);
    testutil::CameraRig fresh;
    devsim::CameraConfig config;
    config.chipCode = 109;
    config.flash.flashType = 44;
    config.flash.initialContent = buildImage(109);
    config.flash.statusRegister = 0x1C;  // every block protected
    int index = fresh.addCamera(config);
    ASSERT_GE(index, 0);
    camera cam2;
    ASSERT_EQ(cam2.VeltrixCam_Init_ID(imagegen::kDefaultVid, 0x2C01), S_OK);
    logLines.clear();
    EXPECT_EQ(download(cam2, buildImage(109, "", 0, kNewPid, 7), 44, resetAfter),
              kStatusCompareFailed);
    EXPECT_EQ(count("[BMK] ===== INVOKE FUNCTION : Download_FW =====\r\n"), 5);
    EXPECT_EQ(count("[ERR]  !!! Download FAIL, retry !!! \r\n"), 4);
    EXPECT_EQ(count("[ETC] ===== OUT camera::VeltrixCam_Init_Hub_Port \r\n"), resetAfter ? 4 : 0);
    EXPECT_EQ(count("[DBG] Perform rescue flow.\r\n"), 0);
  }
}

// Flash type 41 gets one rescue and one more core download; any other type none.
TEST_F(DownloadFwTest, FlashType41GetsOneRescue) {
  for (int flashType : {41, 44}) {
    SCOPED_TRACE(flashType);
    testutil::CameraRig fresh;
    devsim::CameraConfig config;
    config.chipCode = 112;
    config.flash.flashType = flashType;
    config.flash.initialContent = buildImage(112);
    config.flash.statusRegister = 0x1C;
    int index = fresh.addCamera(config);
    ASSERT_GE(index, 0);
    camera cam2;
    ASSERT_EQ(cam2.VeltrixCam_Init_ID(imagegen::kDefaultVid, 0x2C01), S_OK);
    logLines.clear();
    EXPECT_EQ(download(cam2, buildImage(112, "", 0, kNewPid, 7), static_cast<uint8_t>(flashType)),
              kStatusCompareFailed);
    const bool rescued = flashType == 41;
    EXPECT_EQ(count("[BMK] ===== INVOKE FUNCTION : Download_FW =====\r\n"), rescued ? 2 : 1);
    EXPECT_EQ(count("[DBG] Perform rescue flow.\r\n"), rescued ? 1 : 0);
    EXPECT_EQ(count("[DBG] ** 3100.\r\n"), rescued ? 1 : 0);
  }
}

// A chip code 110 camera whose flash no longer keeps what is written, so that every core
// download fails its read-back check.
int wornCamera110(testutil::CameraRig& rig, devsim::CameraConfig config) {
  config.chipCode = 110;
  config.flash.chipCode = 110;
  std::string error;
  auto flash = testutil::makeWornFlash(config.flash, &error);
  EXPECT_TRUE(flash) << error;
  int index = rig.bench().addCamera(config, std::move(flash), &error);
  EXPECT_GE(index, 0) << error;
  return index;
}

// Chip code 110 with Shift and Ctrl held enters ISP mode through 0x20D8 whatever its state; the
// rescue of a failed flash type 41 download then finds it in its boot ROM and resets the flash's
// status registers through the SPI command port (the core's unlock already cleared them).
TEST_F(DownloadFwTest, ChipCode110ShiftCtrlEntersIspAndTheRescueClearsTheStatus) {
  devsim::CameraConfig config;
  config.flash.flashType = 41;
  config.flash.initialContent = buildImage(110);
  config.flash.statusRegister = 0x1C;
  config.registers = {{0x20D9, 0x80}};
  int index = wornCamera110(rig, config);
  ASSERT_EQ(open(index), S_OK);
  rig.backend().setKeyState({true, true});
  rig.bench().camera(index).clearLog();

  LibStatus s = download(cam, buildImage(110, "", 0, kNewPid, 7), 41);
  EXPECT_EQ(s, 1);  // the worn flash fails the read-back check, before and after the rescue
  auto writes = rig.bench().camera(index).registerAccesses();
  ASSERT_FALSE(writes.empty());
  bool isp = false;
  for (const auto& a : writes) {
    if (a.write && a.address == 0x20D8) {
      EXPECT_EQ(a.value, 0x5A);
      isp = true;
    }
    EXPECT_FALSE(a.write && a.address == 0x20DA);
  }
  EXPECT_TRUE(isp);
  EXPECT_EQ(count("[DBG] RE-ENUM\r\n"), 1);
  EXPECT_EQ(count("[DBG] Perform rescue flow.\r\n"), 1);
  EXPECT_EQ(count("[DBG] \t===> Get XBYTE[0x2C24] = 0x1C \r\n"), 0);
  EXPECT_EQ(count("[DBG] \t===> Get XBYTE[0x2C24] = 0x0 \r\n"), 3);
  EXPECT_EQ(count("[BMK] ===== INVOKE FUNCTION : Download_FW =====\r\n"), 2);
  ASSERT_NE(cam.hand, nullptr);
  EXPECT_EQ(cam.hand->pid, 0x0B12);
}

// Chip code 110 refusals set stage 27 and percent 100 and write nothing.
TEST_F(DownloadFwTest, ChipCode110Refusals) {
  struct Case {
    const char* name;
    uint8_t extendedState;
    int imageVersion;  // -1: a slot code image with "DZ" at 0x100
    LibStatus result;
    const char* message;
  };
  const Case cases[] = {
      {"not extended", 0x00, -1, E_NOINTERFACE, "[ERR] Cannot download binary to current device\n"},
      {"downgrade", 0x83, 0x82, E_UNEXPECTED,
       "[ERR] Protected code version not match, cannot downgrades to this version\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> image = buildImage(110, "code", 0, kNewPid, 7);
    std::vector<uint8_t> old = buildImage(110, c.imageVersion < 0 ? "plain" : "prefix");
    if (c.imageVersion >= 0) {
      // A protected-code image: "CY" at 0x100, a device prefix whose slot holds the code ("DZ"),
      // "PRO" and the protected-code version at 0x6000. The device's flash carries the mark too.
      image = buildImage(107, "prefix", 0, kNewPid, 7);
      image[0x8100] = 'D';
      image[0x8101] = 'Z';
      for (auto* img : {&image, &old}) {
        (*img)[0x6000] = 'P';
        (*img)[0x6001] = 'R';
        (*img)[0x6002] = 'O';
      }
      image[0x6003] = static_cast<uint8_t>(c.imageVersion);
    }
    testutil::CameraRig fresh;
    devsim::CameraConfig config;
    config.chipCode = 110;
    config.flash.flashType = 44;
    config.flash.initialContent = old;
    config.registers = {{0x20D9, c.extendedState}};
    int index = fresh.addCamera(config);
    ASSERT_GE(index, 0);
    camera cam2;
    ASSERT_EQ(cam2.VeltrixCam_Init_ID(fresh.facts(index)->vid, fresh.facts(index)->pid), S_OK);
    fresh.bench().camera(index).clearLog();
    logLines.clear();
    uint8_t stage = 0, percent = 0;
    EXPECT_EQ(download(cam2, image, 44, 1, nullptr, &stage, &percent), c.result);
    EXPECT_EQ(stage, 27);
    EXPECT_EQ(percent, 100);
    EXPECT_EQ(count(c.message), 1);
    for (const auto& a : fresh.bench().camera(index).registerAccesses()) EXPECT_FALSE(a.write);
  }
}

// With NoReEnum the camera is not opened again after the mode change: the download goes on
// after 1000 ms with the handle it has (which the restarted chip no longer answers).
TEST_F(DownloadFwTest, NoReEnumLeavesTheCameraUnopened) {
  writeSettings("[DEBUG]\r\nNoReEnum=1\r\n");
  int index = addCamera(110, 0, buildImage(110));
  ASSERT_EQ(open(index), S_OK);
  rig.backend().setKeyState({true, true});
  rig.clock().clearWaits();
  EXPECT_EQ(download(cam, buildImage(110, "", 0, kNewPid, 7), 44), kStatusDeviceGone);
  EXPECT_EQ(count("[DBG] NO RE-ENUM\r\n"), 1);
  EXPECT_EQ(count("[ETC] ===== OUT camera::VeltrixCam_Init_Hub_Port \r\n"), 0);
  EXPECT_EQ(rig.clock().waits(), std::vector<uint32_t>{1000});
}

}  // namespace
}  // namespace dltest

namespace dltest {
namespace {

// Chip code 110 in its extended mode with a protected-code image: equal versions re-enter the
// extended ISP mode (0x20DA), a newer image enters ISP mode (0x20D8); option 16 makes the
// device's version 2.
TEST_F(DownloadTest, ChipCode110ProtectedCodeVersionChoosesTheMode) {
  struct Case {
    const char* name;
    uint8_t imageVersion;
    uint32_t options;
    uint16_t reg;
    uint8_t value;
  };
  const Case cases[] = {
      {"equal", 0x83, 0, 0x20DA, 0x78},
      {"upgrade", 0x84, 0, 0x20D8, 0x5A},
      {"state 2", 0x03, 16, 0x20D8, 0x5A},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> image = buildImage(107, "prefix", 0, kNewPid, 7);
    std::vector<uint8_t> old = buildImage(110, "prefix");
    image[0x8100] = 'D';
    image[0x8101] = 'Z';
    for (auto* img : {&image, &old}) {
      (*img)[0x6000] = 'P';
      (*img)[0x6001] = 'R';
      (*img)[0x6002] = 'O';
    }
    image[0x6003] = c.imageVersion;
    testutil::CameraRig fresh;
    devsim::CameraConfig config;
    config.chipCode = 110;
    config.flash.flashType = 44;
    config.flash.initialContent = old;
    config.registers = {{0x20D9, 0x83}};
    int index = fresh.addCamera(config);
    ASSERT_GE(index, 0);
    camera cam2;
    ASSERT_EQ(cam2.VeltrixCam_Init_ID(fresh.facts(index)->vid, fresh.facts(index)->pid), S_OK);
    fresh.bench().camera(index).clearLog();
    const DownloadOptions options = withOption(c.options);
    EXPECT_EQ(download(cam2, image, 44, 1, c.options ? &options : nullptr), S_OK);
    std::vector<devsim::RegisterAccess> writes;
    for (const auto& a : fresh.bench().camera(index).registerAccesses()) {
      if (a.write) writes.push_back(a);
    }
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(writes[0].address, c.reg);
    EXPECT_EQ(writes[0].value, c.value);
    ASSERT_NE(cam2.hand, nullptr);  // opened again after the mode change
  }
}

}  // namespace
}  // namespace dltest

namespace dltest {
namespace {

// Chip code 110 with option 8 enters the extended ISP mode (0x20DA) before the ISP mode (0x20D8).
// After each mode command the camera either keeps its connection (a pause) or is opened again;
// the lines of the first change are dotted.
TEST_F(DownloadTest, ChipCode110ExtendedIspFirstFollowsEachModeChange) {
  struct Case {
    const char* name;
    std::vector<std::pair<uint16_t, uint8_t>> registers;
    const char* first;   // the connection line and the step of the extended mode's change
    const char* second;  // the same for the ISP mode's change
  };
  const Case cases[] = {
      {"keeps its connection", {{0x20DC, 1}, {0x20DD, 2}}, "[DBG] .C3\r\n|[DBG] .SKIP RE-ENUM\r\n",
       "[DBG] C3\r\n|[DBG] SKIP RE-ENUM\r\n"},
      {"re-enumerates", {{0x20DC, 0}, {0x20DD, 2}}, "[DBG] .C3\r\n|[DBG] .RE-ENUM\r\n",
       "[DBG] C3\r\n|[DBG] RE-ENUM\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testutil::CameraRig fresh;
    devsim::CameraConfig config;
    config.chipCode = 110;
    config.flash.flashType = 44;
    config.flash.initialContent = buildImage(110, "prefix");
    for (const auto& [address, value] : c.registers) config.registers.push_back({address, value});
    const int index = fresh.addCamera(config);
    ASSERT_GE(index, 0);
    camera cam2;
    ASSERT_EQ(cam2.VeltrixCam_Init_ID(fresh.facts(index)->vid, fresh.facts(index)->pid), S_OK);
    fresh.bench().camera(index).clearLog();
    logLines.clear();
    const DownloadOptions options = withOption(8);
    EXPECT_EQ(download(cam2, buildImage(110, "prefix", 0, kNewPid, 7), 44, 1, &options), S_OK);
    std::vector<devsim::RegisterAccess> writes;
    for (const auto& a : fresh.bench().camera(index).registerAccesses()) {
      if (a.write) writes.push_back(a);
    }
    ASSERT_GE(writes.size(), 2u);
    EXPECT_EQ(writes[0].address, 0x20DA);
    EXPECT_EQ(writes[0].value, 0x78);
    // The mode lines of this run, in order.
    std::string modeLines;
    for (const std::string& l : logLines.lines()) {
      if (l.find("RE-ENUM") != std::string::npos || l == "[DBG] .C3\r\n" || l == "[DBG] C3\r\n")
        modeLines += (modeLines.empty() ? "" : "|") + l;
    }
    EXPECT_EQ(modeLines, std::string(c.first) + "|" + c.second);
  }
}

// A chip code 110 rescue that never sees the boot ROM identity (the camera keeps its connection
// through every mode change) ends with the failed download's status, not with success.
TEST_F(DownloadTest, ChipCode110RescueThatNeverReachesTheRomKeepsTheFailure) {
  devsim::CameraConfig config;
  config.flash.flashType = 41;
  config.flash.initialContent = buildImage(110);
  config.registers = {{0x20DC, 1}, {0x20DD, 2}};  // keeps its connection
  int index = wornCamera110(rig, config);
  ASSERT_EQ(open(index), S_OK);
  rig.backend().setKeyState({true, true});
  // Without the reset after the failed core download (the worn flash fails its compare) the
  // chip stays in its ISP mode on the bus.
  EXPECT_EQ(download(cam, buildImage(110, "", 0, kNewPid, 7), 41, 0), 1);
  EXPECT_EQ(count("[DBG] SKIP RE-ENUM\r\n"), 1);
  EXPECT_EQ(count("[DBG] Perform rescue flow.\r\n"), 1);
  EXPECT_EQ(count("[ERR]  !!! Rescue FAIL, operation fail !!! \r\n"), 1);
  EXPECT_EQ(count("[BMK] ===== INVOKE FUNCTION : Download_FW =====\r\n"), 1);
}

}  // namespace
}  // namespace dltest
