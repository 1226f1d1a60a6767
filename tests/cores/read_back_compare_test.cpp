// The read-back compare fed block by block, as the downloads feed it, against the same read-back
// handed over whole: the same first difference and the same difference log, also where the
// five context offsets run into the next block, past the image or into bytes never read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "camlib/cores/download_steps.h"
#include "tests/support/callback_capture.h"

using namespace camlib;
using download_steps::ImageBlocks;
using download_steps::ReadBackCompare;

namespace {

constexpr uint32_t kBlock = 8;
constexpr uint32_t kImageSize = 37;  // the last block is padded with 0xFF
constexpr uint32_t kReadEnd = 40;    // the blocks read cover the padded image

std::vector<uint8_t> image() {
  std::vector<uint8_t> bytes(kImageSize);
  for (uint32_t i = 0; i < kImageSize; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
  return bytes;
}

struct Case {
  const char* name;
  uint32_t from;
  bool skipFlashTypeByte;
  std::vector<uint32_t> changed;         // read-back offsets that differ from the image
  std::optional<uint32_t> skippedBlock;  // a block never handed over
  uint32_t expected;                     // the first difference (kImageSize: none)
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

class ReadBackCompareTest : public ::testing::TestWithParam<Case> {};

// The read-back of the case: the image, 0xFF padding, the changed bytes flipped, 0 where a block
// was never read.
std::vector<uint8_t> readBack(const Case& c) {
  std::vector<uint8_t> bytes = image();
  bytes.resize(kReadEnd, 0xFF);
  for (uint32_t at : c.changed) bytes[at] ^= 0x5A;
  if (c.skippedBlock) std::fill_n(bytes.begin() + *c.skippedBlock, kBlock, uint8_t{0});
  return bytes;
}

std::vector<std::string> logOf(const std::function<void()>& emit) {
  testutil::CallbackLines lines;
  lines.listenToCamera();
  emit();
  return lines.lines();
}

TEST_P(ReadBackCompareTest, FindsAndLogsAsTheWholeReadBack) {
  const Case& c = GetParam();
  const std::vector<uint8_t> bytes = image();
  const ImageBlocks blocks(bytes.data(), kImageSize, kBlock);
  const std::vector<uint8_t> back = readBack(c);

  ReadBackCompare streamed(blocks, c.from, kImageSize, c.skipFlashTypeByte);
  for (uint32_t o = c.from; o < kReadEnd; o += kBlock) {
    if (c.skippedBlock == o) continue;
    streamed.take(o, std::span<const uint8_t>(back).subspan(o, kBlock));
  }
  EXPECT_EQ(streamed.firstDifference(), c.expected);
  EXPECT_EQ(download_steps::FirstDifference(blocks, back, c.from, kImageSize, c.skipFlashTypeByte),
            c.expected);
  if (c.expected == kImageSize) return;

  const std::vector<std::string> fromBlocks = logOf([&] { streamed.logDifference(); });
  const std::vector<std::string> fromWhole =
      logOf([&] { download_steps::LogDifference(blocks, back, c.expected); });
  EXPECT_EQ(fromBlocks, fromWhole);
  ASSERT_EQ(fromBlocks.size(), 9u);
  auto hex = [](unsigned v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", v);
    return std::string(text);
  };
  const uint32_t at = c.expected;
  EXPECT_EQ(fromBlocks[0], "[ERR] Compare diff addr @ " + std::to_string(at) + " (" + hex(at) +
                               ")\r\n");
  EXPECT_EQ(fromBlocks[1], "[ERR] \t [" + hex(at) + "] should be " + hex(bytes[at]) + " but " +
                               hex(back[at]) + "\r\n");
  // The context: image bytes (0xFF past the image) beside what was read (0 past the blocks read).
  for (uint32_t k = 1; k <= 5; ++k) {
    const uint32_t i = at + k;
    const unsigned want = i < kImageSize ? bytes[i] : 0xFF;
    const unsigned got = i < kReadEnd ? back[i] : 0;
    EXPECT_EQ(fromBlocks[2 + k], "[ERR] \t [" + hex(i) + "]: " + hex(want) + ", " + hex(got) + "\r\n");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, ReadBackCompareTest,
    ::testing::Values(Case{"Same", kBlock, false, {}, std::nullopt, kImageSize},
                      Case{"MidBlock", kBlock, false, {12, 13}, std::nullopt, 12},
                      Case{"ContextRunsIntoTheNextBlock", kBlock, false, {14, 17}, std::nullopt,
                           14},
                      Case{"ContextRunsPastTheImageAndTheBlocksRead", kBlock, false, {35},
                           std::nullopt, 35},
                      Case{"PaddingPastTheImageIsNotCompared", kBlock, false, {38}, std::nullopt,
                           kImageSize},
                      Case{"FirstBlockBelowFromIsNotCompared", kBlock, false, {3}, std::nullopt,
                           kImageSize},
                      Case{"FlashTypeByteSkipped", 0, true, {2, 5}, std::nullopt, 5},
                      Case{"FlashTypeByteCompared", 0, false, {2, 5}, std::nullopt, 2},
                      Case{"BlockNeverReadCountsAsZero", kBlock, false, {}, 16, 16},
                      Case{"DifferenceBeforeABlockNeverRead", kBlock, false, {14}, 16, 14}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
