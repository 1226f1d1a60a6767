// Chip code 114's stores as a host reaches them: the OTP keeps programmed bits and boots the image
// of its last directory entry, a weak block fails only the raised-margin read, the EEPROM sums
// what it acknowledged, and the mode register keeps the store the chip was strapped for.
#include <algorithm>
#include <array>

#include "devsim/otp_store.h"
#include "tests/devsim_stores/stores_fixture.h"

namespace devsim::stores_test {
namespace {

constexpr uint8_t kOtpPort = 0x99;
constexpr uint8_t kEepromPort = 0x88;

class OtpTest : public StoresTest {
 protected:
  // Builds a chip 114 camera strapped for OTP; the cells become its initial OTP content, and the
  // default empty vector gives a blank OTP.
  int otpCamera(std::vector<uint8_t> cells = {}) {
    CameraConfig c;
    c.chipCode = 114;
    c.stores.store = FirmwareStore::kOtp;
    c.stores.otpContent = std::move(cells);
    return add(c);
  }
  // Until these three writes go through, block writes leave the cells erased, as the first test
  // shows; afterwards register 0x2D04 reads with bits 0x11 set.
  void powerOtp(int cam) { writeRegs(cam, {{0x12, kOtpPort}, {0x2C40, 0x00}, {0x2D00, 0x11}}); }
  // The word address goes high byte to 0x16 and low byte to 0x17. Padding to 64 bytes with 0xFF
  // leaves the bytes past the data as they were, since a burn only clears bits.
  void writeBlock(int cam, uint16_t word, std::vector<uint8_t> data) {
    writeRegs(cam, {{0x16, uint8_t(word >> 8)}, {0x17, uint8_t(word)}});
    data.resize(64, 0xFF);
    ASSERT_EQ(set(cam, 22, data), 0);
  }
  // Uses the same word address registers as writeBlock, then reads the 64-byte block back on
  // selector 22.
  std::array<uint8_t, 64> readBlock(int cam, uint16_t word) {
    writeRegs(cam, {{0x16, uint8_t(word >> 8)}, {0x17, uint8_t(word)}});
    std::array<uint8_t, 64> out{};
    EXPECT_EQ(get(cam, 22, out), 0);
    return out;
  }
};

TEST_F(OtpTest, BitsOnlyGoFromErasedToProgrammed) {
  int cam = otpCamera();
  writeBlock(cam, 0x40, {0x12, 0x34});  // without the supplies nothing is programmed
  EXPECT_EQ(readBlock(cam, 0x40)[0], 0xFF);
  powerOtp(cam);
  EXPECT_EQ(reg(cam, 0x2D04) & 0x11, 0x11);
  writeBlock(cam, 0x40, {0xF0, 0x0F, 0x00});
  writeBlock(cam, 0x40, {0x3C, 0xFF, 0xFF});  // a second burn cannot raise a bit again
  // Each cell holds the AND of its burns: 0xF0 & 0x3C = 0x30, 0x0F & 0xFF stays 0x0F, and byte 3,
  // never given a value, stays 0xFF.
  auto got = readBlock(cam, 0x40);
  EXPECT_EQ(got[0], 0x30);
  EXPECT_EQ(got[1], 0x0F);
  EXPECT_EQ(got[2], 0x00);
  EXPECT_EQ(got[3], 0xFF);
  // The 4-byte word write lands at the word of 0x14:0x15.
  writeRegs(cam, {{0x14, 0x0F}, {0x15, 0xEC}});
  // The four bytes go on selector 17; reading the 64-byte block at word 0x0FEC then shows byte 1
  // as 0x04.
  ASSERT_EQ(set(cam, 17, {0x00, 0x04, 0xFF, 0xFF}), 0);
  EXPECT_EQ(readBlock(cam, 0x0FEC)[1], 0x04);
}

TEST_F(OtpTest, BootsTheImageOfTheLastDirectoryEntry) {
  struct Case {
    const char* name;
    int images;
    bool failedBurnAfter;  // a DS entry without its DW entry after the images
    uint16_t pid;          // booted PID; 0: the boot ROM
  };
  const Case cases[] = {
      {"blank", 0, false, 0},
      {"one burn", 1, false, 0x7001},
      {"three burns", 3, false, 0x7003},
      {"a failed burn keeps the last good image", 2, true, 0x7002},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::vector<uint8_t>> images;
    for (int k = 1; k <= c.images; ++k) images.push_back(image(114, "otp", uint16_t(0x7000 + k)));
    auto cells = burntOtp(images);
    // Marks directory entry number kDsTable + images, at four bytes an entry, with 0x04. In that
    // case the chip still boots image 2.
    if (c.failedBurnAfter) cells[(otp::kDsTable + c.images) * 4] = 0x04;
    int cam = otpCamera(cells);
    auto facts = bench_.device(dev(cam));
    ASSERT_TRUE(facts);
    // 0x0B1A is the PID reported when the boot ROM runs instead of an OTP image.
    EXPECT_EQ(facts->pid, c.pid ? c.pid : 0x0B1A);
  }
}

TEST_F(OtpTest, AWeakBlockFailsOnlyTheRaisedMarginRead) {
  CameraConfig c;
  c.chipCode = 114;
  c.stores.store = FirmwareStore::kOtp;
  // Words 0x20 up to 0x2F are weak, so the block written at word 0x20 lies inside them.
  c.stores.otpWeakWords = std::make_pair(0x20u, 16u);
  int cam = add(c);
  powerOtp(cam);
  writeBlock(cam, 0x20, {1, 2, 3, 4, 5, 6});
  for (uint8_t margin : {0, 1, 4}) {
    writeRegs(cam, {{0x2D08, margin}});
    // Margin 0 reads byte 5 back as 6; margins 1 and 4 read 0xFF from the weak block.
    EXPECT_EQ(readBlock(cam, 0x20)[5], margin == 0 ? 6 : 0xFF) << int(margin);
  }
}

class EepromTest : public StoresTest {
 protected:
  // Sets the store to EEPROM whatever the caller's StoreConfig holds.
  int eepromCamera(StoreConfig s = {}) {
    CameraConfig c;
    c.chipCode = 114;
    s.store = FirmwareStore::kEeprom;
    c.stores = s;
    return add(c);
  }
  // Besides selecting the port and mode, this zeroes the address (0x16:0x17) and the running sum
  // (0x14:0x15), so every sum starts from zero.
  void writeMode(int cam) {
    writeRegs(cam, {{0x12, kEepromPort},
                    {0x2600, 0xA0},
                    {0x2601, 0x04},
                    {0x16, 0},
                    {0x17, 0},
                    {0x14, 0},
                    {0x15, 0}});
  }
  // Reads the sum big-endian: 0x14 is the high byte, 0x15 the low byte.
  uint16_t sum(int cam) { return uint16_t(reg(cam, 0x14) << 8 | reg(cam, 0x15)); }
  // Switches 0x2601 to 0x06, returns the address to zero and reads 1024 bytes on selector 15.
  std::vector<uint8_t> readRun(int cam) {
    writeRegs(cam, {{0x2601, 0x06}, {0x16, 0}, {0x17, 0}});
    std::vector<uint8_t> out(1024);
    EXPECT_EQ(get(cam, 15, out), 0);
    return out;
  }
};

TEST_F(EepromTest, PagesFollowEachOtherAndTheSumCountsWhatWasAcknowledged) {
  int cam = eepromCamera();
  writeMode(cam);
  std::vector<uint8_t> page(64, 0x01), second(64, 0x02);
  const int64_t before = clock_.nowUs();
  ASSERT_EQ(set(cam, 22, page), 0);
  ASSERT_EQ(set(cam, 22, second), 0);
  EXPECT_GE(clock_.nowUs() - before, 2 * 5000);  // two write cycles of the part
  // The sum is 64 × 0x01 + 64 × 0x02 = 192.
  EXPECT_EQ(sum(cam), 64 * 1 + 64 * 2);
  auto run = readRun(cam);
  EXPECT_EQ(run[0], 0x01);
  EXPECT_EQ(run[64], 0x02);
  // Bytes past the two written pages read 0xFF.
  EXPECT_EQ(run[128], 0xFF);
}

TEST_F(EepromTest, ABusyOrMissingPartAcknowledgesNothing) {
  struct Case {
    const char* name;
    bool present;
    uint32_t busyPages;
    uint16_t sumAfterTwoPages;
  };
  const Case cases[] = {
      {"missing", false, 0, 0},
      {"busy for one page", true, 1, 64},
      {"always busy", true, UINT32_MAX, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StoreConfig s;
    s.eepromPresent = c.present;
    s.eepromBusyPages = c.busyPages;
    int cam = eepromCamera(s);
    writeMode(cam);
    // The request succeeds even when nothing is acknowledged; only the sum shows the difference.
    ASSERT_EQ(set(cam, 22, std::vector<uint8_t>(64, 1)), 0);
    ASSERT_EQ(set(cam, 22, std::vector<uint8_t>(64, 1)), 0);
    EXPECT_EQ(sum(cam), c.sumAfterTwoPages);
  }
}

TEST_F(EepromTest, ASlowPartMisreadsAtTheFastClock) {
  StoreConfig s;
  s.eepromSpeed = EepromSpeed::kSlow;
  s.eepromContent = std::vector<uint8_t>(64, 0x8A);
  int cam = eepromCamera(s);
  writeRegs(cam, {{0x12, kEepromPort}, {0x2600, 0xA0}});
  // With 0x0F in 0x260C the slow part reads correctly; with 0x0C, the value on the next read, it
  // does not.
  writeRegs(cam, {{0x260C, 0x0F}});
  EXPECT_EQ(readRun(cam)[0], 0x8A);
  writeRegs(cam, {{0x260C, 0x0C}});
  EXPECT_NE(readRun(cam)[0], 0x8A);
}

TEST_F(StoresTest, ModeRegisterKeepsTheStrapAndTheCounterRuns) {
  CameraConfig c;
  c.chipCode = 114;
  c.stores.store = FirmwareStore::kEeprom;
  c.stores.busyFlagStuck = true;
  int cam = add(c);
  EXPECT_EQ(reg(cam, 0x13), 0x13);  // mode 3 with the busy flag another host holds
  writeRegs(cam, {{0x13, 0x00}});
  // Bit 0x10, held by busyFlagStuck, survives the write of zero.
  EXPECT_EQ(reg(cam, 0x13), 0x10);
  const uint8_t a = reg(cam, 0x01AF), b = reg(cam, 0x01B0);
  // A second read of each register differs from the first, so the counter advances between reads.
  EXPECT_NE(reg(cam, 0x01AF), a);
  EXPECT_NE(reg(cam, 0x01B0), b);
}

}  // namespace
}  // namespace devsim::stores_test
