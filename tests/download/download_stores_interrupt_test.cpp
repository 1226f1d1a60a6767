// A camera that disappears at every transfer of a chip code 110 extended download and of a chip
// code 114 SPI flash download: plugged in again it runs the complete new image, the old one, or
// its boot ROM (the extended ISP of a strapped 110), never a half-written image; and a second
// download from there succeeds.
#include "tests/download/download_fixture.h"
#include "tests/support/param_names.h"

namespace dltest {
namespace {

constexpr uint16_t kOldPid = 0x2C01;
constexpr uint16_t kNewPid = 0x2C57;

struct StoresInterruptCase {
  const char* name;
  int chipCode;
  const char* oldForm;
  const char* newForm;
  uint32_t oldSize;
  uint32_t newSize;
  uint32_t codeAt;  // where the new code lands in the flash
  uint16_t romPid;
};

void PrintTo(const StoresInterruptCase& c, std::ostream* os) {
  *os << c.name;
}

struct Bench1 : testutil::CameraRig {
  explicit Bench1(const StoresInterruptCase& c, const std::vector<uint8_t>& old) {
    devsim::CameraConfig config;
    config.chipCode = c.chipCode;
    config.flash.flashType = 44;
    config.flash.initialContent = old;
    config.extendedStrap = c.chipCode == 110;
    EXPECT_TRUE(addAndOpen(config));
  }
  std::vector<uint8_t> flash(uint32_t at, size_t n) {
    auto c = device().controller().flash().contents();
    return std::vector<uint8_t>(c.begin() + at, c.begin() + at + static_cast<long>(n));
  }
};

LibStatus download(camera& cam, const std::vector<uint8_t>& image) {
  return cam.Download_FW(image.data(), static_cast<uint32_t>(image.size()), 44, 0, 0, nullptr,
                         nullptr, 1, 0, nullptr, nullptr);
}

class StoresInterruptTest : public DownloadTest,
                            public ::testing::WithParamInterface<StoresInterruptCase> {};

TEST_P(StoresInterruptTest, EveryInterruptionLeavesABootableOrRecoverableCamera) {
  const StoresInterruptCase& c = GetParam();
  const auto old = buildImage(c.chipCode, c.oldForm, c.oldSize, kOldPid, 3);
  const auto image = buildImage(c.chipCode, c.newForm, c.newSize, kNewPid, 7);
  // What the flash holds at the code's place after a complete download (chip 114 patches the flash
  // type byte).
  auto complete = [&](const std::vector<uint8_t>& got) {
    for (size_t i = 0; i < image.size(); ++i) {
      if (c.chipCode == 114 && i == 2) continue;
      if (got[i] != image[i]) return false;
    }
    return true;
  };

  uint64_t transfers = 0;
  {
    Bench1 clean(c, old);
    const uint64_t start = clean.device().transferCount();
    ASSERT_EQ(download(clean.cam, image), S_OK) << errorLines();
    transfers = clean.device().transferCount() - start;
    ASSERT_TRUE(complete(clean.flash(c.codeAt, image.size())));
  }
  ASSERT_GT(transfers, 20u);

  int ranNew = 0, inRom = 0;
  for (uint64_t n = 1; n <= transfers; ++n) {
    SCOPED_TRACE(::testing::Message() << "interrupted at transfer " << n << " of " << transfers);
    Bench1 s(c, old);
    s.device().faults().unplugAt = s.device().transferCount() + n;
    (void)download(s.cam, image);
    s.device().faults().unplugAt = 0;
    s.bench().plug(s.index);
    auto facts = s.facts(s.index);
    ASSERT_TRUE(facts.has_value());
    if (facts->pid == kNewPid) {
      ASSERT_TRUE(complete(s.flash(c.codeAt, image.size())));
      ++ranNew;
    } else if (facts->pid != kOldPid) {
      ASSERT_EQ(facts->vid, 0x2E7B);
      ASSERT_EQ(facts->pid, c.romPid);
      ++inRom;
    }
    camera again;
    ASSERT_EQ(again.VeltrixCam_Init_ID(facts->vid, facts->pid), S_OK);
    ASSERT_EQ(download(again, image), S_OK) << errorLines();
    ASSERT_TRUE(complete(s.flash(c.codeAt, image.size())));
    s.clock().sleepMs(2000);
    ASSERT_EQ(s.facts(s.index)->pid, kNewPid);
  }
  EXPECT_GT(inRom, 0);
  EXPECT_GT(ranNew, 0);
}

const StoresInterruptCase kCases[] = {
    {"Core_056_extended", 110, "prefix", "code", 0x10000, 0x3000, 0x8000, 0x0B12},
    {"Core_063_flash", 114, "plain", "plain", 0x3000, 0x3000, 0, 0x0B1A},
};

INSTANTIATE_TEST_SUITE_P(Stores, StoresInterruptTest, ::testing::ValuesIn(kCases),
                         testutil::CaseName());

}  // namespace
}  // namespace dltest
