// A chip code 113 camera that disappears at every transfer of a download in turn. Plugged in
// again, a camera in a secure mode boots a complete entry (the old one, or the new one once the
// chip accepted it) or, when the cut tore the boot header sector, its boot ROM; a normal-mode
// camera runs the old or the new firmware or its boot ROM. From each of those states a second
// download succeeds.
#include "base/bytes.h"
#include "devsim/firmware_layout.h"
#include "devsim/secure_chip.h"
#include "tests/download/download_fixture.h"
#include "tests/support/param_names.h"

namespace dltest {
namespace {

namespace B = devsim::layout::boot;
namespace K = devsim::layout::code;
using devsim::SecureMode;

constexpr const char* kKey = "bench-key";
constexpr int kFlashType = 47;
constexpr uint16_t kOldPid = 0x2C01, kNewPid = 0x2C55, kRomPid = 0x0B19;
constexpr LibStatus kStatusDeviceGone = static_cast<LibStatus>(0x8007001Fu);

std::vector<uint8_t> image(const char* form, uint16_t pid, uint16_t sub, uint32_t size,
                           bool accepted = false) {
  imagegen::ImageRequest r;
  r.acceptedEntry = accepted;
  r.chipCode = 113;
  r.form = form;
  r.pid = pid;
  r.subVersion = sub;
  r.size = size;
  r.seed = pid;
  if (std::string(form) == "boot") r.signKey = kKey;
  return testutil::builtImage(r);
}

uint32_t codeLength(const std::vector<uint8_t>& img) {
  return base::ByteView(img).be32(K::kTypeThreeCode + K::kCodeLength).value_or(0);
}

struct Station : testutil::CameraRig {
  Station(SecureMode mode, const std::vector<uint8_t>& flash) {
    devsim::CameraConfig c;
    c.chipCode = 113;
    c.variant = 'u';
    c.flash.chipCode = 113;
    c.flash.flashType = kFlashType;
    c.flash.initialContent = flash;
    c.secure = devsim::SecureConfig{mode, kKey};
    EXPECT_TRUE(addAndOpen(c));
  }
  LibStatus download(camera& c, const std::vector<uint8_t>& img) {
    return c.Download_FW(img.data(), static_cast<uint32_t>(img.size()), kFlashType, 0, 0, nullptr,
                         nullptr, 1, 0, nullptr, nullptr);
  }
};

struct CutCase {
  const char* name;
  SecureMode mode;
  const char* form;
  uint32_t size;
};

void PrintTo(const CutCase& c, std::ostream* os) {
  *os << c.name;
}

class Secure113InterruptTest : public DownloadTest,
                               public ::testing::WithParamInterface<CutCase> {};

TEST_P(Secure113InterruptTest, EveryCutLeavesAWholeEntryOrTheBootRom) {
  const CutCase& c = GetParam();
  const bool secure = std::string(c.form) == "boot";
  const auto old = image(c.form, kOldPid, 1, c.size, secure);
  const auto fresh = image(c.form, kNewPid, 2, c.size);

  uint64_t transfers = 0;
  {
    Station clean(c.mode, old);
    const uint64_t start = clean.device().transferCount();
    ASSERT_EQ(clean.download(clean.cam, fresh), S_OK);
    transfers = clean.device().transferCount() - start;
  }
  ASSERT_GT(transfers, 20u);

  int ranNew = 0, ranOld = 0, inRom = 0, gone = 0;
  for (uint64_t n = 1; n <= transfers; ++n) {
    SCOPED_TRACE(::testing::Message() << "cut at transfer " << n << " of " << transfers);
    Station s(c.mode, old);
    s.device().faults().unplugAt = s.device().transferCount() + n;
    gone += s.download(s.cam, fresh) == kStatusDeviceGone;
    s.device().faults().unplugAt = 0;
    s.bench().plug(s.index);
    auto facts = s.facts(s.index);
    ASSERT_TRUE(facts.has_value());
    if (facts->pid == kNewPid) {
      ++ranNew;
    } else if (facts->pid == kOldPid) {
      ++ranOld;
      if (secure) {
        // The running entry is untouched.
        const uint32_t k = codeLength(old);
        ASSERT_TRUE(std::equal(old.begin() + K::kTypeThreeCode, old.begin() + K::kTypeThreeCode + k,
                               s.flash().begin() + K::kTypeThreeCode));
      }
    } else {
      ASSERT_EQ(facts->vid, 0x2E7B);
      ASSERT_EQ(facts->pid, kRomPid);
      ++inRom;
    }
    // A second download from there.
    camera again;
    ASSERT_EQ(again.VeltrixCam_Init_ID(facts->vid, facts->pid), S_OK);
    ASSERT_EQ(s.download(again, fresh), S_OK) << errorLines();
    s.clock().sleepMs(3000);
    ASSERT_EQ(s.facts(s.index)->pid, kNewPid);
  }
  EXPECT_GT(ranOld, 0);
  EXPECT_GT(ranNew, 0);
  EXPECT_GT(gone, 0);
  // A secure update keeps the old entry bootable until the chip accepts the new one, except while
  // the boot header sector itself is rewritten.
  if (secure) {
    EXPECT_LT(inRom, ranOld);
  }
}

const CutCase kCuts[] = {
    {"ext_secure", SecureMode::kExtSecure, "boot", 0x6000},
    {"normal", SecureMode::kNormal, "normal", 0x4000},
};

INSTANTIATE_TEST_SUITE_P(Modes, Secure113InterruptTest, ::testing::ValuesIn(kCuts),
                         testutil::CaseName());

}  // namespace
}  // namespace dltest
