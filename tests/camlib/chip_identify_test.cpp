/*
 * Tests chip identification against a fake camera whose registers, control replies and failures
 * each test scripts. The fixture binds a context's extension unit to the fake camera's first
 * enumerated filter. It also points the module directory at a fresh temporary folder, where a
 * setting.ini can be written. Each test calls IdentifyChip with a class byte and USB ids. It then
 * checks the chip code, the variant, the flash select level, the core that SelectCore picks, and
 * the captured log lines.
 */
#include "camlib/chip_identify.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/clock.h"
#include "base/paths.h"
#include "camlib/camera.h"
#include "camlib/camera_data.h"
#include "tests/host/fake_backend.h"
#include "tests/support/log_capture.h"

using namespace camlib;

namespace {

// A context bound to a fake camera's unit, as after certification.
struct IdentifyTest : ::testing::Test {
  base::VirtualClock clock;
  base::ScopedClock scoped{clock};
  fake::Backend backend;
  std::shared_ptr<fake::Camera> cam;
  std::unique_ptr<camera::kData> ctx;
  std::string dir;
  testutil::LogCapture log;

  void SetUp() override {
    backend.addRootHub(1);
    cam = backend.addCamera("1-1", "usb1", 1, 0x2E7B, 0x0B19, 0x0100);
    std::vector<std::shared_ptr<host::VideoFilter>> filters;
    ASSERT_EQ(host::enumerateVideoInputDevices(backend, filters), S_OK);
    ctx = std::make_unique<camera::kData>();
    ExtContext* ext = ctx->EnsureExt();
    ASSERT_EQ(filters[0]->queryControl(ext->control), S_OK);
    ext->nodeId = 2;
    ext->property.Set = kExtensionUnitGuids[0];
    // A new GUID per run gives each test its own settings folder, so a setting.ini written by one
    // test is never read by another.
    dir = base::tempDirectory() + "chipid_" + base::newGuidString();
    ASSERT_TRUE(std::filesystem::create_directories(dir));
    base::setModuleDirectory(dir);
  }
  void TearDown() override {
    // The module directory is cleared before the folder is removed, so nothing keeps pointing at a
    // deleted path; a failed removal is ignored.
    base::setModuleDirectory("");
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
  // The stream opens with truncation, so each call replaces the whole file rather than adding
  // sections to the earlier text.
  void settings(const std::string& text) { std::ofstream(dir + "/setting.ini") << text; }
};

// One identification row: the register map (address to value) handed to the fake camera, the
// arguments to IdentifyChip, and the expected code, variant, select level and core name.
struct Case {
  const char* what;
  std::map<uint16_t, uint8_t> registers;
  uint8_t classByte;
  uint16_t vid, pid, bcd;
  uint8_t code, variant, select;
  std::string core;  // the serving core's name
};

TEST_F(IdentifyTest, RegistersAndClassByteGiveChipCodeVariantAndCore) {
  // The rows show which inputs decide the result. Mark 0x3E at 0x20A4 with 0x80 at 0x20A1 gives
  // 113 'u', but gives 't' for ids 0x04F2/0xB6C8, and 0x20A5 = 0x10 gives 'v' and Core_062C. Class
  // 0x65 is the only row that sets select level 2. Class 0x13 gives 112 and class 0x12 gives 110.
  const Case cases[] = {
      {"mark 0x3E, bit 7 set: non-NB",
       {{0x20A4, 0x3E}, {0x20A1, 0x80}},
       0,
       1,
       2,
       3,
       113,
       'u',
       0,
       "Core_062"},
      {"mark 0x3E, listed NB camera",
       {{0x20A4, 0x3E}, {0x20A1, 0x80}},
       0,
       0x04F2,
       0xB6C8,
       0,
       113,
       't',
       0,
       "Core_062"},
      {"mark 0x3E, listed camera needs its bcd",
       {{0x20A4, 0x3E}, {0x20A1, 0x80}},
       0,
       0x2E7B,
       0x0B19,
       0x0200,
       113,
       'u',
       0,
       "Core_062"},
      {"mark 0x3E, selector >= 16: DFU",
       {{0x20A4, 0x3E}, {0x20A5, 0x10}},
       0,
       1,
       2,
       3,
       113,
       'v',
       0,
       "Core_062C"},
      {"mark 0x41, bit 7: V530 NB",
       {{0x20A4, 0x41}, {0x20A1, 0x80}},
       0,
       1,
       2,
       3,
       115,
       '{',
       0,
       "Core_065"},
      {"product 5", {{0x2051, 5}}, 0x80, 1, 2, 3, 112, 's', 0, "Core_061"},
      {"product 6", {{0x2051, 6}}, 0x80, 1, 2, 3, 113, 't', 0, "Core_062"},
      {"class 0x6_ selects level 2",
       {{0x041B, 0x0D}, {0x04D2, 0x08}},
       0x65,
       1,
       2,
       3,
       102,
       'f',
       2,
       "Core_058"},
      {"class 0xC5, product 4: car",
       {{0x2051, 4}, {0x041B, 0x0D}, {0x04D2, 0x08}},
       0xC5,
       1,
       2,
       3,
       111,
       'q',
       0,
       "Core_057"},
      {"class 0xC5, product 2",
       {{0x2051, 2}, {0x041B, 0x0D}, {0x04D2, 0x08}},
       0xC5,
       1,
       2,
       3,
       111,
       'r',
       0,
       "Core_057"},
      {"class 0xA_, sub-class 0x10: MCM",
       {{0x20D0, 0x10}, {0x041B, 0x0D}, {0x04D2, 0x08}},
       0xA2,
       1,
       2,
       3,
       108,
       'l',
       0,
       "Core_032F"},
      {"class 0x0E", {{0x041B, 0x0D}, {0x04D2, 0x08}}, 0x0E, 1, 2, 3, 110, 'n', 0, "Core_056"},
      {"class 0x13 (odd)",
       {{0x041B, 0x0D}, {0x04D2, 0x08}},
       0x13,
       1,
       2,
       3,
       112,
       's',
       0,
       "Core_061"},
      {"class 0x12 (even)",
       {{0x041B, 0x0D}, {0x04D2, 0x08}},
       0x12,
       1,
       2,
       3,
       110,
       'n',
       0,
       "Core_056"},
      {"class 0x1F skips control 17", {}, 0x1F, 1, 2, 3, 112, 's', 0, "Core_061"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The map is replaced as a whole, so registers from an earlier row never leak into the next.
    cam->registers = c.registers;
    // Level 7 is set first, so the expected 0 or 2 proves IdentifyChip wrote the level and did not
    // keep a leftover one.
    SetFlashSelectLevel(7);
    ASSERT_EQ(ctx->IdentifyChip(c.classByte, c.vid, c.pid, c.bcd), S_OK);
    EXPECT_EQ(ctx->ext->chipCode, c.code);
    EXPECT_EQ(ctx->ext->chipVariant, c.variant);
    EXPECT_EQ(GetFlashSelectLevel(), c.select);
    EXPECT_EQ(SelectCore(ctx->ext->chipCode, ctx->ext->chipVariant).name, c.core);
    // The context keeps the vendor id it was given, whatever branch chose the chip.
    EXPECT_EQ(ctx->vid, c.vid);
  }
}

// Selector 1 at 0x20A5 is below 16, so the row-table rule alone would not give 'v'; here byte 10
// of the 64-byte packet on control 22 being 0x3E decides it.
TEST_F(IdentifyTest, FirstFlashPacketDecidesTheDfuVariant) {
  cam->registers = {{0x20A4, 0x3E}, {0x20A5, 1}};
  std::vector<uint8_t> packet(64, 0);
  packet[10] = 0x3E;
  cam->values[22] = packet;
  ASSERT_EQ(ctx->IdentifyChip(0, 1, 2, 3), S_OK);
  EXPECT_EQ(ctx->ext->chipVariant, 'v');
  // The packet was read from flash address 0.
  bool addressSet = false;
  for (const auto& r : cam->log) {
    if (r.selector == 14 && r.query == host::XuQuery::SetCur) {
      // Each matching request overwrites the flag, so only the last address write on selector 14
      // has to be four zero bytes.
      addressSet = r.data == std::vector<uint8_t>{0, 0, 0, 0};
    }
  }
  EXPECT_TRUE(addressSet);
}

TEST_F(IdentifyTest, Control17NamesTheChipUnlessTheBoardTestHolds) {
  // With a 4-byte length on control 17 its contents name the chip: {0x31, 0x12, 0x20, 0x20} gives
  // 114 'w', and other bytes under class 0x80 give 111 'q'.
  cam->lengths[17] = 4;
  cam->values[17] = {0x31, 0x12, 0x20, 0x20};
  ASSERT_EQ(ctx->IdentifyChip(0x80, 1, 2, 3), S_OK);
  EXPECT_EQ(ctx->ext->chipCode, 114);
  EXPECT_EQ(ctx->ext->chipVariant, 'w');
  cam->values[17] = {1, 2, 3, 4};
  ASSERT_EQ(ctx->IdentifyChip(0x80, 1, 2, 3), S_OK);
  EXPECT_EQ(ctx->ext->chipCode, 111);
  EXPECT_EQ(ctx->ext->chipVariant, 'q');
  // With these two registers present, the same class byte gives 104 and the control 17 reply no
  // longer decides.
  cam->registers = {{0x041B, 0x0D}, {0x04D2, 0x08}};
  ASSERT_EQ(ctx->IdentifyChip(0x80, 1, 2, 3), S_OK);
  EXPECT_EQ(ctx->ext->chipCode, 104);
}

TEST_F(IdentifyTest, FailedReadsStopTheDecision) {
  // A failure inside the 113 branch keeps the code and fails.
  cam->registers = {{0x20A4, 0x3E}};
  // The mark has already chosen 113 when the 0x20A1 read fails, so the code stays while the
  // variant stays unknown, which SelectCore maps to Core_058.
  cam->registerReadFailures[0x20A1] = kStatusDeviceGone;
  EXPECT_EQ(ctx->IdentifyChip(0, 1, 2, 3), kStatusDeviceGone);
  EXPECT_EQ(ctx->ext->chipCode, 113);
  EXPECT_EQ(ctx->ext->chipVariant, kChipCodeUnknown);
  EXPECT_STREQ(SelectCore(ctx->ext->chipCode, ctx->ext->chipVariant).name, "Core_058");
  // A failure before any code was found gives code 101 and success.
  cam->registerReadFailures = {{0x20A4, kStatusNotReady}};
  EXPECT_EQ(ctx->IdentifyChip(0, 1, 2, 3), S_OK);
  EXPECT_EQ(ctx->ext->chipCode, 101);
  // Chip code 110 needs its extra register.
  cam->registerReadFailures = {{0x20DD, kStatusDeviceGone}};
  cam->registers = {{0x041B, 0x0D}, {0x04D2, 0x08}};
  EXPECT_EQ(ctx->IdentifyChip(0x12, 1, 2, 3), kStatusDeviceGone);
  EXPECT_EQ(ctx->ext->chipCode, 110);
  // No context: nothing is read.
  ctx->ext = nullptr;
  EXPECT_EQ(ctx->IdentifyChip(0, 1, 2, 3), E_POINTER);
  EXPECT_EQ(log.countContaining("pExt is NULL"), 1);
}

TEST_F(IdentifyTest, SettingsForceTheChipAfterIdentification) {
  cam->registers = {{0x2051, 5}};
  // The settings override the registers: product 5 alone would give 112, yet the result is 115 '{'
  // and the log reports the selection.
  settings("[SETTING]\nICT=12\n[DEBUG]\nICT=1\nwhoareyou=1\n");
  ASSERT_EQ(ctx->IdentifyChip(0, 1, 2, 3), S_OK);
  EXPECT_EQ(ctx->ext->chipCode, 115);
  EXPECT_EQ(ctx->ext->chipVariant, '{');
  EXPECT_EQ(log.countContaining("Select V530"), 1);
  EXPECT_EQ(log.countContaining("I'm RUVO_V530 DFU NB"), 1);

  settings("[TEST]\nForceMCM=1\n[SETTING]\nICT=2\n");
  ASSERT_EQ(ctx->IdentifyChip(0, 1, 2, 3), S_OK);
  // ForceMCM is present, but the ICT value still sets the final code 105.
  EXPECT_EQ(ctx->ext->chipCode, 105);  // ICT is applied last

  settings("[TEST]\nForceMCM=1\n[DEBUG]\nICT=15\nwhoareyou=1\n");
  ASSERT_EQ(ctx->IdentifyChip(0, 1, 2, 3), S_OK);
  // ForceMCM with [DEBUG] ICT=15 ends at 108 'l'; the log count covers the whole test, so the
  // message appeared exactly once.
  EXPECT_EQ(ctx->ext->chipCode, 108);
  EXPECT_EQ(ctx->ext->chipVariant, 'l');
  EXPECT_EQ(log.countContaining("I'm RUVO_V350"), 1);
}

}  // namespace
