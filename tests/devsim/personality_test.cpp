// Every generation's personality leaves the common chip's registers and controls to the common
// chip. The controller asks the personality first, so a personality that claimed one would
// shadow identification, commands, pins or the SPI registers on that generation.
#include <gtest/gtest.h>

#include "devsim/chip_table.h"
#include "tests/devsim/sim_fixture.h"

namespace devsim::testing {
namespace {

class PersonalityTest : public SimTest {};

TEST_F(PersonalityTest, NoGenerationClaimsTheCommonChipsRegistersOrControls) {
  std::vector<uint16_t> common = {
      0x20FF, 0x20A4, 0x20A1, 0x20A5, 0x2051, 0x20D0, 0x041B, 0x04D2,  // identification
      0x20D8, 0x20D9, 0x20DA, 0x20DC, 0x20DD, 0x2501,                  // commands, states
      0x2000, 0x2030, 0x2031, 0x2032, 0x2033, 0x2034,                  // watchdog
      0x2041, 0x2043, 0x2045,                                          // write-protect pin
  };
  for (uint16_t a = 0x2020; a <= 0x2025; ++a) common.push_back(a);  // SPI master
  for (uint16_t a = 0x2C24; a <= 0x2C2C; ++a) common.push_back(a);  // SPI command port
  for (uint16_t a = 0x0700; a <= 0x070B; ++a) common.push_back(a);  // marks

  std::vector<CameraConfig> cameras;
  for (const ChipGeneration& g : chipGenerations()) {
    CameraConfig c;
    c.chipCode = g.code;
    cameras.push_back(c);
  }
  CameraConfig module;
  module.chipCode = 108;
  module.extension.module = true;
  module.hub = "usb2";  // the root hub of bus 1 has a port for each generation
  cameras.push_back(module);

  for (const CameraConfig& c : cameras) {
    SCOPED_TRACE(::testing::Message()
                 << "chip " << c.chipCode << (c.extension.module ? " module" : ""));
    ChipPersonality& p = bench_.camera(addCamera(c)).controller().personality();
    for (uint16_t a : common) EXPECT_FALSE(p.readRegister(a).has_value()) << std::hex << a;
    for (uint8_t selector = 2; selector <= 5; ++selector) {
      uint8_t out[2] = {};
      EXPECT_FALSE(p.addsControl(selector)) << int(selector);
      EXPECT_FALSE(p.controlLength(selector).has_value()) << int(selector);
      EXPECT_FALSE(p.getControl(selector, out).has_value()) << int(selector);
    }
  }
}

}  // namespace
}  // namespace devsim::testing
