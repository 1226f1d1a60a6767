// A camera that disappears at every transfer of a chip code 110 extended download and of a chip
// code 114 download into each of its stores (SPI flash, OTP burn, EEPROM burn): plugged in again
// it runs the complete new image, the old one, or its boot ROM (the extended ISP of a strapped
// 110), never a half-written image; and a second download from there succeeds. The OTP cannot
// be erased: the second burn goes behind what the cut one left and the chip boots it.
#include "devsim/otp_store.h"
#include "tests/download/download_fixture.h"
#include "tests/support/param_names.h"
#include "tests/support/store_content.h"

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
  devsim::FirmwareStore store = devsim::FirmwareStore::kFlash;  // chip 114's strap
  bool cutLeavesRom = true;  // some cut leaves the camera in its boot ROM
  int earlierBurns = 0;      // OTP: images burnt before the old one
  // OTP: the cut burn may take the last directory entry: a second burn then fails with "DS is
  // Full!" (the old image keeps running) or "DW is Full!" (the cut burn had been recorded and
  // its image runs). Otherwise the second run updates the camera.
  bool lastEntry = false;
};

void PrintTo(const StoresInterruptCase& c, std::ostream* os) {
  *os << c.name;
}

std::vector<uint8_t> otpImage(uint16_t pid, size_t size, uint32_t seed) {
  imagegen::ImageRequest r;
  r.chipCode = 114;
  r.form = "otp";
  r.pid = pid;
  r.size = static_cast<uint32_t>(size);
  r.seed = seed;
  return testutil::builtImage(r);
}

struct Bench1 : testutil::CameraRig {
  Bench1(const StoresInterruptCase& c, const std::vector<uint8_t>& old) : store(c.store) {
    devsim::CameraConfig config;
    config.chipCode = c.chipCode;
    config.flash.flashType = 44;
    config.extendedStrap = c.chipCode == 110;
    testutil::putInStore(config, c.store, old);
    if (c.earlierBurns > 0) {
      std::vector<std::vector<uint8_t>> burnt;
      for (int k = 0; k < c.earlierBurns; ++k)
        burnt.push_back(otpImage(static_cast<uint16_t>(kOldPid + 1 + k), old.size(), 20 + k));
      burnt.push_back(old);
      config.stores.otpContent = devsim::burntOtp(burnt);
    }
    EXPECT_TRUE(addAndOpen(config));
  }
  // n bytes of the image the store holds, from `at` in the flash; the OTP's booted image.
  std::vector<uint8_t> image(uint32_t at, size_t n) {
    std::span<const uint8_t> c;
    devsim::StorePort* stores = device().controller().stores();
    switch (store) {
      case devsim::FirmwareStore::kFlash: c = device().controller().flash().contents(); break;
      case devsim::FirmwareStore::kOtp: {
        c = stores->otp().cells();
        auto boot = stores->otp().bootImage();
        at = boot ? boot->startWord * devsim::otp::kWordBytes : 0;
        break;
      }
      case devsim::FirmwareStore::kEeprom: c = stores->eeprom().cells(); break;
    }
    return std::vector<uint8_t>(c.begin() + at, c.begin() + at + static_cast<long>(n));
  }
  devsim::FirmwareStore store;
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
  // What the store holds at the code's place after a complete download (chip 114 patches the
  // flash type byte of its SPI flash; its EEPROM burn gives the header's second byte the value of
  // its clock test).
  auto complete = [&](const std::vector<uint8_t>& got) {
    for (size_t i = 0; i < image.size(); ++i) {
      if (c.chipCode == 114 && c.store == devsim::FirmwareStore::kFlash && i == 2) continue;
      if (c.store == devsim::FirmwareStore::kEeprom && i == 1) continue;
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
    ASSERT_TRUE(complete(clean.image(c.codeAt, image.size())));
  }
  ASSERT_GT(transfers, 20u);

  int ranNew = 0, inRom = 0, refused = 0;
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
      ASSERT_TRUE(complete(s.image(c.codeAt, image.size())));
      ++ranNew;
    } else if (facts->pid != kOldPid) {
      ASSERT_EQ(facts->vid, 0x2E7B);
      ASSERT_EQ(facts->pid, c.romPid);
      ++inRom;
    }
    camera again;
    ASSERT_EQ(again.VeltrixCam_Init_ID(facts->vid, facts->pid), S_OK);
    logLines.clear();
    const LibStatus second = download(again, image);
    if (second != S_OK && c.lastEntry) {
      ASSERT_EQ(second, kStatusDownloadStopped);
      ASSERT_EQ(logLines.countStartingWith("[ERR] DS is Full!") +
                    logLines.countStartingWith("[ERR] DW is Full!"),
                1)
          << errorLines();
      s.clock().sleepMs(2000);
      ASSERT_EQ(s.facts(s.index)->pid, facts->pid);  // what ran before still runs
      ++refused;
      continue;
    }
    ASSERT_EQ(second, S_OK) << errorLines();
    ASSERT_TRUE(complete(s.image(c.codeAt, image.size())));
    s.clock().sleepMs(2000);
    ASSERT_EQ(s.facts(s.index)->pid, kNewPid);
  }
  EXPECT_EQ(inRom > 0, c.cutLeavesRom);
  EXPECT_GT(ranNew, 0);
  EXPECT_EQ(refused > 0, c.lastEntry);
}

const StoresInterruptCase kCases[] = {
    {"Core_056_extended", 110, "prefix", "code", 0x10000, 0x3000, 0x8000, 0x0B12},
    {"Core_063_flash", 114, "plain", "plain", 0x3000, 0x3000, 0, 0x0B1A},
    // A cut burn leaves its DS entry without a DW entry: the chip boots the old image until a
    // burn succeeds.
    {"Core_063_otp", 114, "otp", "otp", 0x200, 0x200, 0, 0x0B1A, devsim::FirmwareStore::kOtp,
     false},
    {"Core_063_eeprom", 114, "eeprom", "eeprom", 0x400, 0x400, 0, 0x0B1A,
     devsim::FirmwareStore::kEeprom},
    // The eighth burn, cut: once its DS entry is written the OTP takes no further image, and
    // the second burn says so.
    {"Core_063_otp_last_entry", 114, "otp", "otp", 0x200, 0x200, 0, 0x0B1A,
     devsim::FirmwareStore::kOtp, false, 6, true},
};

INSTANTIATE_TEST_SUITE_P(Stores, StoresInterruptTest, ::testing::ValuesIn(kCases),
                         testutil::CaseName());

}  // namespace
}  // namespace dltest
