// The secure chip code 113 as a host sees it: the boot of the boot header's selected entry, the
// hash handshake on register 0x6000 with the signature of control 31, the acceptance of a new
// entry, and what a bad signature or an interrupted transfer leaves behind.
#include "devsim/secure_chip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "base/bytes.h"
#include "base/clock.h"
#include "devsim/bench.h"
#include "devsim/firmware_layout.h"
#include "tests/support/images.h"
#include "tools/imagegen/image_builder.h"

namespace devsim::testing {
namespace {

namespace B = layout::boot;
namespace K = layout::code;

constexpr uint8_t kUnit = 4;
constexpr uint32_t kEntry0 = K::kTypeThreeCode;
constexpr uint32_t kEntry1 = K::kSecondEntry113;
constexpr size_t kHash0 = B::kEntries + B::kEntryHash;
constexpr size_t kHash1 = B::kEntries + B::kEntrySize + B::kEntryHash;

std::vector<uint8_t> bootImage(uint16_t bcd, const std::string& key, bool accepted = false) {
  imagegen::ImageRequest r;
  r.acceptedEntry = accepted;
  r.chipCode = 113;
  r.form = "boot";
  r.bcdDevice = bcd;
  r.seed = bcd;
  r.signKey = key;
  return testutil::builtImage(r);
}

uint32_t codeLength(const std::vector<uint8_t>& image, size_t code) {
  return base::ByteView(image).be32(code + K::kCodeLength).value_or(0);
}

std::span<const uint8_t> codeOf(const std::vector<uint8_t>& image) {
  return std::span<const uint8_t>(image).subspan(kEntry0, codeLength(image, kEntry0));
}

// The flash of a camera that left the factory with `image` in entry 0, hash in place.
std::vector<uint8_t> factoryFlash(uint16_t bcd) {
  return bootImage(bcd, "bench-key", true);
}

class SecureChipTest : public ::testing::Test {
 protected:
  SecureChipTest() { base::setClock(&clock_); }
  ~SecureChipTest() override { base::setClock(nullptr); }

  int addCamera(SecureMode mode, std::vector<uint8_t> flash, uint64_t unplugAt = 0) {
    CameraConfig c;
    c.chipCode = 113;
    c.hub = "usb" + std::to_string(++buses_);
    c.faults.unplugAt = unplugAt;
    c.flash.chipCode = 113;
    c.flash.flashType = 47;  // 4 MiB
    c.flash.initialContent = std::move(flash);
    c.secure = SecureConfig{mode, "bench-key"};
    std::string error;
    int index = bench_->addCamera(c, &error);
    EXPECT_GE(index, 0) << error;
    return index;
  }
  uint64_t dev() { return bench_->deviceIdOf(cam_).value_or(0); }
  int32_t set(uint8_t sel, std::span<const uint8_t> data) {
    std::vector<uint8_t> copy(data.begin(), data.end());
    return bench_->uvcRequest(dev(), kUnit, sel, UvcQuery::kSetCur, copy);
  }
  // The host side of an update; every step returns false once a transfer failed (the device may
  // have left the bus).
  bool writeReg(uint16_t a, uint8_t v) {
    const uint8_t addr[] = {uint8_t(a), uint8_t(a >> 8)}, val[] = {v};
    return set(2, addr) == 0 && set(3, val) == 0;
  }
  uint8_t readReg(uint16_t a) {
    const uint8_t addr[] = {uint8_t(a), uint8_t(a >> 8)};
    uint8_t v = 0xEE;
    if (set(2, addr) != 0) return v;
    bench_->uvcRequest(dev(), kUnit, 3, UvcQuery::kGetCur, std::span<uint8_t>(&v, 1));
    return v;
  }
  static std::array<uint8_t, 4> le32(uint32_t v) {
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  }
  // Erase [address, address + length) and write `data` there in 4096-byte blocks; stops after
  // `maxBlocks` blocks (an interrupted transfer).
  bool writeRange(uint32_t address, std::span<const uint8_t> data, size_t maxBlocks = SIZE_MAX) {
    for (uint32_t s = address & ~0xFFFu; s < address + data.size(); s += 0x1000) {
      if (set(13, le32(s)) != 0) return false;
    }
    if (set(14, le32(address)) != 0) return false;
    for (size_t o = 0, n = 0; o < data.size() && n < maxBlocks; o += 0x1000, ++n) {
      std::vector<uint8_t> block(0x1000, 0xFF);
      std::copy_n(data.begin() + o, std::min<size_t>(0x1000, data.size() - o), block.begin());
      if (set(15, block) != 0) return false;
    }
    return true;
  }
  const std::span<const uint8_t> flash() {
    return bench_->camera(cam_).controller().flash().contents();
  }
  void restart() {
    EXPECT_TRUE(writeReg(0x20D8, 0xA5));
    clock_.sleepMs(1000);
  }
  // A host's secure update of entry `target` (the running one being `running`): header first,
  // then the signature and the code under the hash handshake.
  bool update(const std::vector<uint8_t>& image, uint8_t running, uint8_t target,
              const Digest& signature, size_t maxBlocks = SIZE_MAX) {
    std::vector<uint8_t> sector(flash().begin(), flash().begin() + 0x1000);
    sector[B::kPrevious] = running;
    sector[B::kSelected] = 0xFF;
    std::fill_n(sector.begin() + (target ? kHash1 : kHash0), 32, 0xFF);
    if (!writeRange(0, sector)) return false;
    const uint32_t at = target ? kEntry1 : kEntry0;
    if (set(SecureEngine::kSignatureControl, signature) != 0) return false;
    for (int i = 0; i < 100 && readReg(0x6000) != 0; ++i) clock_.sleepMs(10);
    if (!writeReg(0x6000, 1) || !writeRange(at, codeOf(image), maxBlocks)) return false;
    if (maxBlocks != SIZE_MAX) return true;
    if (!writeReg(0x6000, 0)) return false;
    finishing_ = readReg(0x6000) == 1;
    for (int i = 0; i < 100 && readReg(0x6000) != 0; ++i) clock_.sleepMs(10);
    return readReg(0x6000) == 0;
  }
  uint16_t runningBcd() {
    auto f = bench_->device(dev());
    return f ? f->bcdDevice : 0;
  }
  SecureVerdict verdict() { return bench_->camera(cam_).controller().secure()->lastVerdict(); }

  base::VirtualClock clock_;
  std::unique_ptr<Bench> bench_ = std::make_unique<Bench>();
  int cam_ = -1;
  int buses_ = 0;
  bool finishing_ = false;  // 0x6000 read 1 right after the host wrote 0
};

TEST_F(SecureChipTest, AcceptedCodeBecomesTheSelectedEntryAndBootsAfterReset) {
  auto v1 = bootImage(0x0101, "bench-key"), v2 = bootImage(0x0202, "bench-key");
  cam_ = addCamera(SecureMode::kExtSecure, factoryFlash(0x0101));
  EXPECT_EQ(runningBcd(), 0x0101);

  const Digest digest = sha256(codeOf(v2));
  ASSERT_TRUE(update(v2, 0, 1, codeSignature("bench-key", digest)));
  EXPECT_TRUE(finishing_) << "the chip takes a while to finish its hash";
  EXPECT_EQ(verdict(), SecureVerdict::kAccepted);
  EXPECT_EQ(flash()[B::kSelected], 1);
  EXPECT_EQ(flash()[B::kPrevious], 0);
  EXPECT_TRUE(std::equal(digest.begin(), digest.end(), flash().begin() + kHash1));
  // The running entry was not touched.
  EXPECT_TRUE(std::equal(codeOf(v1).begin(), codeOf(v1).end(), flash().begin() + kEntry0));
  restart();
  EXPECT_EQ(runningBcd(), 0x0202);

  // The next update goes back to entry 0.
  auto v3 = bootImage(0x0303, "bench-key");
  ASSERT_TRUE(update(v3, 1, 0, codeSignature("bench-key", sha256(codeOf(v3)))));
  restart();
  EXPECT_EQ(runningBcd(), 0x0303);
  EXPECT_EQ(flash()[B::kSelected], 0);
}

TEST_F(SecureChipTest, RejectedOrUnfinishedCodeLeavesTheOldEntryRunning) {
  struct Case {
    const char* name;
    SecureMode mode;
    const char* signingKey;
    size_t blocks;  // SIZE_MAX: the whole code and the end of the handshake
    SecureVerdict verdict;
    uint16_t bcdAfter;
  };
  const Case cases[] = {
      {"wrong key", SecureMode::kExtSecure, "other-key", SIZE_MAX, SecureVerdict::kBadSignature,
       0x0101},
      {"secure mode, wrong key", SecureMode::kSecure, "other-key", SIZE_MAX,
       SecureVerdict::kBadSignature, 0x0101},
      {"interrupted transfer", SecureMode::kExtSecure, "bench-key", 3, SecureVerdict::kNone,
       0x0101},
      // Without signature checks any code is taken.
      {"ext mode, wrong key", SecureMode::kExt, "other-key", SIZE_MAX, SecureVerdict::kAccepted,
       0x0202},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto v1 = bootImage(0x0101, "bench-key"), v2 = bootImage(0x0202, "bench-key");
    cam_ = addCamera(c.mode, factoryFlash(0x0101));
    ASSERT_TRUE(update(v2, 0, 1, codeSignature(c.signingKey, sha256(codeOf(v2))), c.blocks));
    EXPECT_EQ(verdict(), c.verdict);
    if (c.blocks != SIZE_MAX) {
      bench_->powerCycle(cam_);
    } else {
      restart();
    }
    EXPECT_EQ(runningBcd(), c.bcdAfter);
  }
}

// The device leaves the bus at every transfer of an update in turn; when it is plugged in again
// it boots a complete entry: the old one, or the new one once the chip accepted it.
TEST_F(SecureChipTest, UpdateCutAtAnyTransferBootsAWholeEntry) {
  auto v1 = bootImage(0x0101, "bench-key"), v2 = bootImage(0x0202, "bench-key");
  const Digest signature = codeSignature("bench-key", sha256(codeOf(v2)));
  cam_ = addCamera(SecureMode::kExtSecure, factoryFlash(0x0101));
  ASSERT_TRUE(update(v2, 0, 1, signature));
  const uint64_t transfers = bench_->camera(cam_).transferCount();
  int oldBoots = 0, newBoots = 0;
  for (uint64_t cut = 1; cut <= transfers; ++cut) {
    SCOPED_TRACE("cut at transfer " + std::to_string(cut));
    bench_ = std::make_unique<Bench>();
    buses_ = 0;
    cam_ = addCamera(SecureMode::kExtSecure, factoryFlash(0x0101), cut);
    EXPECT_FALSE(update(v2, 0, 1, signature));
    bench_->plug(cam_);
    const uint16_t bcd = runningBcd();
    // A cut between the erase of the header sector and its rewrite leaves the boot ROM, which
    // can program the camera again.
    if (cut == 2 || cut == 3) {
      EXPECT_EQ(bcd, 0x0100);
      continue;
    }
    EXPECT_TRUE(bcd == 0x0101 || bcd == 0x0202) << std::hex << bcd;
    // Once the chip accepted the new entry, every later cut finds it too.
    if (newBoots > 0) {
      EXPECT_EQ(bcd, 0x0202);
    }
    (bcd == 0x0101 ? oldBoots : newBoots)++;
  }
  EXPECT_GT(oldBoots, 20);
  EXPECT_GE(newBoots, 1);
}

TEST_F(SecureChipTest, SecureModesBootOnlyVerifiedEntriesAndNeedTheBootHeader) {
  auto v1 = bootImage(0x0101, "bench-key");
  std::vector<uint8_t> unverified = v1;  // hash field still erased
  std::vector<uint8_t> corrupted = factoryFlash(0x0101);
  corrupted[kEntry0 + 0x800] ^= 0x01;
  imagegen::ImageRequest plain;
  plain.chipCode = 113;
  plain.bcdDevice = 0x0303;
  auto normal = imagegen::buildImage(plain).image;
  struct Case {
    const char* name;
    SecureMode mode;
    const std::vector<uint8_t>* flash;
    uint16_t pid;  // 0x0B19: the boot ROM
  };
  const Case cases[] = {
      {"unverified entry, secure", SecureMode::kSecure, &unverified, 0x0B19},
      {"unverified entry, ext", SecureMode::kExt, &unverified, imagegen::kDefaultPid},
      {"corrupted code, ext secure", SecureMode::kExtSecure, &corrupted, 0x0B19},
      {"plain code, secure", SecureMode::kSecure, &normal, 0x0B19},
      {"plain code, ext", SecureMode::kExt, &normal, 0x0B19},
      {"plain code, normal", SecureMode::kNormal, &normal, imagegen::kDefaultPid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cam_ = addCamera(c.mode, *c.flash);
    auto f = bench_->device(dev());
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->pid, c.pid);
  }
}

}  // namespace
}  // namespace devsim::testing
