// Reset to ROM and the re-open at the camera's hub port.
#include "camlib/download/reset_to_rom.h"

#include "camlib/camera_data.h"
#include "tests/download/download_fixture.h"

using namespace camlib;

namespace dltest {
namespace {

using ResetToRomTest = DownloadTest;

constexpr uint16_t kRegFirmwareCommand = 0x20D8;
constexpr uint8_t kSoftReset = 0xA5;

// A camera that restarts comes back after `returnMs`; the re-open finds it on the try that
// follows, sleeping 500 ms after each failed one.
TEST_F(ResetToRomTest, ReopenWaitsForTheCameraAtItsHubPort) {
  struct Case {
    uint32_t returnMs;
    bool neverReturns;
    LibStatus result;
    std::vector<uint32_t> waits;
  };
  const Case cases[] = {
      {800, false, S_OK, {2000}},
      {2900, false, S_OK, {2000, 500, 500}},
      {800, true, ERROR_FUNCTION_FAILED, {2000, 500, 500, 500, 500, 500, 500, 500, 500, 500, 500}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.returnMs);
    testutil::CameraRig fresh;
    devsim::CameraConfig config;
    config.chipCode = 112;
    config.flash.flashType = 44;
    config.flash.initialContent = buildImage(112);
    config.reenumerationMs = c.returnMs;
    config.faults.noReturn = c.neverReturns;
    int index = fresh.addCamera(config);
    ASSERT_GE(index, 0);
    camera cam2;
    ASSERT_EQ(cam2.VeltrixCam_Init_ID(imagegen::kDefaultVid, 0x2C01), S_OK);
    DeviceOSInfo place;
    ASSERT_EQ(cam2.Get_information_OS(&place, nullptr), S_OK);
    const uint64_t before = *fresh.bench().deviceIdOf(index);
    ASSERT_EQ(cam2.SetASICRegister(kRegFirmwareCommand, kSoftReset), S_OK);
    fresh.clock().clearWaits();

    EXPECT_EQ(ReopenCamera(cam2, place, kResetReopenTries, kResetReopenPauseMs), c.result);
    EXPECT_EQ(fresh.clock().waits(), c.waits);
    if (c.result == S_OK) {
      ASSERT_NE(cam2.hand, nullptr);
      EXPECT_NE(*fresh.bench().deviceIdOf(index), before);  // a new enumeration
      EXPECT_EQ(cam2.hand->pid, 0x2C01);                    // running its firmware again
    } else {
      EXPECT_EQ(cam2.hand, nullptr);
    }
  }
}

TEST_F(ResetToRomTest, ChipCode109IsLeftToItsDownload) {
  int index = addCamera(109, 0, buildImage(109));
  ASSERT_EQ(open(index), S_OK);
  rig.bench().camera(index).clearLog();
  EXPECT_EQ(cam.ResetToROMBeforeDL(), S_OK);
  EXPECT_TRUE(rig.bench().camera(index).log().empty());
  EXPECT_EQ(count("[ETC] =====  IN camera::ResetToROMBeforeDL \r\n"), 1);
  EXPECT_EQ(count("[ETC] ===== OUT camera::ResetToROMBeforeDL \r\n"), 0);
}

// A chip code 107 firmware whose product state is 2 or more is only closed and opened again: no
// register is written and no core reset is made. (Class byte 0xE1 keeps it a 107 with that
// product byte.)
TEST_F(ResetToRomTest, ChipCode107InProductState2IsOnlyReopened) {
  devsim::CameraConfig config;
  config.chipCode = 107;
  config.flash.flashType = 44;
  config.flash.initialContent = buildImage(107);
  config.registers = {{0x20FF, 0xE1}, {0x2051, 2}};
  int index = addCamera(config);
  ASSERT_EQ(open(index), S_OK);
  rig.bench().camera(index).clearLog();
  rig.clock().clearWaits();
  EXPECT_EQ(cam.ResetToROMBeforeDL(), S_OK);
  EXPECT_TRUE(registerWrites(index).empty());
  EXPECT_EQ(rig.clock().waits(), std::vector<uint32_t>{2000});
  ASSERT_NE(cam.hand, nullptr);
  EXPECT_EQ(cam.hand->pid, 0x2C01);
  EXPECT_EQ(count("[ETC] ===== OUT camera::ResetToROMBeforeDL \r\n"), 1);
}

// Chip code 107 in product state 1 takes the core's way into the boot ROM: ISP on, sector 0
// erased, chip reset; the camera comes back as the boot ROM at the same port.
TEST_F(ResetToRomTest, ChipCode107EntersItsBootRom) {
  int index = addCamera(107, 0, buildImage(107));
  ASSERT_EQ(open(index), S_OK);
  rig.clock().clearWaits();
  EXPECT_EQ(cam.ResetToROMBeforeDL(), S_OK);
  ASSERT_NE(cam.hand, nullptr);
  EXPECT_EQ(cam.hand->vid, 0x2E7B);
  EXPECT_EQ(cam.hand->pid, 0x0B12);
  auto head = flash(index, 4096);
  EXPECT_TRUE(std::all_of(head.begin(), head.end(), [](uint8_t b) { return b == 0xFF; }));
  EXPECT_EQ(rig.clock().waits(), (std::vector<uint32_t>{200, 2000}));
}

// Chip code 110: the silicon stage and the skip flag decide whether the camera is opened again.
TEST_F(ResetToRomTest, ChipCode110ReopensUnlessItKeepsItsConnection) {
  struct Case {
    const char* name;
    uint8_t stage;
    uint8_t skip;
    bool noReEnum;
    std::vector<std::string> lines;  // in order
    bool reopened;
    std::vector<uint32_t> waits;
  };
  const Case cases[] = {
      {"stage 3", 3, 1, false, {"[DBG] <=C2\r\n", "[DBG] RE-ENUM.\r\n"}, true, {2000}},
      {"stage 0", 0, 0, false, {"[DBG] C5.\r\n", "[DBG] RE-ENUM.\r\n"}, true, {2000}},
      {"skip", 2, 1, false, {"[DBG] C3.\r\n", "[DBG] SKIP RE-ENUM.\r\n"}, false, {1000}},
      {"setting", 3, 0, true, {"[DBG] NO RE-ENUM.\r\n"}, false, {1000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testutil::CameraRig fresh;
    devsim::CameraConfig config;
    config.chipCode = 110;
    config.flash.flashType = 44;
    config.flash.initialContent = buildImage(110);
    config.registers = {{0x20DD, c.stage}, {0x20DC, c.skip}};
    int index = fresh.addCamera(config);
    ASSERT_GE(index, 0);
    writeSettings(c.noReEnum ? "[DEBUG]\nNoReEnum=1\n" : "");
    camera cam2;
    ASSERT_EQ(cam2.VeltrixCam_Init_ID(imagegen::kDefaultVid, 0x2C01), S_OK);
    const uint64_t before = *fresh.bench().deviceIdOf(index);
    logLines.clear();
    fresh.clock().clearWaits();

    EXPECT_EQ(cam2.ResetToROMBeforeDL(), S_OK);
    int at = 0;
    for (const auto& line : c.lines) {
      at = find(line, at);
      EXPECT_GE(at, 0) << line;
    }
    for (const char* other :
         {"[DBG] <=C2\r\n", "[DBG] C3.\r\n", "[DBG] C4.\r\n", "[DBG] C5.\r\n"}) {
      if (std::find(c.lines.begin(), c.lines.end(), other) == c.lines.end()) {
        EXPECT_EQ(count(other), 0) << other;
      }
    }
    EXPECT_EQ(fresh.clock().waits(), c.waits);
    if (c.reopened) {
      ASSERT_NE(cam2.hand, nullptr);
      EXPECT_NE(*fresh.bench().deviceIdOf(index), before);
      EXPECT_EQ(cam2.hand->pid, 0x0B12);
    } else {
      EXPECT_NE(cam2.hand, nullptr);
    }
  }
}

TEST_F(ResetToRomTest, CoresThatCannotEnterTheRomFailTheRequest) {
  int index = addCamera(112, 0, buildImage(112));
  ASSERT_EQ(open(index), S_OK);
  EXPECT_EQ(cam.ResetToROMBeforeDL(), E_NOTIMPL);
  EXPECT_EQ(count("[ERR] [0x80004001] Not implemented\r\n"), 1);
  EXPECT_EQ(count("[ETC] ===== OUT camera::ResetToROMBeforeDL \r\n"), 1);
  EXPECT_NE(cam.hand, nullptr);  // not closed
}

TEST_F(ResetToRomTest, ClosedCameraAnswersEPointer) {
  cam.VeltrixCam_UnInit();
  camera::SetLogCallback(
      testutil::CallbackLines::receive);  // closing the context re-created the logger
  EXPECT_EQ(cam.ResetToROMBeforeDL(), E_POINTER);
  EXPECT_EQ(cam.Reset(), E_POINTER);
  EXPECT_EQ(count("[ERR] hand is NULL\r\n"), 2);
}

// The reset after a download restarts the chip without re-opening it: the camera comes back
// with the firmware in its flash.
TEST_F(ResetToRomTest, ResetRestartsIntoTheFlashFirmware) {
  for (int chip : {112, 109}) {
    SCOPED_TRACE(chip);
    testutil::CameraRig fresh;
    int index = fresh.addCamera(chip, buildImage(chip), 0, 44);
    ASSERT_GE(index, 0);
    camera cam2;
    ASSERT_EQ(cam2.VeltrixCam_Init_ID(imagegen::kDefaultVid, 0x2C01), S_OK);
    const uint64_t before = *fresh.bench().deviceIdOf(index);
    EXPECT_EQ(cam2.Reset(), S_OK);
    fresh.clock().sleepMs(2000);
    auto id = fresh.bench().deviceIdOf(index);
    ASSERT_TRUE(id.has_value());
    EXPECT_NE(*id, before);
    EXPECT_EQ(fresh.facts(index)->pid, 0x2C01);
  }
}

}  // namespace
}  // namespace dltest
