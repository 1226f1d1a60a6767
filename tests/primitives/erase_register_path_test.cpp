// Range erase, boot-header invalidation, the SPI master register path and the chip reset.
#include <vector>

#include "camlib/chips/registers.h"
#include "camlib/flash/zcore.h"
#include "tests/primitives/primitives_fixture.h"
#include "tests/support/param_names.h"

using namespace camlib;

namespace primitives_test {
namespace {

TEST_F(PrimitivesTest, RangeEraseGoesFromTheLastSectorDownAfterTheHeaderInvalidation) {
  auto content = pattern(0x6000, 1);
  open({.chip = 107, .flashType = 35, .content = content});
  progress_.clear();
  ASSERT_EQ(base().SectorEraseRange(1, 5, testutil::ProgressValues::receive), S_OK);

  std::vector<uint32_t> erased;
  for (const Xfer& x : flashTransfers()) {
    if (x.selector == 13) erased.push_back(le32(x.data));
  }
  EXPECT_EQ(erased, (std::vector<uint32_t>{0x4000, 0x3000, 0x2000, 0x1000}));
  EXPECT_EQ(flash(0x1000, 0x4000), std::vector<uint8_t>(0x4000, 0xFF));
  // The header's first two bytes zeroed, the rest of sector 0 and sector 5 untouched.
  auto first = flash(0, 0x1000);
  EXPECT_EQ(first[0], 0);
  EXPECT_EQ(first[1], 0);
  EXPECT_EQ(std::vector<uint8_t>(first.begin() + 2, first.end()),
            std::vector<uint8_t>(content.begin() + 2, content.begin() + 0x1000));
  EXPECT_EQ(flash(0x5000, 0x1000), std::vector<uint8_t>(content.begin() + 0x5000, content.end()));
  // 200 ms after ISP enable, 50 ms after every sector.
  EXPECT_EQ(clock_.waits(), (std::vector<uint32_t>{200, 50, 50, 50, 50}));
  // c / (end / 5 + 1) with c from 5.
  EXPECT_EQ(progress_.values(), (std::vector<int32_t>{2, 3, 3, 4}));

  // An empty range erases nothing but still invalidates the header.
  device().clearLog();
  EXPECT_EQ(base().SectorEraseRange(3, 3, nullptr), S_OK);
  for (const Xfer& x : flashTransfers()) EXPECT_NE(x.selector, 13);
}

TEST_F(PrimitivesTest, RangeEraseStopsAtTheFirstFailedErase) {
  auto content = pattern(0x4000, 2);
  open({.chip = 107, .flashType = 35, .content = content});
  // Check ISP (1 transfer), header packet (2), then the erase of sector 3.
  failTransfer(nextTransfer(4), static_cast<int32_t>(0x80070490));
  progress_.clear();
  EXPECT_EQ(base().SectorEraseRange(0, 4, testutil::ProgressValues::receive),
            static_cast<LibStatus>(0x80070490));
  EXPECT_EQ(progress_.values().size(), 1u) << "the callback comes before the status is examined";
  EXPECT_EQ(clock_.waits(), std::vector<uint32_t>{200});
  // Nothing erased; only the header invalidated.
  content[0] = content[1] = 0;
  EXPECT_EQ(flash(0, 0x4000), content);
}

struct HeaderCase {
  int chip;
  char variant;
  LibStatus status;
  int zeroedAt;  // -1: nothing written
};

void PrintTo(const HeaderCase& c, std::ostream* os) {
  *os << testutil::chipLabel(c.chip, c.variant) << ", status " << c.status << ", zeroed at "
      << c.zeroedAt;
}

class HeaderInvalidation : public PrimitivesTest,
                           public ::testing::WithParamInterface<HeaderCase> {};

// Packets on the newer chips, the SPI master register path (select level 2 on 102 and 103, 0
// elsewhere) on the older ones; 113 keeps its header at 0x100, 113 "v" and 115 have none to
// touch, 110 cannot.
TEST_P(HeaderInvalidation, ZeroesTheFirstTwoHeaderBytesWhereTheChipKeepsThem) {
  const HeaderCase& c = GetParam();
  auto content = pattern(0x1000, 3);
  open({.chip = c.chip, .flashType = 35, .content = content, .variant = c.variant});
  EXPECT_EQ(base().InvalidateBootHeader(), c.status);
  auto expected = content;
  if (c.zeroedAt >= 0) expected[c.zeroedAt] = expected[c.zeroedAt + 1] = 0;
  EXPECT_EQ(flash(0, 0x1000), expected);
  if (c.chip == 110) {
    EXPECT_EQ(base().SectorEraseRange(0, 2, nullptr), E_NOTIMPL);
    for (const Xfer& x : flashTransfers()) EXPECT_NE(x.selector, 13);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Chips, HeaderInvalidation,
    ::testing::Values(HeaderCase{107, 0, S_OK, 0}, HeaderCase{106, 0, S_OK, 0},
                      HeaderCase{102, 0, S_OK, 0}, HeaderCase{105, 0, S_OK, 0},
                      HeaderCase{113, 0, S_OK, 0x100}, HeaderCase{113, 'v', S_OK, -1},
                      HeaderCase{115, 0, S_OK, -1}, HeaderCase{110, 0, E_NOTIMPL, -1}),
    [](const auto& info) { return testutil::chipLabel(info.param.chip, info.param.variant); });

TEST_F(PrimitivesTest, HeaderInvalidationOn112EnablesIspFirstWhenItIsOff) {
  open({.chip = 112, .flashType = 35, .content = pattern(0x100, 4)});
  // The boot ROM always reads ISP on: "already enabled", one 200 ms wait.
  ASSERT_EQ(base().InvalidateBootHeader(), S_OK);
  EXPECT_EQ(clock_.waits(), std::vector<uint32_t>{200});
  EXPECT_EQ(flash(0, 2), (std::vector<uint8_t>{0, 0}));
}

TEST_F(PrimitivesTest, RegisterPathRefusesWritesItCannotPlace) {
  open({.chip = 105, .flashType = 35});
  uint8_t data[33] = {};
  EXPECT_EQ(zcore::WriteFlashBytes(ext(), 0x10000, 2, data), E_INVALIDARG);
  EXPECT_EQ(zcore::WriteFlashBytes(ext(), 0, 33, data), E_INVALIDARG);
  EXPECT_TRUE(device().log().empty());
  ASSERT_EQ(zcore::WriteFlashBytes(ext(), 0xFFE0, 32, data), S_OK);
  EXPECT_EQ(flash(0xFFE0, 32), std::vector<uint8_t>(32, 0));
}

TEST_F(PrimitivesTest, StatusWriteClearsBlockProtectionAndReportsARefusal) {
  // Block protect bits set, no SRWD: the write goes through.
  open({.chip = 105, .flashType = 35, .statusRegister = 0x1C});
  EXPECT_EQ(zcore::SpiWriteStatus(ext(), 0x00, 2), S_OK);
  uint8_t status = 0xFF;
  ASSERT_EQ(zcore::SpiReadStatus(ext(), &status), S_OK);
  EXPECT_EQ(status, 0x00);

  // Already equal: only the status is read, nothing is sent to it.
  device().clearLog();
  EXPECT_EQ(zcore::SpiWriteStatus(ext(), 0x00, 1), S_OK);
  for (const auto& a : device().registerAccesses()) {
    if (a.write && a.address == reg::kSpiOut) {
      EXPECT_EQ(a.value, 0x05);
    }
  }
}

TEST_F(PrimitivesTest, StatusWriteRefusedByThePinAnswersTheStatusItFound) {
  // The board holds the pin low and SRWD is set: the part refuses the status write.
  open({.chip = 105, .flashType = 35, .writeProtect = true, .statusRegister = 0x9C});
  EXPECT_EQ(zcore::SpiWriteStatus(ext(), 0x00, 2), 0x9C);
}

TEST_F(PrimitivesTest, SpiPollsGiveUpWhenTheMasterNeverFinishes) {
  devsim::Faults busy;
  busy.spiBusy = true;
  open({.chip = 105, .flashType = 35, .faults = busy});
  EXPECT_EQ(zcore::SpiWaitIdle(ext()), flash_xu::kStatusSpiTimeout);
  size_t busyReads = 0;
  for (const auto& a : device().registerAccesses()) busyReads += !a.write && a.address == 0x2021;
  EXPECT_EQ(busyReads, static_cast<size_t>(flash_xu::kSpiIdlePollLimit));
  EXPECT_EQ(zcore::SpiWriteDisable(ext()), flash_xu::kStatusSpiTimeout);

  // Ten failed reads end the wait with the failure.
  device().controller().setSpiBusy(false);
  device().faults().failures.push_back({nextTransfer(), static_cast<int32_t>(0x80070490), true});
  EXPECT_EQ(zcore::SpiWaitIdle(ext()), static_cast<LibStatus>(0x80070490));
}

TEST_F(PrimitivesTest, ChipResetArmsTheWatchdogAndTheChipLeavesTheBus) {
  open({.chip = 107, .flashType = 35});
  ASSERT_EQ(zcore::ResetChip(ext()), S_OK);
  std::vector<std::pair<uint16_t, uint8_t>> writes;
  for (const auto& a : device().registerAccesses()) {
    if (a.write) writes.push_back({a.address, a.value});
  }
  EXPECT_EQ(writes, (std::vector<std::pair<uint16_t, uint8_t>>{{0x2034, 0x00},
                                                               {0x2030, 0xFF},
                                                               {0x2031, 0x00},
                                                               {0x2032, 0x00},
                                                               {0x2033, 0x02},
                                                               {0x2034, 0x01}}));
  clock_.passUs(1000);
  EXPECT_TRUE(bench_.presentDevices().empty());
}

}  // namespace
}  // namespace primitives_test
