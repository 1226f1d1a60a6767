// Block-wise write with read-back comparison: the deferred first block, retries, the failure
// clean-up and the argument checks.
#include <algorithm>
#include <string>
#include <vector>

#include "camlib/cores/core_061.h"
#include "tests/primitives/primitives_fixture.h"
#include "tests/support/param_names.h"

using namespace camlib;

namespace primitives_test {
namespace {

using devsim::UvcQuery;

constexpr LibStatus kStall = static_cast<LibStatus>(0x80070490);

// Block writes in the order the device received them: the address of every SET 15.
std::vector<uint32_t> blockWrites(const std::vector<Xfer>& t) {
  std::vector<uint32_t> out;
  uint32_t address = 0;
  for (const Xfer& x : t) {
    if (x.selector == 14) address = le32(x.data);
    if (x.selector == 15 && x.query == UvcQuery::kSetCur) out.push_back(address);
  }
  return out;
}

// 107: 1024-byte blocks.
TEST_F(PrimitivesTest, DeferredFirstBlockReachesTheFlashAfterTheRestComparedEqual) {
  open({.chip = 107, .flashType = 35, .content = std::vector<uint8_t>(0x4000, 0x00)});
  auto image = pattern(0x2000, 1);
  ASSERT_EQ(base().WriteAndCompare(image.data(), 0x2000, 0, 0, 0x2000, 1, 0, nullptr), S_OK);
  EXPECT_EQ(flash(0, 0x2000), image);
  EXPECT_EQ(flash(0x2000, 0x10), std::vector<uint8_t>(0x10, 0x00));

  auto t = flashTransfers();
  EXPECT_EQ(blockWrites(t),
            (std::vector<uint32_t>{0x400, 0x800, 0xC00, 0x1000, 0x1400, 0x1800, 0x1C00, 0}));
  // Every other block is read back before the first one is written.
  size_t firstWrite = 0, lastOtherRead = 0;
  uint32_t address = 0;
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i].selector == 14) address = le32(t[i].data);
    if (t[i].selector != 15) continue;
    if (t[i].query == UvcQuery::kSetCur && address == 0) firstWrite = i;
    if (t[i].query == UvcQuery::kGetCur && address != 0) lastOtherRead = i;
  }
  EXPECT_LT(lastOtherRead, firstWrite);
}

TEST_F(PrimitivesTest, EmptyRangeAndRangeOfOneBlock) {
  // Sector 0 blank, sector 1 holding data.
  auto content = std::vector<uint8_t>(0x1000, 0xFF);
  auto data = pattern(0x1000, 9);
  content.insert(content.end(), data.begin(), data.end());
  open({.chip = 107, .flashType = 35, .content = content});
  auto image = pattern(0x1000, 2);
  ASSERT_EQ(base().WriteAndCompare(image.data(), 0x1000, 0, 0x1000, 0x1000, 0, 1, nullptr), S_OK);
  EXPECT_TRUE(flashTransfers().size() == 2u) << "only the block-size queries";
  EXPECT_EQ(flash(0x1000, 0x1000), data);

  // A range of one block with the first block deferred: only that block, written and compared.
  device().clearLog();
  ASSERT_EQ(base().WriteAndCompare(image.data(), 0x1000, 0, 0, 0x400, 1, 1, nullptr), S_OK);
  EXPECT_EQ(blockWrites(flashTransfers()), std::vector<uint32_t>{0});
  EXPECT_EQ(flash(0, 0x400), std::vector<uint8_t>(image.begin(), image.begin() + 0x400));
}

struct FailCase {
  int clearOnFail;
  bool firstBlockWritten;  // else sector 0 erased
};

void PrintTo(const FailCase& c, std::ostream* os) {
  *os << (c.clearOnFail ? "clear on failure" : "keep on failure")
      << (c.firstBlockWritten ? ", first block written" : ", sector 0 erased");
}

class CompareFailure : public PrimitivesTest, public ::testing::WithParamInterface<FailCase> {};

// A partial last sector is not erased before it is written: over old bytes the write cannot
// take, the comparison finds the difference. Then either the first sector is cleared, or the
// deferred first block is written anyway.
TEST_P(CompareFailure, CleansUpAsAskedAfterADifference) {
  const FailCase& c = GetParam();
  open({.chip = 107, .flashType = 35, .content = std::vector<uint8_t>(0x4000, 0x00)});
  auto image = pattern(0x2802, 3);
  EXPECT_EQ(base().WriteAndCompare(image.data(), 0x2802, 0, 0, 0x2802, 1, c.clearOnFail, nullptr),
            E_UNEXPECTED);
  EXPECT_EQ(flash(0x1000, 0x1000),
            std::vector<uint8_t>(image.begin() + 0x1000, image.begin() + 0x2000));
  if (c.firstBlockWritten) {
    EXPECT_EQ(flash(0, 0x400), std::vector<uint8_t>(image.begin(), image.begin() + 0x400));
  } else {
    EXPECT_EQ(flash(0, 0x400), std::vector<uint8_t>(0x400, 0xFF));
  }
}

INSTANTIATE_TEST_SUITE_P(Cleanup, CompareFailure,
                         ::testing::Values(FailCase{0, true}, FailCase{1, false}),
                         [](const auto& info) {
                           return std::string(info.param.clearOnFail ? "clearOnFail"
                                                                     : "keepOnFail");
                         });

TEST_F(PrimitivesTest, FailedBlockTransfersAreRetriedTwiceTenMillisecondsApart) {
  open({.chip = 107, .flashType = 35});
  auto image = pattern(0x1000, 4);
  // 2 queries, 1 erase, then SET 14 / SET 15 of block 0: its SET 15 fails twice.
  failTransfer(nextTransfer(5), kStall);
  failTransfer(nextTransfer(7), kStall);
  ASSERT_EQ(base().WriteAndCompare(image.data(), 0x1000, 0, 0, 0x1000, 0, 1, nullptr), S_OK);
  EXPECT_EQ(flash(0, 0x1000), image);
  EXPECT_EQ(clock_.waits(), (std::vector<uint32_t>{10, 10}));

  // A third failure ends it; a vanished device is final at once. Both clear the first sector.
  for (LibStatus status : {kStall, kStatusDeviceGone}) {
    clock_.clearWaits();
    for (uint64_t n : {5, 7, 9}) failTransfer(nextTransfer(n), status);
    EXPECT_EQ(base().WriteAndCompare(image.data(), 0x1000, 0, 0, 0x1000, 0, 1, nullptr), status);
    EXPECT_EQ(clock_.waits().size(), status == kStall ? 2u : 0u);
    EXPECT_EQ(flash(0, 0x1000), std::vector<uint8_t>(0x1000, 0xFF));
  }
}

// A block that cannot be read back leaves the range unverified, even when the read-back buffer
// happens to hold what the image holds there (erased bytes): the result is the read failure and
// the deferred first block does not make it look complete.
TEST_F(PrimitivesTest, ReadBackFailureIsTheResult) {
  open({.chip = 107, .flashType = 35});
  auto image = pattern(0x1000, 5);
  std::fill(image.begin() + 0xC00, image.end(), 0xFF);
  // 2 queries, 1 erase, 3 deferred-range writes (2 transfers each); then the reads of 0x400,
  // 0x800 and 0xC00 (fails three times).
  uint64_t readOfC00 = nextTransfer(2 + 1 + 6 + 2 + 2 + 2);
  for (uint64_t n : {readOfC00, readOfC00 + 2, readOfC00 + 4}) failTransfer(n, kStall);
  EXPECT_EQ(base().WriteAndCompare(image.data(), 0x1000, 0, 0, 0x1000, 1, 1, nullptr), kStall);
  EXPECT_EQ(flash(0, 0x400), std::vector<uint8_t>(0x400, 0xFF)) << "cleared, never written";
}

// A difference near the end of the image: context lines only for offsets inside the image.
TEST_F(PrimitivesTest, CompareDiagnosticsStopAtTheImageEnd) {
  open({.chip = 107, .flashType = 35, .content = std::vector<uint8_t>(0x2000, 0x00)});
  std::vector<uint8_t> image(0x1003, 0x11);
  testutil::CallbackLines lines;
  lines.listenToCamera(kLogErr);
  // Sector 1 is not erased (the range ends inside it), so its bytes keep reading 0.
  EXPECT_EQ(base().WriteAndCompare(image.data(), 0x1003, 0, 0, 0x1003, 0, 0, nullptr),
            E_UNEXPECTED);
  camera::SetLogLevel(8);
  const std::vector<std::string> expected = {
      "[ERR] Compare diff addr @ 4096 (0x1000)\r\n",
      "[ERR] \t [0x1000] should be 0x11 but 0x00\r\n",
      "[ERR] \t -----------------\r\n",
      "[ERR] \t [0x1001]: 0x11, 0x00\r\n",
      "[ERR] \t [0x1002]: 0x11, 0x00\r\n",
      "[ERR] \t -----------------\r\n",
      "[ERR] Fail but don't clear\r\n",
  };
  EXPECT_EQ(lines.lines(), expected);
}

TEST_F(PrimitivesTest, WriteAndCompareRefusesBadArguments) {
  open({.chip = 107, .flashType = 35});
  uint8_t image[16] = {};
  EXPECT_EQ(base().WriteAndCompare(nullptr, 16, 0, 0, 16, 0, 0, nullptr), E_INVALIDARG);
  EXPECT_EQ(base().WriteAndCompare(image, 16, 0, 0x1000, 0, 0, 0, nullptr), E_INVALIDARG);
  EXPECT_EQ(base().WriteAndCompare(image, 16, 0, 0x800, 0x1000, 0, 0, nullptr), E_INVALIDARG);
  EXPECT_TRUE(device().log().empty());
  DeviceRecord none;
  Core_061 detached(none, "Core_061");  // the base's write-protect check
  EXPECT_EQ(detached.WriteAndCompare(image, 16, 0, 0, 16, 0, 0, nullptr), E_POINTER);
  EXPECT_EQ(detached.CheckWriteProtected(), E_POINTER);
}

}  // namespace
}  // namespace primitives_test
