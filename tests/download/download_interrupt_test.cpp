// A camera that disappears in the middle of a download, at every transfer of it: plugged in again
// it runs the new image (verified in full), still runs the old one untouched, or boots into its
// boot ROM; a flash whose header would boot while the rest is not the image never happens; and a
// second download from there succeeds.
#include "tests/download/download_fixture.h"
#include "tests/support/param_names.h"

namespace dltest {
namespace {

constexpr uint16_t kOldPid = 0x2C01;
constexpr uint16_t kNewPid = 0x2C55;

struct InterruptCase {
  const char* name;  // the procedure variant it stands for
  int chipCode;
  uint32_t size;
  uint16_t romPid;
  std::vector<std::pair<uint32_t, uint8_t>> patched;
};

// One camera with the old image, opened.
struct Station : testutil::CameraRig {
  Station(const InterruptCase& c, const std::vector<uint8_t>& old) {
    EXPECT_TRUE(addAndOpen(c.chipCode, old));
  }
  std::vector<uint8_t> flash(size_t n) { return flashHead(index, n); }
  LibStatus download(const std::vector<uint8_t>& image) {
    return cam.Download_FW(image.data(), static_cast<uint32_t>(image.size()), 44, 0, 0, nullptr,
                           nullptr, 1, 0, nullptr, nullptr);
  }
};

void PrintTo(const InterruptCase& c, std::ostream* os) {
  *os << c.name;
}

class DownloadInterruptTest : public DownloadTest,
                              public ::testing::WithParamInterface<InterruptCase> {};

TEST_P(DownloadInterruptTest, EveryInterruptionLeavesABootableOrRecoverableCamera) {
  const InterruptCase& c = GetParam();
  const auto old = buildImage(c.chipCode, "", c.size, kOldPid, 3);
  const auto image = buildImage(c.chipCode, "", c.size, kNewPid, 7);
  std::vector<uint8_t> written = image;
  for (auto [offset, value] : c.patched) written[offset] = value;

  uint64_t transfers = 0;
  {
    Station clean(c, old);
    const uint64_t start = clean.device().transferCount();
    ASSERT_EQ(clean.download(image), S_OK);
    transfers = clean.device().transferCount() - start;
    ASSERT_EQ(clean.flash(image.size()), written);
  }
  ASSERT_GT(transfers, 20u);

  int ranNew = 0, ranOld = 0, inRom = 0, deviceGone = 0;
  for (uint64_t n = 1; n <= transfers; ++n) {
    SCOPED_TRACE(::testing::Message() << "interrupted at transfer " << n << " of " << transfers);
    Station s(c, old);
    s.device().faults().unplugAt = s.device().transferCount() + n;
    deviceGone += s.download(image) == kStatusDeviceGone;
    s.device().faults().unplugAt = 0;
    s.bench().plug(s.index);

    auto facts = s.facts(s.index);
    ASSERT_TRUE(facts.has_value());
    const auto content = s.flash(image.size());
    if (facts->vid == imagegen::kDefaultVid && facts->pid == kNewPid) {
      ASSERT_EQ(content, written);
      ++ranNew;
    } else if (facts->vid == imagegen::kDefaultVid && facts->pid == kOldPid) {
      ASSERT_EQ(content, old);
      ++ranOld;
    } else {
      ASSERT_EQ(facts->vid, 0x2E7B);
      ASSERT_EQ(facts->pid, c.romPid);
      ++inRom;
    }

    // A second download from there.
    camera again;
    ASSERT_EQ(again.VeltrixCam_Init_ID(facts->vid, facts->pid), S_OK);
    ASSERT_EQ(again.Download_FW(image.data(), static_cast<uint32_t>(image.size()), 44, 0, 0,
                                nullptr, nullptr, 1, 0, nullptr, nullptr),
              S_OK);
    ASSERT_EQ(s.flash(image.size()), written);
    s.clock().sleepMs(2000);
    ASSERT_EQ(s.facts(s.index)->pid, kNewPid);
  }
  // The loop saw the camera in the boot ROM (interruptions in the write phase) and with the new
  // image (interruptions after the header block).
  EXPECT_GT(inRom, 0);
  EXPECT_GT(ranNew, 0);
  EXPECT_GT(deviceGone, 0);  // the download reports the vanished device
  (void)ranOld;
}

const InterruptCase kCases[] = {
    {"Core_058", 104, 0x3000, 0x0C43, {}},
    {"Core_058_rom_entry", 107, 0x4000, 0x0B12, {{2, 4}}},
    {"Core_061", 112, 0x3000, 0x0B18, {}},
    {"Core_057", 111, 0x3000, 0x0B17, {}},
    {"Core_033", 109, 0x4800, 0x0B17, {{2, 4}}},
    {"Core_032", 105, 0x3000, 0x0B10, {}},
    {"Core_056_plain", 110, 0x3000, 0x0B12, {}},
};

INSTANTIATE_TEST_SUITE_P(Variants, DownloadInterruptTest, ::testing::ValuesIn(kCases),
                         testutil::CaseName());

}  // namespace
}  // namespace dltest
