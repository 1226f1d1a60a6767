// Downloads end to end on the simulator: the flash holds the image, the camera comes back with
// the image's identity, and the progress outputs and waits are the specified ones.
#include <numeric>

#include "tests/download/download_fixture.h"
#include "tests/support/param_names.h"

namespace dltest {
namespace {

constexpr uint16_t kOldPid = 0x2C01;
constexpr uint16_t kNewPid = 0x2C55;

struct ProgressPoint {
  uint8_t stage;
  uint8_t percent;
  int value;
};
uint8_t g_stage = 0;
uint8_t g_percent = 0;
std::vector<ProgressPoint> g_points;
void recordPoint(int value) {
  g_points.push_back({g_stage, g_percent, value});
}

struct E2eCase {
  const char* name;
  int chipCode;
  int flashType;
  bool startInRom;
  std::vector<std::pair<uint32_t, uint8_t>> patched;  // bytes the download writes on purpose
  std::vector<uint32_t> waitsBeforeSectors;           // then 50 ms per erased sector
  uint32_t blockSize;
};

void PrintTo(const E2eCase& c, std::ostream* os) {
  *os << c.name;
}

class DownloadE2eTest : public DownloadTest, public ::testing::WithParamInterface<E2eCase> {};

TEST_P(DownloadE2eTest, FlashHoldsTheImageAndTheCameraRunsIt) {
  const E2eCase& c = GetParam();
  std::vector<uint8_t> old =
      c.startInRom ? std::vector<uint8_t>{} : buildImage(c.chipCode, "", 0, kOldPid);
  int index = addCamera(c.chipCode, 0, old, c.flashType);
  ASSERT_EQ(open(index), S_OK);
  const std::vector<uint8_t> image = buildImage(c.chipCode, "", 0, kNewPid, 7);
  const uint32_t size = static_cast<uint32_t>(image.size());
  const std::vector<uint8_t> caller = image;
  rig.clock().clearWaits();
  g_points.clear();
  g_stage = g_percent = 0;

  LibStatus s = cam.Download_FW(image.data(), size, static_cast<uint8_t>(c.flashType), 0, 0,
                                &g_stage, &g_percent, 1, 0, recordPoint, nullptr);
  ASSERT_EQ(s, S_OK) << errorLines();
  EXPECT_EQ(image, caller);  // the caller's image is not touched
  EXPECT_EQ(g_stage, 25);
  EXPECT_EQ(g_percent, 100);

  // The flash: the image, with the flash type byte the download writes into it.
  std::vector<uint8_t> expected = image;
  for (auto [offset, value] : c.patched) expected[offset] = value;
  std::vector<uint8_t> content = flash(index, size);
  ASSERT_EQ(content.size(), expected.size());
  for (uint32_t i = 0; i < size; ++i) {
    ASSERT_EQ(content[i], expected[i]) << "offset 0x" << std::hex << i;
  }

  // Waits: the fixed ones, then 50 ms after each erased sector.
  const uint32_t sectors = (size + 4095) / 4096;
  std::vector<uint32_t> waits = c.waitsBeforeSectors;
  waits.insert(waits.end(), sectors, 50);
  EXPECT_EQ(rig.clock().waits(), waits);

  // Progress: 5 at the start (stage 22), the erase's values, the write percentages of the blocks
  // after the first (stage 23), 100 at the end (stage 25).
  std::vector<ProgressPoint> want;
  want.push_back({22, 5, 5});
  for (uint32_t k = 0; k < sectors; ++k)
    want.push_back({22, 5, static_cast<int>((5 + k) / (sectors / 5 + 1))});
  for (uint32_t off = c.blockSize; off < size; off += c.blockSize) {
    uint8_t p = static_cast<uint8_t>(off * 90 / size + 5);
    want.push_back({23, p, p});
  }
  want.push_back({25, 100, 100});
  ASSERT_EQ(g_points.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(g_points[i].stage, want[i].stage) << i;
    EXPECT_EQ(g_points[i].percent, want[i].percent) << i;
    EXPECT_EQ(g_points[i].value, want[i].value) << i;
  }

  // The chip was reset and boots the new image.
  rig.clock().sleepMs(2000);
  auto facts = rig.facts(index);
  ASSERT_TRUE(facts.has_value());
  EXPECT_EQ(facts->vid, imagegen::kDefaultVid);
  EXPECT_EQ(facts->pid, kNewPid);
}

// Flash type 44 uses the default command table: the flash type byte of chips 102 and 103 at
// 0xC006 and of 104 at 0x501F is 0, of 105 at 0x6010 is 1, of 107 and 109 at byte 2 is 4.
// Type 69 (a 32-byte-page part of command table 6) makes 104's byte 7; its attribute byte (2)
// makes the device program the plain blocks in 32-byte pages.
const E2eCase kCases[] = {
    {"c101", 101, 44, false, {}, {300, 300, 200}, 1024},
    {"c102", 102, 44, false, {{0xC006, 0}}, {300, 300, 200}, 1024},
    {"c103", 103, 44, false, {{0xC006, 0}}, {300, 300, 200}, 1024},
    {"c104", 104, 44, false, {{0x501F, 0}}, {300, 300, 200}, 1024},
    {"c104_table6", 104, 69, false, {{0x501F, 7}}, {300, 300, 200}, 1024},
    {"c105", 105, 44, false, {{0x6010, 1}}, {300, 300, 200}, 1024},
    {"c107", 107, 44, false, {{2, 4}}, {200, 2000, 300, 300, 200}, 1024},
    {"c107_rom", 107, 44, true, {{2, 4}}, {300, 300, 200}, 1024},
    {"c109", 109, 44, false, {{2, 4}}, {200}, 1024},
    {"c111", 111, 44, false, {}, {200, 300, 300, 200}, 1024},
    {"c112", 112, 44, false, {}, {300, 300, 200, 200}, 1024},
};

INSTANTIATE_TEST_SUITE_P(Chips, DownloadE2eTest, ::testing::ValuesIn(kCases), testutil::CaseName());

}  // namespace
}  // namespace dltest
