// Command-set loads, range downloads (plain and interleaved 32-byte) and range reads on the
// simulated camera.
#include <algorithm>
#include <vector>

#include "camlib/flash/flash_tables.h"
#include "camlib/flash/zcore.h"
#include "tests/primitives/primitives_fixture.h"
#include "tests/support/param_names.h"

using namespace camlib;

namespace primitives_test {
namespace {

using devsim::UvcQuery;

TEST_F(PrimitivesTest, CommandSetLoadSendsTwelveSlotsTheAttributeAndAsksTheBlockSize) {
  open({.chip = 107, .flashType = 72});
  ASSERT_EQ(base().UpdateFlashCommand(72), S_OK);
  auto t = flashTransfers();
  ASSERT_EQ(t.size(), 12u * 2 + 2);
  for (int slot = 1; slot <= 12; ++slot) {
    EXPECT_EQ(t[2 * (slot - 1)].selector, 7);
    EXPECT_EQ(t[2 * (slot - 1)].data, std::vector<uint8_t>{uint8_t(slot)});
    EXPECT_EQ(t[2 * slot - 1].selector, 8);
    EXPECT_EQ(t[2 * slot - 1].data[0], flash_tables::kCommandTable1[slot - 1]);
  }
  EXPECT_EQ(t[24].selector, 16);
  EXPECT_EQ(t[24].data, std::vector<uint8_t>{1});  // byte-by-byte programming
  EXPECT_EQ(t[25].selector, 15);
  EXPECT_EQ(t[25].query, UvcQuery::kGetLen);

  // A failing slot stops the load there.
  device().clearLog();
  failTransfer(nextTransfer(3), static_cast<int32_t>(0x80070490));
  EXPECT_EQ(base().SetFlashCommand(72), static_cast<LibStatus>(0x80070490));
  EXPECT_EQ(flashTransfers().size(), 3u);

  // The base identification read knows nothing.
  uint8_t id[3] = {};
  EXPECT_EQ(base().ReadSF_ID(id), E_NOTIMPL);
  EXPECT_EQ(id[0], 0x30);
}

struct DownloadCase {
  int chip;
  uint32_t blockSize;
  uint32_t start, end, imageLength;
};

void PrintTo(const DownloadCase& c, std::ostream* os) {
  *os << "chip " << c.chip << ", blocks of " << c.blockSize << ", range "
      << testutil::hexLabel(c.start) << "-" << testutil::hexLabel(c.end) << ", image "
      << testutil::hexLabel(c.imageLength);
}

class RangeDownload : public PrimitivesTest, public ::testing::WithParamInterface<DownloadCase> {};

// The range lands in the flash (bytes past the image as erased flash), the rest stays; a
// 4096-byte block device gets the address once, any other before every block.
TEST_P(RangeDownload, WritesTheRangeAndLeavesTheRest) {
  const DownloadCase& c = GetParam();
  auto old = pattern(0x8000, 1);
  open({.chip = c.chip, .flashType = 35, .content = old, .blockSize = c.blockSize});
  auto image = pattern(c.imageLength, 2);
  uint8_t stage = 0, percent = 0;
  progress_.clear();
  ASSERT_EQ(base().BasicDownloadXU(image.data(), c.imageLength, 35, c.start, c.end, &stage,
                                   &percent, testutil::ProgressValues::receive),
            S_OK);
  // Sectors of the range erased, then whole blocks written (0xFF past the image).
  auto expected = old;
  for (uint32_t a = c.start; a < (c.end + 0xFFF) / 0x1000 * 0x1000; ++a) expected[a] = 0xFF;
  for (uint32_t o = c.start; o < c.end; o += c.blockSize) {
    for (uint32_t a = o; a < o + c.blockSize; ++a)
      expected[a] = a < c.imageLength ? image[a] : 0xFF;
  }
  EXPECT_EQ(flash(0, 0x8000), expected);
  EXPECT_EQ(stage, 23);
  uint32_t lastBlock = c.start + (c.end - c.start - 1) / c.blockSize * c.blockSize;
  EXPECT_EQ(percent, (lastBlock - c.start) * 90 / (c.end - c.start) + 5);
  // Progress: every erased sector address, then every block offset.
  ASSERT_FALSE(progress_.values().empty());
  EXPECT_EQ(progress_.values().front(), static_cast<int32_t>(c.start));
  EXPECT_EQ(progress_.values().back(), static_cast<int32_t>(lastBlock));
  EXPECT_EQ(clock_.waits(), std::vector<uint32_t>{200});

  size_t addressSets = 0, blockSets = 0;
  for (const Xfer& x : flashTransfers()) {
    if (x.selector == 14) ++addressSets;
    if (x.selector == 15 && x.query == UvcQuery::kSetCur) ++blockSets;
  }
  EXPECT_EQ(addressSets, c.blockSize == 4096 ? 1u : blockSets);
}

INSTANTIATE_TEST_SUITE_P(Blocks, RangeDownload,
                         ::testing::Values(DownloadCase{113, 4096, 0x1000, 0x4000, 0x4000},
                                           DownloadCase{107, 1024, 0x1000, 0x2C00, 0x2A00},
                                           DownloadCase{110, 4096, 0, 0x2800, 0x2000}),
                         [](const auto& info) {
                           return testutil::chipLabel(info.param.chip) + "_block" +
                                  std::to_string(info.param.blockSize);
                         });

// Flash types 6 and 68 to 71 on chips 102 to 104 take the interleaved 32-byte path: per sector
// erase, length query, address, buffer A, address + 32, buffer B. Where the bytes land is the
// device's business: type 68's command set carries attribute 2, so the simulated engine uses
// 32-byte page programs and every byte lands where it is sent, the sector 32 bytes up (its first
// 32 bytes erased, its last 32 in the first page of the next sector, which the next sector's
// erase wipes; after the last sector they are programmed over the old content there).
TEST_F(PrimitivesTest, InterleavedDownloadSendsTwoBuffersPerSector) {
  auto old = pattern(0x10000, 3);
  open({.chip = 102, .flashType = 68, .content = old, .blockSize = 4096});
  auto image = pattern(0x3000, 4);
  uint8_t stage = 0;
  ASSERT_EQ(
      base().BasicDownloadXU(image.data(), 0x3000, 68, 0x1000, 0x3000, &stage, nullptr, nullptr),
      S_OK);
  for (uint32_t a = 0x1000; a < 0x3000; a += 0x1000) {
    std::vector<uint8_t> landed(0x1000, 0xFF);
    std::copy_n(image.begin() + a, 0x1000 - 32, landed.begin() + 32);
    EXPECT_EQ(flash(a, 0x1000), landed) << std::hex << a;
  }
  std::vector<uint8_t> spill(32);
  for (uint32_t j = 0; j < 32; ++j) spill[j] = old[0x3000 + j] & image[0x3000 - 32 + j];
  EXPECT_EQ(flash(0x3000, 32), spill);
  EXPECT_EQ(flash(0x3020, 0x1000),
            std::vector<uint8_t>(old.begin() + 0x3020, old.begin() + 0x4020));
  EXPECT_EQ(flash(0, 0x1000), std::vector<uint8_t>(old.begin(), old.begin() + 0x1000));
  EXPECT_EQ(stage, 0) << "the interleaved path reports no stage";
  EXPECT_TRUE(clock_.waits().empty()) << "no ISP enable on the interleaved path";

  auto t = flashTransfers();
  t.erase(t.begin(), t.begin() + 26);  // the command set
  ASSERT_EQ(t.size(), 12u);
  for (uint32_t s = 0; s < 2; ++s) {
    uint32_t a = 0x1000 + s * 0x1000;
    const Xfer* x = &t[s * 6];
    EXPECT_EQ(x[0].selector, 13);
    EXPECT_EQ(le32(x[0].data), a);
    EXPECT_EQ(x[1].query, UvcQuery::kGetLen);
    EXPECT_EQ(x[2].selector, 14);
    EXPECT_EQ(le32(x[2].data), a);
    EXPECT_EQ(x[3].selector, 15);
    EXPECT_EQ(x[3].length, 4096);
    EXPECT_EQ(x[4].selector, 14);
    EXPECT_EQ(le32(x[4].data), a + 32);
    EXPECT_EQ(x[5].length, 4096);
    // The first group: 32 bytes 0xFF, then the group's first half (A) or second half (B).
    std::vector<uint8_t> ff(32, 0xFF);
    EXPECT_EQ(std::vector<uint8_t>(x[3].data.begin(), x[3].data.begin() + 32), ff);
    EXPECT_EQ(std::vector<uint8_t>(x[3].data.begin() + 32, x[3].data.begin() + 64),
              std::vector<uint8_t>(image.begin() + a, image.begin() + a + 32));
    EXPECT_EQ(std::vector<uint8_t>(x[5].data.begin() + 32, x[5].data.begin() + 64),
              std::vector<uint8_t>(image.begin() + a + 32, image.begin() + a + 64));
  }
}

// Under attribute 0 the 102-104 engine programs in 64-byte frames; on a 32-byte-page part each
// frame's data half then wraps onto the page the frame starts in, and the two buffers give the
// plain sector.
TEST_F(PrimitivesTest, InterleavedDownloadUnderAttributeZeroLandsThePlainSector) {
  auto old = pattern(0x10000, 3);
  open({.chip = 102, .flashType = 68, .content = old, .blockSize = 4096});
  ASSERT_EQ(base().SetFlashCommand(68), S_OK);
  uint8_t attribute = 0;
  ASSERT_EQ(ext()->XuSet(16, 1, &attribute), S_OK);
  auto image = pattern(0x3000, 4);
  ASSERT_EQ(base().BasicDownloadMX32(image.data(), 0x3000, 0x1000, 0x3000, nullptr, nullptr), S_OK);
  EXPECT_EQ(flash(0x1000, 0x2000), std::vector<uint8_t>(image.begin() + 0x1000, image.end()));
  EXPECT_EQ(flash(0, 0x1000), std::vector<uint8_t>(old.begin(), old.begin() + 0x1000));
  EXPECT_EQ(flash(0x3000, 0x1000),
            std::vector<uint8_t>(old.begin() + 0x3000, old.begin() + 0x4000));
}

struct PathCase {
  int chip;
  int flashType;
  bool interleaved;
};

void PrintTo(const PathCase& c, std::ostream* os) {
  *os << "chip " << c.chip << ", flash type " << c.flashType
      << (c.interleaved ? ", interleaved" : ", plain");
}

class DownloadPath : public PrimitivesTest, public ::testing::WithParamInterface<PathCase> {};

TEST_P(DownloadPath, InterleavedPathIsChosenByFlashTypeAndChip) {
  const PathCase& c = GetParam();
  open({.chip = c.chip, .flashType = c.flashType, .blockSize = 4096});
  auto image = pattern(0x1000, 5);
  base().BasicDownloadXU(image.data(), 0x1000, c.flashType, 0, 0x1000, nullptr, nullptr, nullptr);
  bool addressPlus32 = false, ispEnable = false;
  for (const auto& r : device().log()) {
    if (r.selector == 14 && le32(r.data) == 32) addressPlus32 = true;
    if (r.selector == 9 && r.query == UvcQuery::kSetCur) ispEnable = true;
  }
  EXPECT_EQ(addressPlus32, c.interleaved);
  EXPECT_EQ(ispEnable, !c.interleaved);
}

INSTANTIATE_TEST_SUITE_P(Types, DownloadPath,
                         ::testing::Values(PathCase{102, 6, true}, PathCase{104, 71, true},
                                           PathCase{103, 69, true}, PathCase{102, 7, false},
                                           PathCase{107, 68, false}),
                         [](const auto& info) {
                           const PathCase& c = info.param;
                           return testutil::chipLabel(c.chip) + "_type" +
                                  std::to_string(c.flashType) +
                                  (c.interleaved ? "_interleaved" : "_plain");
                         });

TEST_F(PrimitivesTest, RangeReadsCopyTheFlashWithAndWithoutTheBlockControl) {
  auto content = pattern(0x10000, 6);
  open({.chip = 107, .flashType = 35, .content = content});
  std::vector<uint8_t> buffer(0x3000, 0xEE);
  progress_.clear();
  ASSERT_EQ(base().BasicUpload(buffer.data(), buffer.size(), 35, 0x800, 0x2C00,
                               testutil::ProgressValues::receive),
            S_OK);
  EXPECT_EQ(std::vector<uint8_t>(buffer.begin() + 0x800, buffer.begin() + 0x2C00),
            std::vector<uint8_t>(content.begin() + 0x800, content.begin() + 0x2C00));
  EXPECT_EQ(buffer[0x7FF], 0xEE);
  EXPECT_EQ(progress_.values(), (std::vector<int32_t>{0x800, 0xC00, 0x1000, 0x1400, 0x1800, 0x1C00,
                                                      0x2000, 0x2400, 0x2800}));

  // Without an answer to the block-size query the range is read in 64-byte packets.
  std::fill(buffer.begin(), buffer.end(), 0xEE);
  failTransfer(nextTransfer(27), static_cast<int32_t>(0x80070490));
  device().clearLog();
  ASSERT_EQ(base().BasicUpload(buffer.data(), buffer.size(), 35, 0x100, 0x200, nullptr), S_OK);
  EXPECT_EQ(std::vector<uint8_t>(buffer.begin() + 0x100, buffer.begin() + 0x200),
            std::vector<uint8_t>(content.begin() + 0x100, content.begin() + 0x200));
  size_t packets = 0;
  for (const Xfer& x : flashTransfers()) packets += x.selector == 22;
  EXPECT_EQ(packets, 4u);

  // A buffer shorter than the range is refused before anything is read.
  device().clearLog();
  EXPECT_EQ(base().BasicUpload(buffer.data(), 0x1000, 35, 0, 0x1001, nullptr), E_INVALIDARG);
  EXPECT_TRUE(flashTransfers().empty());

  // One sector, after the code's command set; an invalid code is 87.
  std::vector<uint8_t> sector(4096);
  ASSERT_EQ(base().Upload_Sector(sector.data(), 5, 35), S_OK);
  EXPECT_EQ(sector, std::vector<uint8_t>(content.begin() + 0x5000, content.begin() + 0x6000));
  EXPECT_EQ(base().Upload_Sector(sector.data(), 5, 84), ERROR_INVALID_PARAMETER);
}

TEST_F(PrimitivesTest, DumpReadsThroughTheDumpControl) {
  auto content = pattern(0x1000, 7);
  open({.chip = 107, .flashType = 35, .content = content});
  std::vector<uint8_t> buffer(0x200, 0xEE);
  ASSERT_EQ(base().BasicUploadMCM(buffer.data(), buffer.size(), 0, 0x40, 0x1C0, nullptr), S_OK);
  EXPECT_EQ(std::vector<uint8_t>(buffer.begin() + 0x40, buffer.begin() + 0x1C0),
            std::vector<uint8_t>(content.begin() + 0x40, content.begin() + 0x1C0));
  EXPECT_EQ(buffer[0x3F], 0xEE);
  EXPECT_EQ(buffer[0x1C0], 0xEE);
  EXPECT_EQ(base().BasicUploadMCM(buffer.data(), 0x100, 0, 0, 0x101, nullptr), E_INVALIDARG);
  EXPECT_EQ(base().BasicUploadMCM(nullptr, 0x100, 0, 0, 0x100, nullptr), E_INVALIDARG);
}

}  // namespace
}  // namespace primitives_test
