// Boot, resets and mode commands, seen from the host: which identity comes back at the port, when,
// and whether the device left the bus at all.
#include <gtest/gtest.h>

#include "tests/devsim/sim_fixture.h"

namespace devsim::testing {
namespace {

class BootResetTest : public SimTest {
 protected:
  // Lets enough virtual time pass for a re-enumeration and returns what is at the camera's port.
  DeviceFacts afterReturn(int cam) {
    clock_.sleepMs(1000);
    return facts(cam);
  }
  static constexpr std::array<uint16_t, 3> kFirmware = {0x1234, 0x5678, 0x0102};
};

TEST_F(BootResetTest, PowerUpBootsValidFirmwareElseTheBootRom) {
  struct Case {
    int chip;
    uint16_t romPid;
  };
  // Boot-ROM product IDs the host looks for.
  const Case cases[] = {{101, 0x0B01}, {102, 0x0C42}, {103, 0x0B09}, {104, 0x0C43}, {105, 0x0B10},
                        {109, 0x0B17}, {110, 0x0B12}, {112, 0x0B18}, {113, 0x0B19}};
  int bus = 0;
  for (const auto& c : cases) {
    CameraConfig config;
    config.chipCode = c.chip;
    config.hub = "usb" + std::to_string(++bus);
    DeviceFacts rom = facts(addCamera(config));
    EXPECT_EQ(rom.vid, 0x2E7B) << c.chip;
    EXPECT_EQ(rom.pid, c.romPid) << c.chip;
    EXPECT_EQ(rom.bcdDevice, 0x0100) << c.chip;
    EXPECT_TRUE(rom.manufacturer.empty());
  }
  CameraConfig config;
  config.chipCode = 107;
  DeviceFacts fw = facts(addCamera(config, kFirmware));
  EXPECT_EQ(fw.vid, 0x1234);
  EXPECT_EQ(fw.pid, 0x5678);
  EXPECT_EQ(fw.bcdDevice, 0x0102);
  EXPECT_EQ(fw.product, "Camera");
  // The descriptors carry the same identity and string indexes.
  ASSERT_GE(fw.descriptors.size(), 18u);
  EXPECT_EQ(fw.descriptors[8] | fw.descriptors[9] << 8, 0x1234);
  EXPECT_EQ(fw.descriptors[15], 2);
}

TEST_F(BootResetTest, RegisterResetComesBackWithTheFlashContent) {
  CameraConfig config;
  config.chipCode = 107;
  int cam = addCamera(config, kFirmware);
  uint64_t first = id(cam);
  const std::vector<std::pair<uint16_t, uint8_t>> resetChip = {{0x2034, 0x00}, {0x2030, 0xFF},
                                                               {0x2031, 0x00}, {0x2032, 0x00},
                                                               {0x2033, 0x02}, {0x2034, 0x01}};

  // Reset with the image intact: the firmware's identity returns as a new device at the port.
  writeRegs(first, resetChip);
  clock_.passUs(300);
  EXPECT_TRUE(bench_.presentDevices().empty());
  uint8_t v = 0;
  EXPECT_EQ(readReg(first, 0x20FF, &v), kStatusGone);
  DeviceFacts back = afterReturn(cam);
  EXPECT_NE(back.deviceId, first);
  EXPECT_EQ(back.busPath, "1-1");
  EXPECT_EQ(back.vid, 0x1234);

  // The host enters its ROM the classic way: ISP on, sector 0 erased, chip reset.
  ASSERT_EQ(set(back.deviceId, 9, {1}), 0);
  ASSERT_EQ(set(back.deviceId, 13, {0, 0, 0, 0}), 0);
  writeRegs(back.deviceId, resetChip);
  clock_.passUs(300);
  DeviceFacts rom = afterReturn(cam);
  EXPECT_EQ(rom.vid, 0x2E7B);
  EXPECT_EQ(rom.pid, 0x0B12);
  EXPECT_EQ(rom.bcdDevice, 0x0100);
}

TEST_F(BootResetTest, StrobedWatchdogWaitsForTheRunStrobe) {
  CameraConfig config;
  config.chipCode = 110;  // class byte 0x0E: reset through the watchdog and the run strobe
  int cam = addCamera(config, kFirmware);
  uint64_t dev = id(cam);
  writeRegs(dev, {{0x2030, 0xE8}, {0x2031, 0x03}, {0x2032, 0x00}, {0x2033, 0x06}, {0x2034, 0x01}});
  clock_.sleepMs(50);
  EXPECT_EQ(bench_.presentDevices().size(), 1u) << "armed but waiting for the strobe";
  writeRegs(dev, {{0x2000, 0x20}, {0x2000, 0x00}});
  clock_.passUs(1000);
  EXPECT_TRUE(bench_.presentDevices().empty());
  EXPECT_EQ(afterReturn(cam).vid, 0x1234);
}

TEST_F(BootResetTest, FirmwareCommands) {
  struct Case {
    const char* what;
    int chip;
    uint16_t reg;
    uint8_t value;
    bool leavesBus;
    uint16_t vidAfter;  // at the port once things settled
    uint8_t ispAfter;   // control 9
  };
  const Case cases[] = {
      {"ISP restart into the boot ROM", 107, 0x20D8, 0x5A, true, 0x2E7B, 1},
      {"ISP restart, firmware 110", 110, 0x20D8, 0x5A, true, 0x2E7B, 1},
      {"soft reset reboots the firmware", 107, 0x20D8, 0xA5, true, 0x1234, 0},
      {"113 enters ISP on the bus", 113, 0x20D8, 0x5A, false, 0x1234, 1},
      {"113 extended ISP on the bus", 113, 0x20D8, 0x78, false, 0x1234, 1},
      {"115 enters ISP on the bus", 115, 0x20D8, 0x5A, false, 0x1234, 1},
      {"110 extended ISP restarts with its firmware", 110, 0x20DA, 0x78, true, 0x1234, 1},
      {"0x78 means nothing to 107", 107, 0x20D8, 0x78, false, 0x1234, 0},
      {"unknown command ignored", 113, 0x20D8, 0x11, false, 0x1234, 0},
  };
  int bus = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CameraConfig config;
    config.chipCode = c.chip;
    config.hub = "usb" + std::to_string(++bus);
    int cam = addCamera(config, kFirmware);
    uint64_t dev = id(cam);
    ASSERT_EQ(writeReg(dev, c.reg, c.value), 0);
    EXPECT_EQ(!bench_.deviceIdOf(cam).has_value(), c.leavesBus);
    DeviceFacts after = afterReturn(cam);
    EXPECT_EQ(after.deviceId == dev, !c.leavesBus);
    EXPECT_EQ(after.vid, c.vidAfter);
    uint8_t isp = 0xEE;
    ASSERT_EQ(get(after.deviceId, 9, std::span<uint8_t>(&isp, 1)), 0);
    EXPECT_EQ(isp, c.ispAfter);
  }
}

TEST_F(BootResetTest, Chip110ExtendedIspReportsItsModeAndCanKeepTheConnection) {
  CameraConfig config;
  config.chipCode = 110;
  int cam = addCamera(config, kFirmware);
  ASSERT_EQ(writeReg(id(cam), 0x20DA, 0x78), 0);
  uint64_t dev = afterReturn(cam).deviceId;
  EXPECT_EQ(reg(dev, 0x20DA) & 0x01, 1);
  EXPECT_EQ(reg(dev, 0x20D9) & 0x80, 0x80);

  // A firmware that keeps its connection (0x20DC = 1, past its first stage) stays on the bus.
  config.hub = "usb2";
  config.registers = {{0x20DC, 1}, {0x20DD, 0x02}};
  cam = addCamera(config, kFirmware);
  dev = id(cam);
  ASSERT_EQ(writeReg(dev, 0x20D8, 0x5A), 0);
  EXPECT_EQ(bench_.deviceIdOf(cam), dev);
  // In its first stage (0x20DD & 3 = 3) it re-enumerates even so.
  config.hub = "usb3";
  config.registers = {{0x20DC, 1}, {0x20DD, 0x03}};
  cam = addCamera(config, kFirmware);
  ASSERT_EQ(writeReg(id(cam), 0x20D8, 0x5A), 0);
  EXPECT_FALSE(bench_.deviceIdOf(cam).has_value());
}

TEST_F(BootResetTest, BootRomIgnoresIspCommandsButSoftResetBootsTheNewFirmware) {
  CameraConfig config;
  config.chipCode = 113;
  int cam = addCamera(config);
  uint64_t dev = id(cam);
  uint8_t isp = 0;
  ASSERT_EQ(get(dev, 9, std::span<uint8_t>(&isp, 1)), 0);
  EXPECT_EQ(isp, 1) << "the boot ROM always runs its ISP engine";
  ASSERT_EQ(writeReg(dev, 0x20D8, 0x5A), 0);
  EXPECT_EQ(bench_.deviceIdOf(cam), dev);
  // The host programs a firmware, then resets.
  writeFakeFirmware(flash(cam).content, 0x4321, 0x8765, 0x0200);
  ASSERT_EQ(writeReg(dev, 0x20D8, 0xA5), 0);
  EXPECT_EQ(afterReturn(cam).pid, 0x8765);
  EXPECT_GE(flash(cam).resets, 2) << "the flash side is reset at every boot";
}

TEST_F(BootResetTest, ReturnTakesTheReenumerationTime) {
  CameraConfig config;
  config.chipCode = 107;
  config.reenumerationMs = 1500;
  int cam = addCamera(config, kFirmware);
  ASSERT_EQ(writeReg(id(cam), 0x20D8, 0xA5), 0);
  clock_.sleepMs(1499);
  EXPECT_FALSE(bench_.deviceIdOf(cam).has_value());
  clock_.sleepMs(1);
  EXPECT_TRUE(bench_.deviceIdOf(cam).has_value());
  auto events = bench_.eventsSince(0);
  ASSERT_EQ(events.size(), 3u);  // plugged, unplugged, plugged
  EXPECT_FALSE(events[1].plugged);
  EXPECT_TRUE(events[2].plugged);
  EXPECT_EQ(events[2].timeUs - events[1].timeUs, 1500000);
  EXPECT_EQ(events[2].busPath, events[0].busPath);
}

// A long-lived bench keeps only its last events; the numbering goes on, so a reader that polls
// with the last sequence it saw gets exactly the newer ones.
TEST_F(BootResetTest, EventHistoryKeepsTheLastEventsAndCountsOn) {
  CameraConfig config;
  config.chipCode = 107;
  int cam = addCamera(config, kFirmware);
  const uint64_t cycles = Bench::kKeptEvents;  // two events each
  for (uint64_t k = 0; k < cycles; ++k) bench_.powerCycle(cam);
  auto events = bench_.eventsSince(0);
  ASSERT_EQ(events.size(), Bench::kKeptEvents);
  const uint64_t newest = 1 + 2 * cycles;
  EXPECT_EQ(events.back().sequence, newest);
  EXPECT_EQ(events.front().sequence, newest - Bench::kKeptEvents + 1);
  EXPECT_TRUE(events.back().plugged);
  auto recent = bench_.eventsSince(newest - 2);
  ASSERT_EQ(recent.size(), 2u);
  EXPECT_FALSE(recent[0].plugged);
  EXPECT_EQ(recent[1].sequence, newest);
  EXPECT_TRUE(bench_.eventsSince(newest).empty());
}

TEST_F(BootResetTest, Chip108LeavesIspThroughARestart) {
  CameraConfig config;
  config.chipCode = 108;
  int cam = addCamera(config, kFirmware);
  uint64_t dev = id(cam);
  ASSERT_EQ(set(dev, 9, {1}), 0);
  EXPECT_EQ(bench_.deviceIdOf(cam), dev);
  ASSERT_EQ(set(dev, 9, {0}), 0);
  EXPECT_FALSE(bench_.deviceIdOf(cam).has_value());
  EXPECT_EQ(afterReturn(cam).vid, 0x1234);
}

}  // namespace
}  // namespace devsim::testing

namespace devsim::testing {
namespace {

TEST(BootCodeTest, BlankFlashBootsTheRomWithTheChipsOwnBootCode) {
  base::VirtualClock clock;
  base::ScopedClock scoped(clock);
  FakeFlashState state;
  Bench bench(
      [&](const FlashConfig&, std::string*) { return std::make_unique<FakeFlash>(&state); });
  CameraConfig config;
  config.chipCode = 112;
  std::string error;
  ASSERT_EQ(bench.addCamera(config, &error), 0) << error;
  auto devices = bench.presentDevices();
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0].vid, 0x2E7B);
  EXPECT_EQ(devices[0].pid, 0x0B18);
}

}  // namespace
}  // namespace devsim::testing
