// The register-level core operations against simulated cameras: the flash type probe through
// each ID reader, the sub-version, the write-protect check, the unlock, the boot-ROM entry, the
// soft reset and the SPI command port.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "camlib/camera_data.h"
#include "camlib/cores/spi_command_port.h"
#include "camlib/cores/spi_port_core.h"
#include "devsim/chip_table.h"
#include "tests/cores/core_rig.h"
#include "tests/support/callback_capture.h"
#include "tests/support/param_names.h"

using namespace camlib;

namespace cores_test {
namespace {

// Passed as the size to image(), where 0 keeps the form's default size.
constexpr uint32_t kDefaultSize = 0;

// The values written to one register, in order.
std::vector<uint8_t> writesTo(devsim::Camera& cam, uint16_t address) {
  std::vector<uint8_t> out;
  // Reads of the address are skipped, so a result of {1} means exactly one write, of the value 1.
  for (const devsim::RegisterAccess& a : cam.registerAccesses())
    if (a.write && a.address == address) out.push_back(a.value);
  return out;
}

// The opcodes sent through control 8.
std::vector<uint8_t> opcodesSent(devsim::Camera& cam) {
  std::vector<uint8_t> out;
  // Only SET_CUR transfers with a payload count, and each contributes its first byte. GET_CUR
  // replies and empty sets stay out of the list.
  for (const devsim::TransferRecord& t : cam.log())
    if (t.selector == 8 && t.query == devsim::UvcQuery::kSetCur && !t.data.empty())
      out.push_back(t.data[0]);
  return out;
}

struct Chip {
  int code;
  // Handed to the rig together with the code; 0 for the chips tested without a variant. 113 with
  // 'v' is tested apart from plain 113.
  char variant;
};

std::string chipName(const Chip& c) {
  return testutil::chipLabel(c.code, c.variant);
}

void PrintTo(const Chip& c, std::ostream* os) {
  *os << chipName(c);
}

class FlashTypeProbe : public ::testing::TestWithParam<Chip> {};

// The rig's default flash answers with kFlashType, a 256 KB part, so the size looked up from that
// type must be 256 × 1024 = 0x40000.
TEST_P(FlashTypeProbe, FindsThePartThroughTheCoresReader) {
  CoreRig rig;
  ASSERT_TRUE(rig.addAndOpen(GetParam().code, {}, GetParam().variant));
  uint8_t type = 0xEE;
  EXPECT_EQ(rig.cam.Get_FlashType(&type), S_OK);
  EXPECT_EQ(type, kFlashType);
  uint32_t size = 0;
  EXPECT_EQ(rig.cam.Get_FlashSize(type, &size), S_OK);
  EXPECT_EQ(size, 0x40000u);
}

// Command slots (107, 109, 111, 112, 106, 114), SPI master registers (105, 108), SPI command
// port (110, 113, 113 "v", 115).
INSTANTIATE_TEST_SUITE_P(Readers, FlashTypeProbe,
                         ::testing::Values(Chip{105, 0}, Chip{106, 0}, Chip{107, 0}, Chip{108, 0},
                                           Chip{109, 0}, Chip{110, 0}, Chip{111, 0}, Chip{112, 0},
                                           Chip{113, 0}, Chip{113, 'v'}, Chip{114, 0},
                                           Chip{115, 0}),
                         [](const auto& info) { return chipName(info.param); });

// An ID of FF FF FF matches no part. Core 107 goes on through 0x9F, 0x90 and 0xAB, while 114 stops
// after 0x9F. Either way the probe returns 1 with the type set to 0.
TEST(UnknownFlash, AnUnknownPartTriesEveryOpcodeUnlessTheCoreStopsAtASuspiciousId) {
  struct Case {
    int chip;
    std::vector<uint8_t> opcodes;
  };
  for (const Case& c : {Case{107, {0x9F, 0x90, 0xAB}}, Case{114, {0x9F}}}) {
    SCOPED_TRACE(c.chip);
    CoreRig rig;
    devsim::CameraConfig config;
    config.chipCode = c.chip;
    config.flash.customJedecId = std::array<uint8_t, 3>{0xFF, 0xFF, 0xFF};
    config.flash.customSize = 0x40000;
    ASSERT_TRUE(rig.addAndOpen(config));
    // Cleared so the opening's own traffic does not appear among the opcodes.
    rig.device().clearLog();
    uint8_t type = 0xEE;
    EXPECT_EQ(rig.cam.Get_FlashType(&type), 1);
    EXPECT_EQ(type, 0);
    EXPECT_EQ(opcodesSent(rig.device()), c.opcodes);
  }
}

// A sub-version of 0x1234 written into the image header is returned high byte first: out[0] =
// 0x12, out[1] = 0x34.
TEST(SubVersion, ReadFromTheFirmwareHeaderOfTheClassicCores) {
  // 103 is served by the reference core.
  for (int chip : {103, 109, 111, 112}) {
    SCOPED_TRACE(chip);
    CoreRig rig;
    ASSERT_TRUE(rig.addAndOpen(chip, image(chip, kDefaultSize, 1, 0x1234)));
    uint8_t out[4] = {};
    EXPECT_EQ(rig.cam.GetSubVersion(out), S_OK);
    EXPECT_EQ(out[0], 0x12);
    EXPECT_EQ(out[1], 0x34);
  }
}

TEST(SubVersion, ReadAtTheCodeOfTheEntryTheBootHeaderSelects) {
  // Both boot forms of 115 are built; the header picks the entry whose code holds the version.
  for (const char* form : {"boot", "boot2"}) {
    SCOPED_TRACE(form);
    imagegen::ImageRequest r;
    r.chipCode = 115;
    r.form = form;
    r.subVersion = 0x4321;
    imagegen::BuildResult built = imagegen::buildImage(r);
    // A failed build stops the case with its error text instead of a wrong version.
    ASSERT_TRUE(built.ok()) << built.error;
    CoreRig rig;
    ASSERT_TRUE(rig.addAndOpen(115, built.image));
    uint8_t out[4] = {};
    EXPECT_EQ(rig.cam.GetSubVersion(out), S_OK);
    EXPECT_EQ(out[0], 0x43);
    EXPECT_EQ(out[1], 0x21);
  }
}

TEST(SubVersion, BlankFlashHasNone) {
  CoreRig rig;
  ASSERT_TRUE(rig.addAndOpen(107));
  uint8_t out[4] = {};
  // A blank 107 flash has no header, so the read answers 1. The core serving 108 answers E_NOTIMPL
  // even when an image is present.
  EXPECT_EQ(rig.cam.GetSubVersion(out), 1);
  CoreRig rig108;
  ASSERT_TRUE(rig108.addAndOpen(108, image(108, kDefaultSize, 1)));
  EXPECT_EQ(rig108.cam.GetSubVersion(out), E_NOTIMPL);
}

TEST(WriteProtect, PinAndMarksDecide) {
  struct Case {
    const char* name;
    int chip;
    bool pinLow;
    // nullopt keeps the image's own mark and '\0' builds firmware without one. With no mark, 107
    // reports 0 even with the pin held, and 113 reports 1 only under the 'F' mark.
    std::optional<char> mark;
    LibStatus expected;
  };
  const Case cases[] = {
      {"107 pin held", 107, true, std::nullopt, 1},
      {"107 pin free", 107, false, std::nullopt, 0},
      {"107 firmware without mark", 107, true, '\0', 0},
      {"110 pin held (bit 3)", 110, true, std::nullopt, 1},
      {"110 pin free", 110, false, std::nullopt, 0},
      {"114 pin held", 114, true, std::nullopt, 1},
      {"113 host releases the pin", 113, true, std::nullopt, 0},
      {"113 pin held under FWPO", 113, true, 'F', 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CoreRig rig;
    devsim::CameraConfig config;
    config.chipCode = c.chip;
    config.writeProtect = c.pinLow;
    config.wpMark = c.mark;
    config.flash.initialContent = image(c.chip, kDefaultSize, 1);
    ASSERT_TRUE(rig.addAndOpen(config));
    EXPECT_EQ(rig.cam.CheckWriteProtected(), c.expected);
  }
}

// On 113 the check itself releases the held pin: it writes 1 once to 0x2041 and once to 0x2043,
// and it logs the debug line.
TEST(WriteProtect, HostReleasedPinIsDrivenHigh) {
  CoreRig rig;
  devsim::CameraConfig config;
  config.chipCode = 113;
  config.writeProtect = true;
  config.flash.initialContent = image(113, kDefaultSize, 1);
  ASSERT_TRUE(rig.addAndOpen(config));
  testutil::CallbackLines logLines;
  logLines.listenToCamera();
  EXPECT_EQ(rig.cam.CheckWriteProtected(), 0);
  camera::SetLogLevel(kLogErr);
  EXPECT_EQ(writesTo(rig.device(), 0x2041), std::vector<uint8_t>{1});
  EXPECT_EQ(writesTo(rig.device(), 0x2043), std::vector<uint8_t>{1});
  EXPECT_TRUE(logLines.contains("[DBG] DELL #WP\r\n"));
}

TEST(FlashUnlock, SpiCommandPortSendsOneOrTwoZeroStatusBytes) {
  struct Case {
    uint8_t type;
    std::vector<uint8_t> queued;
  };
  for (int chip : {110, 113, 115}) {
    // Types 44 and 2 differ only in the number of zero status bytes: one for 44, two for 2. Around
    // them come write enable (0x06), write status (0x01) and read status (0x05).
    for (const Case& c :
         {Case{44, {0x06, 0x01, 0x00, 0x05}}, Case{2, {0x06, 0x01, 0x00, 0x00, 0x05}}}) {
      SCOPED_TRACE(std::to_string(chip) + " type " + std::to_string(c.type));
      CoreRig rig;
      devsim::CameraConfig config;
      config.chipCode = chip;
      // A status register with its protect bits set, so that the unlock has something to clear.
      config.flash.statusRegister = 0x1C;
      ASSERT_TRUE(rig.addAndOpen(config));
      rig.device().clearLog();
      EXPECT_EQ(rig.cam.SetSF_WProtect_OFF(c.type), S_OK);
      EXPECT_EQ(writesTo(rig.device(), 0x2C24), c.queued);
    }
  }
}

TEST(FlashUnlock, UnlockedPartTakesAPageProgram) {
  CoreRig rig;
  devsim::CameraConfig config;
  config.chipCode = 110;
  config.flash.statusRegister = 0x1C;
  ASSERT_TRUE(rig.addAndOpen(config));
  ASSERT_EQ(rig.cam.SetSF_WProtect_OFF(kFlashType), S_OK);
  const uint8_t data[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  // Cleared after the unlock so that only the page program's two 100-unit waits are counted.
  rig.clock().clearWaits();
  spi_port::PageProgram(rig.cam.hand->ext, 0x1230, data);
  EXPECT_EQ(rig.clock().waits(), (std::vector<uint32_t>{100, 100}));
  EXPECT_TRUE(std::equal(std::begin(data), std::end(data), rig.flash().begin() + 0x1230));
}

// Core 107 has no unlock: it warns and returns S_OK without sending any transfer, which is why the
// device log stays empty.
TEST(FlashUnlock, CoresWithoutUnlockSkip) {
  CoreRig rig;
  ASSERT_TRUE(rig.addAndOpen(107));
  testutil::CallbackLines logLines;
  logLines.listenToCamera();
  rig.device().clearLog();
  EXPECT_EQ(rig.cam.SetSF_WProtect_OFF(kFlashType), S_OK);
  camera::SetLogLevel(kLogErr);
  EXPECT_TRUE(logLines.contains("[WRN] This ASIC not support this feature, skip\n"));
  EXPECT_TRUE(rig.device().log().empty());
}

TEST(SpiBusyWait, GivesUpAfterItsBound) {
  CoreRig rig;
  devsim::CameraConfig config;
  config.chipCode = 110;
  // With the bus kept busy, the wait gives up with E_UNEXPECTED after 3002 waits: one of 50, then
  // 3001 of 1.
  config.faults.spiBusy = true;
  ASSERT_TRUE(rig.addAndOpen(config));
  rig.clock().clearWaits();
  // The cast holds only because the core selected for 110 is an SpiPortCore.
  EXPECT_EQ(static_cast<SpiPortCore*>(rig.cam.hand->SelectedCore())->sfSpiBusyWait(), E_UNEXPECTED);
  const std::vector<uint32_t> waits = rig.clock().waits();
  ASSERT_EQ(waits.size(), 3002u);
  EXPECT_EQ(waits.front(), 50u);
  EXPECT_TRUE(std::all_of(waits.begin() + 1, waits.end(), [](uint32_t w) { return w == 1; }));
}

class RomEntry : public ::testing::TestWithParam<Chip> {};

TEST_P(RomEntry, CameraComesBackInItsBootRom) {
  const Chip chip = GetParam();
  CoreRig rig;
  ASSERT_TRUE(rig.addAndOpen(chip.code, image(chip.code, kDefaultSize, 1), chip.variant));
  const uint16_t romPid = devsim::findGeneration(chip.code)->romPid;
  // The firmware image makes the camera enumerate with its firmware pid, so a match afterwards
  // shows a real switch to the ROM.
  ASSERT_NE(rig.facts(rig.index)->pid, romPid);
  LibStatus s = rig.cam.hand->SelectedCore()->ResetToROMBeforeDL();
  // The device may drop off during the reset and report kStatusDeviceGone; settle lets the rig see
  // it again.
  EXPECT_TRUE(s == S_OK || s == kStatusDeviceGone) << s;
  rig.settle();
  auto facts = rig.facts(rig.index);
  ASSERT_TRUE(facts.has_value());
  EXPECT_EQ(facts->pid, romPid);
}

INSTANTIATE_TEST_SUITE_P(Cores, RomEntry,
                         ::testing::Values(Chip{107, 0}, Chip{109, 0}, Chip{110, 0}, Chip{114, 0}),
                         [](const auto& info) { return chipName(info.param); });

TEST(RomEntryRefused, CoresThatCannotAnswerNotImplemented) {
  // These cores refuse even with blank flash, before touching the device.
  for (Chip chip :
       {Chip{105, 0}, Chip{108, 0}, Chip{111, 0}, Chip{112, 0}, Chip{113, 'v'}, Chip{115, 0}}) {
    SCOPED_TRACE(chipName(chip));
    CoreRig rig;
    ASSERT_TRUE(rig.addAndOpen(chip.code, {}, chip.variant));
    LibStatus s = rig.cam.hand->SelectedCore()->ResetToROMBeforeDL();
    EXPECT_EQ(s, E_NOTIMPL);
  }
}

TEST(RomEntryOf110, ExtendedModeFirmwareOf110UsesItsOwnRegisterUnlessShiftAndCtrlAreHeld) {
  struct Case {
    bool keys;
    uint16_t reg;
    uint8_t value;
  };
  for (const Case& c : {Case{false, 0x20DA, 0x78}, Case{true, 0x20D8, 0x5A}}) {
    SCOPED_TRACE(c.keys);
    CoreRig rig;
    devsim::CameraConfig config;
    config.chipCode = 110;
    config.flash.initialContent = image(110, kDefaultSize, 1);
    // 0x80 in 0x20D9 stands for the extended-mode firmware. Without keys the entry writes 0x78 to
    // 0x20DA; with Shift and Ctrl held it writes 0x5A to 0x20D8.
    config.registers = {{0x20D9, 0x80}};
    ASSERT_TRUE(rig.addAndOpen(config));
    rig.backend().setKeyState({c.keys, c.keys});
    rig.device().clearLog();
    (void)rig.cam.hand->SelectedCore()->ResetToROMBeforeDL();
    EXPECT_EQ(writesTo(rig.device(), c.reg), std::vector<uint8_t>{c.value});
  }
}

class SoftReset : public ::testing::TestWithParam<Chip> {};

TEST_P(SoftReset, CameraRestartsIntoItsFirmware) {
  const Chip chip = GetParam();
  CoreRig rig;
  ASSERT_TRUE(rig.addAndOpen(chip.code, image(chip.code, kDefaultSize, 1), chip.variant));
  const auto before = rig.facts(rig.index);
  ASSERT_TRUE(before.has_value());
  LibStatus s = rig.cam.hand->SelectedCore()->SoftReset();
  EXPECT_TRUE(s == S_OK || s == kStatusDeviceGone) << s;
  rig.settle();
  const auto after = rig.facts(rig.index);
  ASSERT_TRUE(after.has_value());
  // A new device ID shows the camera re-enumerated, and the unchanged pid shows it came back in
  // its firmware rather than the boot ROM.
  EXPECT_NE(after->deviceId, before->deviceId) << "re-enumerated";
  EXPECT_EQ(after->pid, before->pid);
}

// Own sequences (108 ISP off, 109 watchdog, 110 by its id byte, 113/115 firmware command) and
// the chip reset of the cores that have none (107, 111, 112).
INSTANTIATE_TEST_SUITE_P(Cores, SoftReset,
                         ::testing::Values(Chip{107, 0}, Chip{108, 0}, Chip{109, 0}, Chip{110, 0},
                                           Chip{111, 0}, Chip{112, 0}, Chip{113, 0}, Chip{115, 0}),
                         [](const auto& info) { return chipName(info.param); });

}  // namespace
}  // namespace cores_test
