// Write-protect marks and pin, and every fault the camera can be told to show.
#include <gtest/gtest.h>

#include "tests/devsim/sim_fixture.h"

namespace devsim::testing {
namespace {

class PinsFaultsTest : public SimTest {
 protected:
  // Passed to addCamera, which hands the three values to writeFakeFirmware so the camera's flash
  // holds a bootable image instead of booting the ROM.
  static constexpr std::array<uint16_t, 3> kFirmware = {0x1234, 0x5678, 0x0102};
  // Reads four registers in a row, starting at `at`, and turns each value into one char. For at =
  // 0x0700 it reads 0x0700 to 0x0703; a camera without firmware gives four '\0' chars.
  std::string marks(uint64_t dev, uint16_t at) {
    std::string s;
    for (int i = 0; i < 4; ++i) s += static_cast<char>(reg(dev, static_cast<uint16_t>(at + i)));
    return s;
  }
};

TEST_F(PinsFaultsTest, WriteProtectPinPerGeneration) {
  struct Case {
    int chip;
    int bit;
    const char* mark;  // at 0x0700 or, for "DELL", at 0x0708
  };
  // The chip decides both the pin bit and where the mark sits. The "DELL" chips (113, 115) use bit
  // 0 and read from 0x0708, chip 110 uses bit 3, and the rest use bit 2.
  const Case cases[] = {{107, 2, "FWPO"}, {110, 3, "FWPO"}, {111, 2, "FWPO"},
                        {114, 2, "FWPO"}, {113, 0, "DELL"}, {115, 0, "DELL"}};
  // Every case adds one more camera to the same bench, so each camera gets its own hub name, usb1
  // to usb6.
  int bus = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chip);
    CameraConfig config;
    config.chipCode = c.chip;
    config.writeProtect = true;
    config.hub = "usb" + std::to_string(++bus);
    int cam = addCamera(config, kFirmware);
    uint64_t dev = id(cam);
    EXPECT_EQ(marks(dev, std::string(c.mark) == "DELL" ? 0x0708 : 0x0700), c.mark);
    // For example, bit 3 (chip 110) gives the mask 0x08.
    const uint8_t mask = static_cast<uint8_t>(1u << c.bit);
    EXPECT_EQ(reg(dev, 0x2045) & mask, 0) << "a clear pin bit means protected";
    EXPECT_TRUE(flash(cam).pinAsserted);
    // Driving the pin's bit into both pin registers releases the protection.
    ASSERT_EQ(writeReg(dev, 0x2041, mask), 0);
    EXPECT_TRUE(flash(cam).pinAsserted) << "enabling the output alone drives it low";
    // Only after the bit is also written to 0x2043 does 0x2045 read the bit as set and the flash
    // see the pin released.
    ASSERT_EQ(writeReg(dev, 0x2043, mask), 0);
    EXPECT_EQ(reg(dev, 0x2045) & mask, mask);
    EXPECT_FALSE(flash(cam).pinAsserted);
    // A reset gives the pin back to the board.
    ASSERT_EQ(writeReg(dev, 0x20D8, 0xA5), 0);
    clock_.sleepMs(1000);
    // Reads through id(cam) again rather than reusing dev, so the device is looked up afresh after
    // the reset and the one-second wait.
    EXPECT_EQ(reg(id(cam), 0x2045) & mask, 0);
    EXPECT_TRUE(flash(cam).pinAsserted);
  }
}

TEST_F(PinsFaultsTest, BootRomHasNoMarksAndUnprotectedBoardsReadReleased) {
  CameraConfig config;
  config.chipCode = 110;
  uint64_t rom = id(addCamera(config));
  // A camera added without firmware reads zero in all four mark bytes.
  EXPECT_EQ(marks(rom, 0x0700), std::string(4, '\0'));
  // The second camera needs another hub than the first, which is on the default one.
  config.hub = "usb2";
  uint64_t fw = id(addCamera(config, kFirmware));
  // Without writeProtect, chip 110's pin bit (0x08 in the table above) reads as released.
  EXPECT_EQ(reg(fw, 0x2045) & 0x08, 0x08);
}

TEST_F(PinsFaultsTest, FailingTransfers) {
  CameraConfig config;
  config.chipCode = 107;
  const int32_t kStall = static_cast<int32_t>(0x80070490u);
  const int32_t kOdd = static_cast<int32_t>(0x80004005u);
  // Transfer 3 fails once with kOdd. Transfer 6 and every later one fail with kStall, since the
  // third field is set.
  config.faults.failures = {{3, kOdd, false}, {6, kStall, true}};
  int cam = addCamera(config);
  uint64_t dev = id(cam);
  uint8_t v = 0;
  // Each readReg sends two transfers, the address set and then the GET_CUR. A failed address set
  // returns at once, so that call uses only one transfer.
  EXPECT_EQ(readReg(dev, 0x20FF, &v), 0);       // transfers 1, 2
  EXPECT_EQ(readReg(dev, 0x20FF, &v), kOdd);    // 3 fails once
  EXPECT_EQ(readReg(dev, 0x20FF, &v), 0);       // 4, 5
  EXPECT_EQ(readReg(dev, 0x20FF, &v), kStall);  // 6 and every later one
  EXPECT_EQ(readReg(dev, 0x20FF, &v), kStall);
  // 2 + 1 (failed set of transfer 3) + 2 + 1 (transfer 6) + 1 (transfer 7) = 7.
  EXPECT_EQ(bench_.camera(cam).transferCount(), 7u);
  // A failed transfer never reaches the chip: the register write of transfer 3 did not happen.
  config.hub = "usb2";
  config.faults.failures = {{2, kOdd, false}};
  cam = addCamera(config);
  // Transfer 1 is the address set, and transfer 2, the value set, is the one that fails.
  EXPECT_EQ(writeReg(id(cam), 0x2C0A, 0x55), kOdd);
  // This read is transfers 3 and 4, which no failure entry names, so it sees the register
  // untouched.
  EXPECT_EQ(reg(id(cam), 0x2C0A), 0);
}

TEST_F(PinsFaultsTest, DeviceDisappearsAtTheNthTransfer) {
  CameraConfig config;
  config.chipCode = 110;
  // Transfers 1 and 2 are the readReg and 3 is the address set; the GET_CUR is transfer 4 and
  // finds the device gone.
  config.faults.unplugAt = 4;
  int cam = addCamera(config);
  uint64_t dev = id(cam);
  uint8_t v = 0;
  EXPECT_EQ(readReg(dev, 0x20FF, &v), 0);
  EXPECT_EQ(set(dev, 2, {0xFF, 0x20}), 0);
  EXPECT_EQ(get(dev, 3, std::span<uint8_t>(&v, 1)), kStatusGone);
  EXPECT_EQ(readReg(dev, 0x20FF, &v), kStatusGone);
  clock_.sleepMs(10000);
  EXPECT_TRUE(bench_.presentDevices().empty());
  auto log = bench_.camera(cam).log();
  EXPECT_EQ(log.back().status, kStatusGone);
}

TEST_F(PinsFaultsTest, NotReadyAfterEveryEnumeration) {
  CameraConfig config;
  config.chipCode = 107;
  // The first two GET_LEN answers are NotReady; the third answers normally, with length 2 for
  // control 2.
  config.faults.notReadyFirst = 2;
  int cam = addCamera(config, kFirmware);
  uint64_t dev = id(cam);
  uint16_t len = 0;
  EXPECT_EQ(getLen(dev, 2, &len), kStatusNotReady);
  EXPECT_EQ(getLen(dev, 2, &len), kStatusNotReady);
  EXPECT_EQ(getLen(dev, 2, &len), 0);
  EXPECT_EQ(len, 2);
  ASSERT_EQ(writeReg(dev, 0x20D8, 0xA5), 0);
  clock_.sleepMs(1000);
  // After the reset and the re-enumeration the NotReady count starts over, so the first GET_LEN
  // fails again.
  EXPECT_EQ(getLen(id(cam), 2, &len), kStatusNotReady);
}

TEST_F(PinsFaultsTest, SlowDeviceTakesVirtualTimePerTransfer) {
  CameraConfig config;
  config.chipCode = 107;
  // readReg is two transfers, so one read costs 2 × 2500 = 5000 µs of virtual time.
  config.faults.latencyUs = 2500;
  uint64_t dev = id(addCamera(config));
  const int64_t start = clock_.nowUs();
  uint8_t v = 0;
  ASSERT_EQ(readReg(dev, 0x20FF, &v), 0);
  EXPECT_EQ(clock_.nowUs() - start, 5000);
  EXPECT_TRUE(clock_.waits().empty()) << "device time is not a host wait";
  // Time that passed since the last answer on the virtual clock is a wait (another device's
  // time, a short wait of the tool), never host work: the next transfers still take their full
  // latency.
  struct Gap {
    const char* what;
    void (*pass)(base::VirtualClock&);
    int64_t us;
  };
  const Gap gaps[] = {
      {"another device's time", [](base::VirtualClock& c) { c.passUs(100); }, 100},
      {"a wait of the tool", [](base::VirtualClock& c) { c.sleepMs(1); }, 1000},
  };
  for (const Gap& gap : gaps) {
    const int64_t before = clock_.nowUs();
    gap.pass(clock_);
    ASSERT_EQ(readReg(dev, 0x20FF, &v), 0);
    // For the tool's wait, 1000 µs of sleep plus 5000 µs for the read gives 6000 µs.
    EXPECT_EQ(clock_.nowUs() - before, gap.us + 5000) << gap.what;
  }
}

TEST_F(PinsFaultsTest, SpiPortsStayBusy) {
  CameraConfig config;
  config.chipCode = 113;
  config.faults.spiBusy = true;
  uint64_t dev = id(addCamera(config));
  ASSERT_EQ(writeReg(dev, 0x2C25, 0x01), 0);
  // With spiBusy, bit 0x80 of 0x2C25 stays set after the write, and 0x2021 stays non-zero.
  EXPECT_EQ(reg(dev, 0x2C25) & 0x80, 0x80);
  EXPECT_NE(reg(dev, 0x2021), 0);
}

TEST_F(PinsFaultsTest, FlippedBitsReachTheFlashAndTheBootCheck) {
  CameraConfig config;
  config.chipCode = 107;
  int cam = addCamera(config, kFirmware);
  // The fake flash state keeps the arguments in order in `flips`. After the reset the boot check
  // sees them and the ROM identity boots.
  bench_.camera(cam).flipFlashBits(0, 1, 7);
  EXPECT_EQ(flash(cam).flips, (std::vector<uint32_t>{0, 1, 7}));
  ASSERT_EQ(writeReg(id(cam), 0x20D8, 0xA5), 0);
  clock_.sleepMs(1000);
  EXPECT_EQ(facts(cam).vid, 0x2E7B) << "a damaged header boots the ROM";
}

TEST_F(PinsFaultsTest, TransferLogKeepsTheSequence) {
  int cam = addCamera(110);
  uint64_t dev = id(cam);
  // Clearing first drops the transfers of enumeration, so the log holds only the requests below.
  bench_.camera(cam).clearLog();
  writeRegs(dev, {{0x2030, 0xE8}, {0x2031, 0x03}});
  uint8_t v = 0;
  ASSERT_EQ(readReg(dev, 0x20DD, &v), 0);
  const auto& log = bench_.camera(cam).log();
  // The two register writes take 2 transfers each and the read takes 2, giving 6. log[0] is the
  // first address set, 0x2030 sent low byte first, and log[5] is the read's GET_CUR.
  ASSERT_EQ(log.size(), 6u);
  EXPECT_EQ(log[0].selector, 2);
  EXPECT_EQ(log[0].data, (std::vector<uint8_t>{0x30, 0x20}));
  EXPECT_EQ(log[5].query, UvcQuery::kGetCur);
  auto regs = bench_.camera(cam).registerAccesses();
  // Three register accesses: two writes, then the read of 0x20DD.
  ASSERT_EQ(regs.size(), 3u);
  EXPECT_TRUE(regs[0].write);
  EXPECT_EQ(regs[1].address, 0x2031);
  EXPECT_EQ(regs[1].value, 0x03);
  EXPECT_FALSE(regs[2].write);
  EXPECT_EQ(regs[2].address, 0x20DD);
}

}  // namespace
}  // namespace devsim::testing
