// Every chip code and variant is reachable through the identification registers, read the way
// the host identifies a chip (registers first, control 17, then the class byte).
#include <gtest/gtest.h>

#include "tests/devsim/sim_fixture.h"

namespace devsim::testing {
namespace {

// The code starts at 100, which finish turns into 101. Any early return after a failed register
// read therefore reports 101 with variant 0, the pair the first test case expects.
struct Identified {
  int code = 100;
  char variant = 0;
};

class ChipIdentityTest : public SimTest {
 protected:
  // The host's identification, written from the register rules.
  Identified identify(uint64_t dev) {
    // r carries what is known so far. Each failed read returns it through finish, so a read error
    // ends identification at the last decided result.
    Identified r;
    uint8_t cls = reg(dev, 0x20FF);
    uint8_t x = 0, y = 0, z = 0, p = 0, r1 = 0, r2 = 0;
    if (readReg(dev, 0x20A4, &x) != 0) return finish(r);
    // Only the values 0x3E and 0x41 of 0x20A4 take this branch. Bit 7 of 0x20A1 picks the variant:
    // 0x41 with bit 7 set gives {115,'{'}, and 0x3E with bit 7 clear gives {113,'t'}.
    if (x == 0x3E || x == 0x41) {
      if (readReg(dev, 0x20A1, &y) != 0) return finish(r);
      if (x == 0x41) return finish({115, (y & 0x80) ? '{' : 'z'});
      r = {113, (y & 0x80) ? 'u' : 't'};
      if (readReg(dev, 0x20A5, &z) != 0) return finish(r);
      // 0x20A5 can override either 113 variant. For example, x = 0x3E, y = 0x80 and z = 20 first
      // give 'u' and then 'v'.
      if (z >= 16) r.variant = 'v';
      return finish(r);
    }
    // p is read before the class rules because case 0xC below uses it again to split 111 'q', 111
    // 'r' and 107.
    if (readReg(dev, 0x2051, &p) != 0) return finish(r);
    if (p == 5) return finish({112, 's'});
    if (p == 6) return finish({113, 't'});
    if (readReg(dev, 0x041B, &r1) != 0 || readReg(dev, 0x04D2, &r2) != 0) return finish(r);
    // Control 17 is asked only when 0x041B/0x04D2 are not 0x0D/0x08 and the class byte is not
    // 0x1F. It counts only if its length is exactly 4, so a stalled control falls through to the
    // class byte.
    if (!((r1 == 0x0D && r2 == 0x08) || cls == 0x1F)) {
      uint16_t len = 0;
      if (getLen(dev, 17, &len) == 0 && len == 4) {
        uint8_t info[4] = {};
        if (get(dev, 17, info) != 0) return finish(r);
        // The two fixed replies give 114 'w'. Any other four-byte reply gives 111 'q'.
        bool is114 = (info[0] == 0x15 && info[1] == 0x06 && info[2] == 0x20 && info[3] == 0x40) ||
                     (info[0] == 0x31 && info[1] == 0x12 && info[2] == 0x20 && info[3] == 0x20);
        return finish(is114 ? Identified{114, 'w'} : Identified{111, 'q'});
      }
    }
    // Only the high nibble selects here. For example, class 0xA3 reaches case 0xA, and 0x20D0 then
    // decides between 108 and 105.
    switch (cls >> 4) {
      case 0x6: return finish({102, 'f'});
      case 0x8: return finish({104, 'h'});
      case 0x9: return finish({103, 'g'});
      case 0xA: {
        uint8_t sub = 0;
        // The read status is ignored. A failed read leaves sub at 0, which gives 105 'i'.
        readReg(dev, 0x20D0, &sub);
        return finish(sub == 0x10 ? Identified{108, 'l'} : Identified{105, 'i'});
      }
      case 0xB: return finish({106, 'j'});
      case 0xC:
        if (p == 4) return finish({111, 'q'});
        if (p == 2) return finish({111, 'r'});
        return finish({107, 'k'});
      case 0xD: return finish({109, 'm'});
      case 0xE: return finish({107, 'k'});
      default:
        // High nibbles 0 to 5, 7 and F land here. Class 0x12 is even and gives 110, while 0x13 is
        // odd and gives 112.
        if (cls == 0x00 || cls == 0x0E || cls == 0x0F || (cls & 1) == 0) return finish({110, 'n'});
        return finish({112, 's'});
    }
  }
  Identified finish(Identified r) {
    if (r.code == 100) r.code = 101;
    return r;
  }
};

// Each camera gets its own hub (usb1, usb2, ...), so all nineteen cases sit on the bench at once.
TEST_F(ChipIdentityTest, EveryCodeAndVariantIsReachable) {
  const Identified cases[] = {
      {101, 0},   {102, 'f'}, {103, 'g'}, {104, 'h'}, {105, 'i'}, {106, 'j'}, {107, 'k'},
      {108, 'l'}, {109, 'm'}, {110, 'n'}, {111, 'q'}, {111, 'r'}, {112, 's'}, {113, 't'},
      {113, 'u'}, {113, 'v'}, {114, 'w'}, {115, 'z'}, {115, '{'},
  };
  int bus = 0;
  for (const auto& c : cases) {
    CameraConfig config;
    config.chipCode = c.code;
    config.variant = c.variant;
    config.hub = "usb" + std::to_string(++bus);
    int cam = addCamera(config);
    Identified got = identify(id(cam));
    EXPECT_EQ(got.code, c.code) << "chip " << c.code << " variant " << c.variant;
    EXPECT_EQ(got.variant, c.variant) << "chip " << c.code << " variant " << c.variant;
  }
}

TEST_F(ChipIdentityTest, ChipsWithoutChipInformationStallControl17) {
  uint64_t dev = id(addCamera(107));
  uint16_t len = 0;
  EXPECT_EQ(getLen(dev, 17, &len), kStatusUnsupported);
  dev = id(addCamera(114));
  EXPECT_EQ(getLen(dev, 17, &len), 0);
  EXPECT_EQ(len, 4);
}

// The override 0x12 is even, so identify reaches 110 through the default case. The later write
// reports success but leaves the value unchanged.
TEST_F(ChipIdentityTest, RegisterOverridesReachIdentificationWhichStaysReadOnly) {
  CameraConfig c;
  c.chipCode = 110;
  c.registers = {{0x20FF, 0x12}};
  uint64_t dev = id(addCamera(c));
  EXPECT_EQ(reg(dev, 0x20FF), 0x12);
  EXPECT_EQ(identify(dev).code, 110);
  // Identification registers are read-only.
  ASSERT_EQ(writeReg(dev, 0x20FF, 0x99), 0);
  EXPECT_EQ(reg(dev, 0x20FF), 0x12);
}

}  // namespace
}  // namespace devsim::testing
