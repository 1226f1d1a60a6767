// Chip code 110's extended mode in the simulator: the firmware that runs from a device prefix
// reports the mode and keeps the report when the host writes the register; a strapped boot ROM
// comes up in the extended ISP mode; the ISP engine produces the selected slot's fields from
// the code it receives.
#include "devsim/extended_mode.h"

#include "tests/devsim_stores/stores_fixture.h"

namespace devsim::stores_test {
namespace {

TEST_F(StoresTest, ExtendedModeIsReportedByTheFirmwareAndTheStrappedRom) {
  struct Case {
    const char* name;
    const char* form;  // the flash content; null: blank
    bool strap;
    uint8_t modeBit;
    uint16_t pid;
  };
  const Case cases[] = {
      {"plain firmware", "plain", false, 0x00, 0x7110},
      {"firmware from a device prefix", "prefix", false, 0x80, 0x7110},
      {"plain boot ROM", nullptr, false, 0x00, 0x0B12},
      {"strapped boot ROM", nullptr, true, 0x80, 0x0B12},
      {"strapped chip ignores a plain firmware", "plain", true, 0x80, 0x0B12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CameraConfig config;
    config.chipCode = 110;
    config.extendedStrap = c.strap;
    if (c.form) config.flash.initialContent = image(110, c.form, 0x7110);
    int cam = add(config);
    EXPECT_EQ(bench_.device(dev(cam))->pid, c.pid);
    EXPECT_EQ(reg(cam, 0x20D9) & 0x80, c.modeBit);
    writeRegs(cam, {{0x20D9, 0x02}});
    EXPECT_EQ(reg(cam, 0x20D9), 0x02 | c.modeBit);
  }
}

TEST_F(StoresTest, TheIspEngineWritesTheSelectedSlotsFieldsFromTheCodeItReceived) {
  for (uint8_t slot : {1, 2}) {
    SCOPED_TRACE(int(slot));
    CameraConfig config;
    config.chipCode = 110;
    auto flash = image(110, "prefix", 0x7110);
    flash[0x7041] = slot;
    for (size_t i = 0x706C; i < 0x70CC; ++i) flash[i] = 0xFF;
    config.flash.initialContent = flash;
    int cam = add(config);
    std::vector<uint8_t> code(4096);
    for (size_t i = 0; i < code.size(); ++i) code[i] = uint8_t(i * 7);
    writeRegs(cam, {{0x6000, 1}});
    ASSERT_EQ(set(cam, 14, {0x00, 0x00, 0x03, 0x00}), 0);
    ASSERT_EQ(set(cam, 15, code), 0);
    writeRegs(cam, {{0x6000, 0}});
    EXPECT_EQ(reg(cam, 0x6000), 1);  // the fields are still being written
    clock_.sleepMs(10);
    EXPECT_EQ(reg(cam, 0x6000), 0);
    auto expected = ExtendedMode::slotFields(code);
    auto cells = bench_.camera(cam).controller().flash().contents();
    const size_t at = slot == 2 ? 0x70AC : 0x706C;
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), cells.begin() + at));
    const size_t other = slot == 2 ? 0x706C : 0x70AC;
    EXPECT_EQ(cells[other], 0xFF);
  }
}

}  // namespace
}  // namespace devsim::stores_test
