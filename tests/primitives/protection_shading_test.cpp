// The write-protect pin check, protection refusing an erase, the shading table, and the single
// packet and 32-bit register transfers.
#include <vector>

#include "camlib/flash/zcore.h"
#include "tests/primitives/primitives_fixture.h"
#include "tests/support/param_names.h"

using namespace camlib;

namespace primitives_test {
namespace {

// Builds register presets that put the first four characters of text at 0x0700 to 0x0703, one byte
// each. It reads text[0..3], so text must hold at least four characters; open() passes the result
// as .registers.
std::vector<std::pair<uint16_t, uint8_t>> mark(const char* text) {
  std::vector<std::pair<uint16_t, uint8_t>> r;
  for (int i = 0; i < 4; ++i) r.push_back({static_cast<uint16_t>(0x0700 + i), uint8_t(text[i])});
  return r;
}

// One row of the write-protect table: the chip, the pin state, the four-character mark placed by
// mark(), and what CheckWriteProtected must return.
struct ProtectCase {
  int chip;
  bool writeProtect;
  const char* mark;
  LibStatus expected;
};

void PrintTo(const ProtectCase& c, std::ostream* os) {
  *os << "chip " << c.chip << (c.writeProtect ? ", pin set" : ", pin free") << ", mark " << c.mark
      << ", expects " << c.expected;
}

class WriteProtect : public PrimitivesTest, public ::testing::WithParamInterface<ProtectCase> {};

// By the table, pin set with "FWPO" gives 1 on 107, 111 and 110. A free pin, or the mark "FWPX",
// gives 0. Chips 113 and 105 give 0 even with the pin set and "FWPO".
TEST_P(WriteProtect, PinIsReadOnlyWhenTheFirmwareShowsItsMark) {
  const ProtectCase& c = GetParam();
  open(
      {.chip = c.chip, .flashType = 35, .writeProtect = c.writeProtect, .registers = mark(c.mark)});
  EXPECT_EQ(base().CheckWriteProtected(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Chips, WriteProtect,
    ::testing::Values(ProtectCase{107, true, "FWPO", 1}, ProtectCase{107, false, "FWPO", 0},
                      ProtectCase{111, true, "FWPO", 1}, ProtectCase{110, true, "FWPO", 1},
                      ProtectCase{110, false, "FWPO", 0}, ProtectCase{107, true, "FWPX", 0},
                      ProtectCase{113, true, "FWPO", 0}, ProtectCase{105, true, "FWPO", 0}),
    [](const auto& info) {
      const ProtectCase& c = info.param;
      // Chip, pin state and mark make the name, e.g. 107, pin set, "FWPO" gives chipLabel(107) +
      // "_pinSet_FWPO". The eight rows differ in these three, so the names stay unique without the
      // expected status.
      return testutil::chipLabel(c.chip) + (c.writeProtect ? "_pinSet_" : "_pinFree_") + c.mark;
    });

// A part whose block protection covers everything refuses the erase; the control reports
// success as the firmware does, and the read-back comparison reports the difference.
TEST_F(PrimitivesTest, ProtectedPartRefusesTheEraseAndTheComparisonSaysSo) {
  auto content = pattern(0x2000, 1);
  // Pin held and status 0x9C: the same part setup that refuses a status write, so the block
  // protection cannot be cleared before erasing.
  open({.chip = 107,
        .flashType = 35,
        .content = content,
        .writeProtect = true,
        .statusRegister = 0x9C});
  // Only sector 1 is compared after the erase; sector 0 is left out of the check.
  EXPECT_EQ(base().SectorEraseRange(0, 2, nullptr), S_OK);
  EXPECT_EQ(flash(0x1000, 0x1000), std::vector<uint8_t>(content.begin() + 0x1000, content.end()));
  auto image = pattern(0x2000, 2);
  // Same argument shape as the deferred-first-block write: 0x2000 bytes from address 0, first
  // block deferred, no clearing on failure. The read-back differs from the image, giving
  // E_UNEXPECTED.
  EXPECT_EQ(base().WriteAndCompare(image.data(), 0x2000, 0, 0, 0x2000, 1, 0, nullptr),
            E_UNEXPECTED);
  EXPECT_EQ(flash(0x1000, 0x1000), std::vector<uint8_t>(content.begin() + 0x1000, content.end()));
}

// One row of the shading table: the chip, the status GetShadingTableAddress must return and the
// address it must store.
struct ShadingCase {
  int chip;
  LibStatus status;
  uint32_t address;
};

void PrintTo(const ShadingCase& c, std::ostream* os) {
  *os << "chip " << c.chip << ", status " << c.status << ", table at "
      << testutil::hexLabel(c.address);
}

class ShadingAddress : public PrimitivesTest, public ::testing::WithParamInterface<ShadingCase> {};

// Header 89 16, table base 0x1000 at offset 4, table entries of two bytes, high byte first.
std::vector<uint8_t> shadingFlash() {
  // A 64 KB erased image: header bytes 0x89 0x16, and a table base of 0x1000 stored high byte
  // first at offsets 4 and 5. Entry n sits at 0x1000 + 2n, so entry 17 = 0x4000 puts 0x40 at
  // 0x1022 and 0x00 at 0x1023.
  std::vector<uint8_t> f(0x10000, 0xFF);
  f[0] = 0x89, f[1] = 0x16, f[4] = 0x10, f[5] = 0x00;
  auto entry = [&](int n, uint16_t value) {
    f[0x1000 + 2 * n] = uint8_t(value >> 8);
    f[0x1000 + 2 * n + 1] = uint8_t(value);
  };
  entry(16, 0x3000);  // 106
  entry(17, 0x4000);  // 107, 111, 112
  entry(21, 0x5000);  // 109
  // The same 4 KB pattern at every sector the entries point to, so any chip's shading read can be
  // checked against pattern(0x1000, 7).
  auto sector = pattern(0x1000, 7);
  for (uint32_t base : {0x3000u, 0x4000u, 0x5000u})
    std::copy(sector.begin(), sector.end(), f.begin() + base);
  return f;
}

TEST_P(ShadingAddress, FollowsTheHeaderTableOrTheChipsFixedPlace) {
  const ShadingCase& c = GetParam();
  open({.chip = c.chip, .flashType = 35, .content = shadingFlash()});
  // A value no case expects, so each row proves the call stored its address, including the 0 of
  // 108 and 110.
  uint32_t address = 0x12345678;
  EXPECT_EQ(zcore::GetShadingTableAddress(ext(), &address, 0), c.status);
  EXPECT_EQ(address, c.address);
}

INSTANTIATE_TEST_SUITE_P(
    Chips, ShadingAddress,
    ::testing::Values(ShadingCase{106, S_OK, 0x3000}, ShadingCase{107, S_OK, 0x4000},
                      ShadingCase{112, S_OK, 0x4000}, ShadingCase{109, S_OK, 0x5000},
                      ShadingCase{105, S_OK, 0x7830}, ShadingCase{104, S_OK, 0xB7E0},
                      ShadingCase{102, S_OK, 0x1000}, ShadingCase{108, kLibYes, 0},
                      ShadingCase{110, S_OK, 0}),
    [](const auto& info) { return testutil::chipLabel(info.param.chip); });

TEST_F(PrimitivesTest, ShadingSectorLandsWhereTheRequestAsks) {
  auto f = shadingFlash();
  open({.chip = 107, .flashType = 35, .content = f});
  // 0x5000 bytes end exactly where a sector placed at 0x4000 ends. The 0xEE fill shows that
  // nothing below 0x4000 was written.
  std::vector<uint8_t> buffer(0x5000, 0xEE);
  uint32_t address = 0;
  ShadingRequest request{35, buffer.data(), buffer.size(), &address, true};
  ASSERT_EQ(base().ReadShadingSector(request), S_OK);
  EXPECT_EQ(address, 0x4000u);
  EXPECT_EQ(std::vector<uint8_t>(buffer.begin() + 0x4000, buffer.end()), pattern(0x1000, 7));
  EXPECT_EQ(buffer[0x3FFF], 0xEE);

  // At the buffer start; a buffer that cannot hold the sector where it belongs is refused.
  std::vector<uint8_t> small(0x3000, 0xEE);
  // An unplaced read goes to the buffer start, which fits in 0x3000. Placed at 0x4000, the sector
  // would need 0x5000, so the same buffer is refused.
  request = {35, small.data(), small.size(), nullptr, false};
  ASSERT_EQ(base().ReadShadingSector(request), S_OK);
  EXPECT_EQ(std::vector<uint8_t>(small.begin(), small.begin() + 0x1000), pattern(0x1000, 7));
  request.placeAtAddress = true;
  EXPECT_EQ(base().ReadShadingSector(request), E_INVALIDARG);
}

TEST_F(PrimitivesTest, ShadingNeedsAKnownFirmwareHeader) {
  // Default content has no 0x89 0x16 header: the address becomes 0xFFFFFFFF and the sector read
  // gives E_NOTIMPL.
  open({.chip = 107, .flashType = 35});
  uint32_t address = 0;
  EXPECT_EQ(zcore::GetShadingTableAddress(ext(), &address, 0), E_NOTIMPL);
  EXPECT_EQ(address, 0xFFFFFFFFu);
  std::vector<uint8_t> buffer(0x1000);
  EXPECT_EQ(base().ReadShadingSector({35, buffer.data(), buffer.size(), nullptr, false}),
            E_NOTIMPL);
}

TEST_F(PrimitivesTest, PacketsCarryACountByteOnlyOn106) {
  open({.chip = 106, .flashType = 35});
  uint8_t data[63];
  for (int i = 0; i < 63; ++i) data[i] = uint8_t(i);
  ASSERT_EQ(zcore::WriteFlash64(ext(), 0x200, 63, data), S_OK);
  EXPECT_EQ(flash(0x200, 63), std::vector<uint8_t>(data, data + 63));
  // On 106 the packet's first data byte is the count, so 63 bytes is the most one packet takes; 64
  // is refused.
  EXPECT_EQ(device().log().back().data[0], 63);
  EXPECT_EQ(zcore::WriteFlash64(ext(), 0x200, 64, data), E_INVALIDARG);
  uint8_t back[64] = {};
  ASSERT_EQ(zcore::ReadFlash64(ext(), 0x200, 10, back), S_OK);
  EXPECT_EQ(std::vector<uint8_t>(back, back + 10), std::vector<uint8_t>(data, data + 10));
  EXPECT_EQ(back[10], 0);
}

TEST_F(PrimitivesTest, Register32ReadsTheFlashWindow) {
  auto content = pattern(0x7000, 8);
  open({.chip = 110, .flashType = 35, .content = content});
  uint8_t value[4] = {};
  ASSERT_EQ(zcore::ReadRegister32(ext(), 0x6000, value), S_OK);
  EXPECT_EQ(std::vector<uint8_t>(value, value + 4),
            std::vector<uint8_t>(content.begin() + 0x6000, content.begin() + 0x6004));
  // The request carries 0x800000 added to the flash address, little-endian: 0x6000 becomes
  // 0x806000.
  EXPECT_EQ(le32(device().log()[0].data), 0x806000u);
}

}  // namespace
}  // namespace primitives_test
