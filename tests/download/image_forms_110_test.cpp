// Chip code 110 images of the forms the image builder makes for the extended mode's checks, end
// to end on the simulator: an image of type "S" (a "CY" code header without a device prefix), a
// device and an image of type "T" (a device prefix with no slot selected), and whole extended
// flashes with the protected-code mark "PRO" and its version.
#include <algorithm>

#include "tests/download/download_fixture.h"
#include "tests/support/param_names.h"

namespace dltest {
namespace {

constexpr uint16_t kOldPid = 0x2C01;
constexpr uint16_t kNewPid = 0x2C57;
constexpr int kFlashType = 44;
constexpr uint8_t kExtendedBit = 0x80;  // 0x20D9: the firmware runs the extended mode

std::vector<uint8_t> image110(const char* form, uint16_t pid, std::optional<uint8_t> pro = {}) {
  imagegen::ImageRequest r;
  r.chipCode = 110;
  r.form = form;
  r.pid = pid;
  r.seed = pid;
  r.size = 0x18000;
  r.protectedVersion = pro;
  return testutil::builtImage(r);
}

struct FormCase {
  const char* name;
  const char* cameraForm;
  std::optional<uint8_t> cameraPro;
  bool strap;
  uint8_t protectedVersion;  // 0x20D9 (with the extended bit): the camera's protected code
  const char* imageForm;
  std::optional<uint8_t> imagePro;
  LibStatus result;
  const char* line;   // a log line the download writes
  uint16_t pidAfter;  // kOldPid: nothing was written
  uint8_t stage = 0;  // the stage byte a refusal leaves (0: none set)
  // The mode command the preparation sends: 0x20DA 0x78 (extended ISP), 0x20D8 0x5A (ISP).
  std::pair<uint16_t, uint8_t> command = {0, 0};
};

void PrintTo(const FormCase& c, std::ostream* os) {
  *os << c.name;
}

class ImageForms110Test : public DownloadTest, public ::testing::WithParamInterface<FormCase> {};

TEST_P(ImageForms110Test, ExtendedCameraChecksTheImageForm) {
  const FormCase& c = GetParam();
  const auto old = image110(c.cameraForm, kOldPid, c.cameraPro);
  devsim::CameraConfig config;
  config.chipCode = 110;
  config.flash.flashType = kFlashType;
  config.flash.initialContent = old;
  config.extendedStrap = c.strap;
  config.registers = {{0x20D9, static_cast<uint8_t>(kExtendedBit | c.protectedVersion)}};
  int index = addCamera(config);
  ASSERT_EQ(open(index), S_OK);
  const auto image = image110(c.imageForm, kNewPid, c.imagePro);
  const auto before = flash(index, 0x40000);
  uint8_t stage = 0, percent = 0;
  EXPECT_EQ(cam.Download_FW(image.data(), static_cast<uint32_t>(image.size()), kFlashType, 0, 0,
                            &stage, &percent, 1, 0, nullptr, nullptr),
            c.result)
      << errorLines();
  EXPECT_GE(find(c.line), 0) << c.line;
  if (c.result != S_OK) {
    EXPECT_EQ(stage, c.stage);
    EXPECT_EQ(flash(index, 0x40000), before);
  }
  if (c.command.first != 0) {
    const auto writes = registerWrites(index);
    EXPECT_TRUE(std::any_of(writes.begin(), writes.end(), [&](const devsim::RegisterAccess& a) {
      return a.address == c.command.first && a.value == c.command.second;
    }));
  }
  rig.clock().sleepMs(3000);
  auto facts = rig.facts(index);
  ASSERT_TRUE(facts.has_value());
  EXPECT_EQ(facts->pid, c.pidAfter);
}

// The camera's protected-code version is the whole of register 0x20D9, the extended bit
// included; the image's the byte after "PRO".
const FormCase kForms[] = {
    {"type_S_image", "prefix", std::nullopt, false, 0, "cy", std::nullopt, E_UNEXPECTED,
     "[ERR] Cannot download this FW to secureBIO device.\r\n", kOldPid},
    {"type_T_image_on_type_T_camera", "unselected", std::nullopt, true, 0, "unselected",
     std::nullopt, E_NOINTERFACE, "[ERR] you cannot pass\r\n", kOldPid, 25},
    {"protected_code_downgrade", "prefix", 0x83, false, 0x83, "prefix", 0x82, E_UNEXPECTED,
     "[ERR] Protected code version not match, cannot downgrades to this version\r\n", kOldPid,
     27},
    {"protected_code_same_version", "prefix", 0x83, false, 0x83, "prefix", 0x83, S_OK,
     "[DBG] Pro mode\r\n", kNewPid, 0, {0x20DA, 0x78}},
    {"protected_code_upgrade", "prefix", 0x81, false, 0x81, "prefix", 0x82, S_OK,
     "[DBG] RE-ENUM\r\n", kNewPid, 0, {0x20D8, 0x5A}},
    {"camera_without_protected_code", "prefix", std::nullopt, false, 0, "prefix", 0x82, S_OK,
     "[DBG] RE-ENUM\r\n", kNewPid, 0, {0x20D8, 0x5A}},
};

INSTANTIATE_TEST_SUITE_P(Forms, ImageForms110Test, ::testing::ValuesIn(kForms),
                         testutil::CaseName());

}  // namespace
}  // namespace dltest
