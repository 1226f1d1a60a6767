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
                           bool accepted = false, uint32_t extVersion = 1) {
  imagegen::ImageRequest r;
  r.acceptedEntry = accepted;
  r.chipCode = 113;
  r.form = form;
  r.pid = pid;
  r.subVersion = sub;
  r.size = size;
  r.seed = pid;
  if (std::string(form) == "boot") {
    r.signKey = kKey;
    r.extVersion = extVersion;
  }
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
  const char* oldForm = nullptr;  // the camera's image; nullptr: `form`
  uint32_t freshExt = 1;          // the new image's extension version (the camera's is 1)
  // The boot header sector is rewritten only briefly: fewer cuts end in the boot ROM than leave
  // the old firmware running.
  bool romRare = false;
};

void PrintTo(const CutCase& c, std::ostream* os) {
  *os << c.name;
}

class Secure113InterruptTest : public DownloadTest,
                               public ::testing::WithParamInterface<CutCase> {};

TEST_P(Secure113InterruptTest, EveryCutLeavesAWholeEntryOrTheBootRom) {
  const CutCase& c = GetParam();
  const char* oldForm = c.oldForm ? c.oldForm : c.form;
  const bool secure = std::string(oldForm) == "boot";
  const bool freshBoot = std::string(c.form) == "boot";
  const auto old = image(oldForm, kOldPid, 1, c.size, secure);
  const auto fresh = image(c.form, kNewPid, 2, c.size, false, c.freshExt);
  // The fresh extension code ends up in the flash when it is newer or the camera had none.
  const bool freshExtension = freshBoot && (!secure || c.freshExt > 1);

  uint64_t transfers = 0;
  {
    Station clean(c.mode, old);
    const uint64_t start = clean.device().transferCount();
    ASSERT_EQ(clean.download(clean.cam, fresh), S_OK);
    transfers = clean.device().transferCount() - start;
  }
  ASSERT_GT(transfers, 20u);
  // The rows of a newer extension and of a normal-mode camera write the boot header sectors
  // before the code.
  if (freshExtension) {
    EXPECT_GE(find(secure ? "[TRACE] Update Ext code\r\n" : "[TRACE] Target type is secure\r\n"),
              0);
  }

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
    // Never a pass over a wrong store: the extension code and the selected entry's code are the
    // new image's.
    const std::span<const uint8_t> now = s.flash();
    if (freshExtension) {
      ASSERT_TRUE(std::equal(fresh.begin() + B::kHeaderBytes, fresh.begin() + K::kTypeThreeCode,
                             now.begin() + B::kHeaderBytes));
      ASSERT_EQ(base::ByteView(now).be32(B::kValue), c.freshExt);
    }
    if (freshBoot) {
      const uint8_t selected = now[B::kSelected];
      ASSERT_LT(selected, 2);
      const uint32_t at =
          base::ByteView(now).be32(B::kEntries + B::kEntrySize * selected + B::kEntryCodeOffset)
              .value_or(0);
      const uint32_t k = codeLength(fresh);
      ASSERT_TRUE(std::equal(fresh.begin() + K::kTypeThreeCode,
                             fresh.begin() + K::kTypeThreeCode + k, now.begin() + at));
    }
  }
  EXPECT_GT(ranOld, 0);
  EXPECT_GT(ranNew, 0);
  EXPECT_GT(gone, 0);
  // A secure update keeps the old entry bootable until the chip accepts the new one, except while
  // the boot header sector itself is rewritten.
  if (c.romRare) {
    EXPECT_LT(inRom, ranOld);
  }
}

const CutCase kCuts[] = {
    {"ext_secure", SecureMode::kExtSecure, "boot", 0x6000, nullptr, 1, true},
    {"normal", SecureMode::kNormal, "normal", 0x4000},
    // The boot header and extension code are rewritten before the code (a newer extension).
    {"newer_extension", SecureMode::kExtSecure, "boot", 0x6000, nullptr, 2},
    // A normal-mode camera gets boot header and extension code first, then the code.
    {"normal_to_boot_header", SecureMode::kNormal, "boot", 0x6000, "normal"},
};

INSTANTIATE_TEST_SUITE_P(Modes, Secure113InterruptTest, ::testing::ValuesIn(kCuts),
                         testutil::CaseName());

// A download cut after its boot header went out (no entry selected, entry 0 the previous one)
// is recovered into entry 1 again, never over the entry the chip runs: a recovery cut at any of
// its transfers leaves entry 0 intact and running (or, while the boot header sector itself is
// rewritten, the boot ROM), and a last run updates the camera.
TEST_F(DownloadTest, RecoveryOfACutSecureDownloadKeepsTheRunningEntry) {
  const auto old = image("boot", kOldPid, 1, 0x6000, true);
  const auto fresh = image("boot", kNewPid, 2, 0x6000);
  const uint32_t oldK = codeLength(old);
  auto runningIntact = [&](std::span<const uint8_t> flash) {
    return std::equal(old.begin() + K::kTypeThreeCode, old.begin() + K::kTypeThreeCode + oldK,
                      flash.begin() + K::kTypeThreeCode);
  };
  uint64_t transfers = 0;
  {
    Station clean(SecureMode::kExtSecure, old);
    const uint64_t start = clean.device().transferCount();
    ASSERT_EQ(clean.download(clean.cam, fresh), S_OK);
    transfers = clean.device().transferCount() - start;
  }
  // The flash that the latest cut of the first download leaves with no entry selected and entry
  // 0 the previous one.
  std::vector<std::vector<uint8_t>> cutStates;
  for (uint64_t n = 1; n <= transfers; ++n) {
    Station s(SecureMode::kExtSecure, old);
    s.device().faults().unplugAt = s.device().transferCount() + n;
    (void)s.download(s.cam, fresh);
    const std::span<const uint8_t> flash = s.flash();
    if (flash[B::kSelected] != 0xFF || flash[B::kPrevious] != 0) continue;
    ASSERT_TRUE(runningIntact(flash)) << "cut at " << n;
    cutStates.assign(1, std::vector<uint8_t>(flash.begin(), flash.end()));
  }
  ASSERT_EQ(cutStates.size(), 1u);

  for (size_t state = 0; state < cutStates.size(); ++state) {
    uint64_t recovery = 0;
    {
      Station clean(SecureMode::kExtSecure, cutStates[state]);
      ASSERT_EQ(clean.facts(clean.index)->pid, kOldPid);
      const uint64_t start = clean.device().transferCount();
      ASSERT_EQ(clean.download(clean.cam, fresh), S_OK);
      recovery = clean.device().transferCount() - start;
      ASSERT_TRUE(runningIntact(clean.flash())) << "the recovery wrote over the running entry";
    }
    int ranOld = 0, inRom = 0;
    for (uint64_t m = 1; m <= recovery; ++m) {
      SCOPED_TRACE(::testing::Message() << "state " << state << ", recovery cut at " << m);
      Station s(SecureMode::kExtSecure, cutStates[state]);
      s.device().faults().unplugAt = s.device().transferCount() + m;
      (void)s.download(s.cam, fresh);
      s.device().faults().unplugAt = 0;
      s.bench().plug(s.index);
      auto facts = s.facts(s.index);
      ASSERT_TRUE(facts.has_value());
      ranOld += facts->pid == kOldPid;
      inRom += facts->pid == kRomPid;
      ASSERT_TRUE(runningIntact(s.flash()));
      camera again;
      ASSERT_EQ(again.VeltrixCam_Init_ID(facts->vid, facts->pid), S_OK);
      ASSERT_EQ(s.download(again, fresh), S_OK);
      s.clock().sleepMs(3000);
      ASSERT_EQ(s.facts(s.index)->pid, kNewPid);
    }
    EXPECT_GT(ranOld, 0);
    EXPECT_LT(inRom, ranOld);
  }
}

}  // namespace
}  // namespace dltest
