// Chip code 114 end to end on the simulator, in each of its stores: the SPI flash (the common
// procedure with the chip's run registers), the OTP (burns behind each other, counted in the
// directory, eight at most, a failed block retried behind itself) and the EEPROM (sums, header
// bytes last, the clock test). Each case checks the store's content, the directory where there is
// one, the sub-version the core reads back and the identity the camera comes back with.
#include <algorithm>

#include "devsim/otp_store.h"
#include "tests/download/download_fixture.h"

namespace dltest {
namespace {

constexpr uint16_t kOldPid = 0x2C01;
constexpr uint16_t kNewPid = 0x2C63;
constexpr uint16_t kNewSub = 0x0A0B;
constexpr uint32_t kDs = 0x0FEC * 4;  // byte offsets of the OTP directory tables
constexpr uint32_t kDw = 0x0FF4 * 4;

std::vector<uint8_t> image114(const char* form, uint16_t pid, uint32_t size, uint32_t seed = 7) {
  imagegen::ImageRequest r;
  r.chipCode = 114;
  r.form = form;
  r.pid = pid;
  r.size = size;
  r.seed = seed;
  r.subVersion = kNewSub;
  return testutil::builtImage(r);
}

class Download063Test : public DownloadTest {
 protected:
  int camera114(devsim::StoreConfig stores, std::vector<uint8_t> flashContent = {},
                std::vector<devsim::FailRule> failures = {}) {
    devsim::CameraConfig c;
    c.chipCode = 114;
    c.faults.failures = std::move(failures);
    c.flash.flashType = 44;
    c.flash.initialContent = std::move(flashContent);
    c.stores = std::move(stores);
    int index = addCamera(c);
    EXPECT_EQ(open(index), S_OK);
    return index;
  }
  LibStatus run(const std::vector<uint8_t>& image) {
    logLines.clear();
    stage_ = percent_ = 0;
    return cam.Download_FW(image.data(), static_cast<uint32_t>(image.size()), 44, 0, 0, &stage_,
                           &percent_, 1, 0, nullptr, nullptr);
  }
  devsim::StorePort& stores(int index) { return *rig.bench().camera(index).controller().stores(); }
  std::vector<uint8_t> otp(int index) {
    auto c = stores(index).otp().cells();
    return std::vector<uint8_t>(c.begin(), c.end());
  }
  std::vector<uint8_t> eeprom(int index, size_t n) {
    auto c = stores(index).eeprom().cells();
    return std::vector<uint8_t>(c.begin(), c.begin() + static_cast<long>(n));
  }
  // After the reset the camera runs the new image; its core reads the new sub-version.
  void expectRunsNewImage(int index) {
    rig.clock().sleepMs(2000);
    auto facts = rig.facts(index);
    ASSERT_TRUE(facts.has_value());
    EXPECT_EQ(facts->pid, kNewPid);
    camera after;
    ASSERT_EQ(after.VeltrixCam_Init_ID(facts->vid, facts->pid), S_OK);
    uint8_t sub[4] = {};
    EXPECT_EQ(after.GetSubVersion(sub), S_OK);
    EXPECT_EQ(sub[0] << 8 | sub[1], kNewSub);
  }
  // Lines that start with `text` (the log adds a line end to texts without one).
  int countStarting(const std::string& text) const { return logLines.countStartingWith(text); }
  uint8_t stage_ = 0, percent_ = 0;
};

TEST_F(Download063Test, SpiFlashStoreRunsTheCommonProcedureAndStartsTheChip) {
  devsim::StoreConfig s;
  s.store = devsim::FirmwareStore::kFlash;
  int index = camera114(s, image114("plain", kOldPid, 0x8000, 3));
  const auto image = image114("plain", kNewPid, 0x8000);
  ASSERT_EQ(run(image), S_OK) << errorLines();
  EXPECT_EQ(stage_, 25);
  auto content = flash(index, image.size());
  for (size_t i = 0; i < image.size(); ++i) {
    if (i != 2) {  // byte 2 is the flash type byte
      ASSERT_EQ(content[i], image[i]) << i;
    }
  }
  // The run registers after the last block, and the busy flag released with the mode.
  auto writes = registerWrites(index);
  auto wrote = [&](uint16_t a) {
    return std::any_of(writes.begin(), writes.end(),
                       [&](const devsim::RegisterAccess& w) { return w.address == a; });
  };
  EXPECT_TRUE(wrote(0x2010));
  EXPECT_EQ(writes.front().address, 0x13);
  EXPECT_EQ(writes.front().value, 0x11);
  EXPECT_EQ(count("[DBG] All done\r\n"), 1);
  expectRunsNewImage(index);
}

TEST_F(Download063Test, OtpBurnsGoBehindEachOtherAndAreCountedInTheDirectory) {
  struct Case {
    const char* name;
    int earlierBurns;
    bool failedBurnBefore;  // a DS entry without its DW entry after the earlier burns
    uint32_t size;
  };
  const Case cases[] = {
      {"blank OTP", 0, false, 0x1000},
      {"second burn", 1, false, 0x1000},
      {"eighth burn", 7, false, 0x300},
      {"behind a failed burn", 2, true, 0x800},
      {"size not a multiple of 64", 1, false, 0x7F1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::vector<uint8_t>> earlier;
    for (int k = 0; k < c.earlierBurns; ++k)
      earlier.push_back(image114("otp", uint16_t(kOldPid + k), 0x300, 10 + k));
    auto cells = devsim::burntOtp(earlier);
    const int a = c.earlierBurns;
    const uint32_t endOfLatest =
        a ? (cells[kDw + 4 * (a - 1) + 2] << 8 | cells[kDw + 4 * (a - 1) + 3]) : 0;
    if (c.failedBurnBefore) {
      cells[kDs + 4 * a] = 0x00;
      cells[kDs + 4 * a + 1] = 0x40;
    }
    const int ds = a + (c.failedBurnBefore ? 1 : 0);  // where this burn's entries go
    devsim::StoreConfig s;
    s.store = devsim::FirmwareStore::kOtp;
    s.otpContent = cells;
    int index = camera114(s);
    const auto image = image114("otp", kNewPid, c.size);
    ASSERT_EQ(run(image), S_OK) << errorLines();
    EXPECT_EQ(count("[DBG] Burn success!\r\n"), 1);

    const auto after = otp(index);
    const uint32_t padded = (c.size + 63) / 64 * 64;
    const uint32_t start = endOfLatest;
    EXPECT_TRUE(std::equal(image.begin(), image.end(), after.begin() + start * 4));
    for (uint32_t i = c.size; i < padded; ++i) EXPECT_EQ(after[start * 4 + i], 0x00) << i;
    EXPECT_EQ(after[kDs + 4 * ds], padded / 1024);
    EXPECT_EQ(after[kDs + 4 * ds + 1], (padded / 4) & 0xFF);
    EXPECT_EQ(after[kDw + 4 * ds] << 8 | after[kDw + 4 * ds + 1], start);
    EXPECT_EQ(after[kDw + 4 * ds + 2] << 8 | after[kDw + 4 * ds + 3], start + padded / 4);
    if (c.failedBurnBefore) {
      EXPECT_EQ(after[kDw + 4 * a], 0xFF);  // left unprogrammed
    }
    expectRunsNewImage(index);
    rig.bench().unplug(index);
  }
}

TEST_F(Download063Test, AFullOtpRefusesTheNinthBurnAndWritesNothing) {
  struct Case {
    const char* name;
    int burns;
    bool extraFailedBurn;
    const char* message;
  };
  const Case cases[] = {
      {"eight images", 8, false, "[ERR] DW is Full!"},
      {"seven images and a failed burn", 7, true, "[ERR] DS is Full!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::vector<uint8_t>> images;
    for (int k = 0; k < c.burns; ++k)
      images.push_back(image114("otp", uint16_t(kOldPid + k), 0x200, k));
    auto cells = devsim::burntOtp(images);
    if (c.extraFailedBurn) cells[kDs + 4 * 7] = 0x00;
    devsim::StoreConfig s;
    s.store = devsim::FirmwareStore::kOtp;
    s.otpContent = cells;
    int index = camera114(s);
    EXPECT_EQ(run(image114("otp", kNewPid, 0x200)), 1);
    EXPECT_EQ(countStarting(c.message), 1);
    EXPECT_EQ(stage_, 25);
    EXPECT_EQ(otp(index), cells);
    rig.bench().unplug(index);
  }
}

// Eight burns through the core, one after the other on the same OTP, each booted in turn; the
// ninth is refused and changes nothing.
TEST_F(Download063Test, EightBurnsThenTheNinthIsRefused) {
  devsim::StoreConfig s;
  s.store = devsim::FirmwareStore::kOtp;
  int index = camera114(s);
  for (int k = 1; k <= 8; ++k) {
    SCOPED_TRACE(k);
    ASSERT_EQ(run(image114("otp", uint16_t(0x3000 + k), 0x140, k)), S_OK) << errorLines();
    rig.clock().sleepMs(2000);
    auto facts = rig.facts(index);
    ASSERT_TRUE(facts.has_value());
    ASSERT_EQ(facts->pid, 0x3000 + k);
    ASSERT_EQ(cam.VeltrixCam_Init_ID(facts->vid, facts->pid), S_OK);
  }
  const auto full = otp(index);
  EXPECT_EQ(run(image114("otp", kNewPid, 0x140)), 1);
  EXPECT_EQ(countStarting("[ERR] DW is Full!"), 1);
  EXPECT_EQ(otp(index), full);
  rig.clock().sleepMs(2000);
  EXPECT_EQ(rig.facts(index)->pid, 0x3008);
}

TEST_F(Download063Test, AnImageThatDoesNotFitBehindTheLatestIsRefused) {
  auto cells =
      devsim::burntOtp(std::vector<std::vector<uint8_t>>{image114("otp", kOldPid, 0x3000, 1)});
  devsim::StoreConfig s;
  s.store = devsim::FirmwareStore::kOtp;
  s.otpContent = cells;
  int index = camera114(s);
  EXPECT_EQ(run(image114("otp", kNewPid, 0x1000)), 1);
  EXPECT_EQ(countStarting("[ERR] OTP size is not enough to burn!"), 1);
  EXPECT_EQ(otp(index), cells);
}

// A block that fails its second verify read makes the burn start again behind it; the directory
// records where the image finally lies.
TEST_F(Download063Test, AFailedOtpBlockIsBurntAgainBehindItself) {
  devsim::StoreConfig s;
  s.store = devsim::FirmwareStore::kOtp;
  s.otpWeakWords = std::make_pair(2u * 16, 16u);  // block 2 of a burn from word 0
  int index = camera114(s);
  const auto image = image114("otp", kNewPid, 0x400);
  ASSERT_EQ(run(image), S_OK) << errorLines();
  EXPECT_EQ(count("[ERR] Compare diff addr @ 1 2 0 \r \n"), 1);
  EXPECT_EQ(count("[ERR] Retry to burn.\r\n"), 1);
  const auto after = otp(index);
  const uint32_t start = 3 * 16;  // the word after the failed block
  EXPECT_TRUE(std::equal(image.begin(), image.end(), after.begin() + start * 4));
  EXPECT_EQ(after[kDw] << 8 | after[kDw + 1], start);
  EXPECT_EQ(after[kDs + 4], 0xFF);  // one DS entry for the whole burn
  expectRunsNewImage(index);
}

// The DW entry written after a good burn is what makes the chip boot the new image: a failure of
// that one transfer fails the download instead of passing over a camera that boots the old one.
TEST_F(Download063Test, AFailedDirectoryEntryAfterTheBurnFailsTheDownload) {
  devsim::StoreConfig s;
  s.store = devsim::FirmwareStore::kOtp;
  const auto image = image114("otp", kNewPid, 0x400);
  // A camera of the same make, updated without a fault, shows which transfer of the download
  // writes the entry: the last OTP word written (extension-unit control 17).
  const int healthy = camera114(s);
  const uint64_t healthyStart = rig.bench().camera(healthy).log().back().number;
  ASSERT_EQ(run(image), S_OK) << errorLines();
  uint64_t dwWrite = 0;
  for (const devsim::TransferRecord& t : rig.bench().camera(healthy).log()) {
    if (t.query == devsim::UvcQuery::kSetCur && t.selector == 17) dwWrite = t.number;
  }
  ASSERT_GT(dwWrite, healthyStart);
  rig.bench().unplug(healthy);  // the faulty one alone carries the identity from here on

  const int index = camera114(s);
  ASSERT_FALSE(rig.bench().camera(index).log().empty());
  devsim::Camera& faulty = rig.bench().camera(index);
  const uint64_t start = faulty.log().back().number;
  faulty.faults().failures.push_back(
      {start + (dwWrite - healthyStart), static_cast<int32_t>(0x80004005), false});
  EXPECT_EQ(run(image), static_cast<LibStatus>(0x80004005));
  EXPECT_EQ(countStarting("[ERR] DW write fail!"), 1) << errorLines();
  const auto after = otp(index);
  EXPECT_TRUE(std::equal(image.begin(), image.end(), after.begin()));  // burnt, not recorded
  EXPECT_EQ(after[kDw], 0xFF);
}

TEST_F(Download063Test, EepromBurnWritesTheHeaderLastAndTestsTheClock) {
  struct Case {
    const char* name;
    devsim::EepromSpeed speed;
    bool newByte1;  // the header's second byte is the image's own
    uint8_t byte1;
  };
  const Case cases[] = {
      {"fast part", devsim::EepromSpeed::kFast, false, 0x3E},
      {"slow part", devsim::EepromSpeed::kSlow, false, 0x2E},
      {"very slow part", devsim::EepromSpeed::kVerySlow, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    devsim::StoreConfig s;
    s.store = devsim::FirmwareStore::kEeprom;
    s.eepromSpeed = c.speed;
    s.eepromContent = image114("eeprom", kOldPid, 0x1000, 3);
    int index = camera114(s);
    const auto image = image114("eeprom", kNewPid, 0x2000);
    ASSERT_EQ(run(image), S_OK) << errorLines();
    auto expected = image;
    expected[1] = c.newByte1 ? image[1] : c.byte1;
    EXPECT_EQ(eeprom(index, image.size()), expected);
    expectRunsNewImage(index);
    rig.bench().unplug(index);
  }
}

TEST_F(Download063Test, EepromThatDoesNotAnswerOrStaysBusy) {
  struct Case {
    const char* name;
    bool present;
    uint32_t busyPages;
    LibStatus result;
    int noEepromLines;
  };
  const Case cases[] = {
      {"no EEPROM", false, 0, 1, 1},
      {"busy for the first attempt", true, 1, S_OK, 0},
      {"busy for good", true, UINT32_MAX, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    devsim::StoreConfig s;
    s.store = devsim::FirmwareStore::kEeprom;
    s.eepromPresent = c.present;
    s.eepromBusyPages = c.busyPages;
    int index = camera114(s);
    const auto image = image114("eeprom", kNewPid, 0x1000);
    EXPECT_EQ(run(image), c.result) << errorLines();
    EXPECT_EQ(count("[ERR] there is no EEPROM\r\n"), c.noEepromLines);
    if (c.result != S_OK) {
      // Whatever was written leaves no header: the camera stays in its boot ROM.
      rig.clock().sleepMs(2000);
      EXPECT_EQ(rig.facts(index)->pid, 0x0B1A);
    }
    rig.bench().unplug(index);  // the next case's camera has the same identity
  }
}

// Another host holds the busy flag: six waits of 3 s, then the download goes on regardless.
TEST_F(Download063Test, ABusyDeviceIsWaitedForSixTimes) {
  devsim::StoreConfig s;
  s.store = devsim::FirmwareStore::kEeprom;
  s.busyFlagStuck = true;
  camera114(s);
  rig.clock().clearWaits();
  ASSERT_EQ(run(image114("eeprom", kNewPid, 0x400)), S_OK) << errorLines();
  EXPECT_EQ(count("[DBG] Delay for device.\r\n"), 6);
  const auto waits = rig.clock().waits();
  EXPECT_EQ(std::count(waits.begin(), waits.end(), 3000u), 6);
}

}  // namespace
}  // namespace dltest
