/*
 * Checks the string-table helpers: string ids map to blocks of 16, each string encoded as a length
 * word followed by its UTF-16 units with no terminator, plus conversion between UTF-8 and UTF-16.
 */
#include <gtest/gtest.h>

#include "sys/resource_store_strings.h"

namespace {

TEST(StringTableTest, BlockBytesAreLengthPrefixedUtf16WithoutTerminators) {
  // The block id is id / 16 + 1 and the index is id % 16: 134 / 16 = 8, so block 9, index 6; ids
  // 128 to 143 share block 9.
  EXPECT_EQ(sys::stringBlockId(134), 9);
  EXPECT_EQ(sys::stringIndexInBlock(134), 6);
  EXPECT_EQ(sys::stringBlockId(128), 9);
  EXPECT_EQ(sys::stringBlockId(143), 9);

  sys::StringBlock block;
  block[0] = u"A";
  block[6] = u"Hé";
  const std::vector<uint8_t> expected = {1, 0, 'A', 0,                       // string 128
                                         0, 0, 0,   0, 0,    0, 0, 0, 0, 0,  // 129 to 133, empty
                                         2, 0, 'H', 0, 0xE9, 0,              // 134
                                         0, 0, 0,   0, 0,    0, 0, 0, 0, 0,
                                         0, 0, 0,   0, 0,    0, 0, 0};  // 135 to 143
  EXPECT_EQ(sys::encodeStringBlock(block), expected);
  EXPECT_EQ(sys::decodeStringBlock(expected), block);
  // An empty block is sixteen zero length words, 32 bytes.
  EXPECT_EQ(sys::encodeStringBlock(sys::StringBlock{}).size(), 32u);

  auto padded = expected;
  padded.insert(padded.end(), {0, 0, 0, 0});  // padding after the last string is ignored
  EXPECT_EQ(sys::decodeStringBlock(padded), block);
}

TEST(StringTableTest, MalformedBlocksAreRefused) {
  // Each of these must fail: no data, a length of 5 with one unit present, 31 bytes leaving the
  // sixteenth length word incomplete, and a length of 65535.
  const std::vector<std::vector<uint8_t>> bad = {
      {},
      {5, 0, 'A', 0},               // length beyond the data
      std::vector<uint8_t>(31, 0),  // the last length word is cut
      {0xFF, 0xFF, 0, 0},
  };
  for (const auto& bytes : bad) {
    EXPECT_FALSE(sys::decodeStringBlock(bytes).has_value());
    EXPECT_FALSE(sys::locateString(bytes, 15).has_value());
  }
}

TEST(StringTableTest, Utf8ConversionRoundTripsAndReplacesBadSequences) {
  const std::string text = "Kamera \xE6\x9B\xB4\xE6\x96\xB0 \xF0\x9F\x93\xB7";  // BMP and a pair
  const std::u16string wide = sys::utf8ToUtf16(text);
  EXPECT_EQ(wide, u"Kamera 更新 📷");
  EXPECT_EQ(sys::utf16ToUtf8(wide), text);
  // Bad input becomes U+FFFD instead of failing.
  EXPECT_EQ(sys::utf8ToUtf16("a\xC3"), u"a\uFFFD");          // cut sequence
  EXPECT_EQ(sys::utf8ToUtf16("\xC0\xAF"), u"\uFFFD");        // overlong form
  EXPECT_EQ(sys::utf16ToUtf8(u"\xD800x"), "\xEF\xBF\xBDx");  // lone surrogate
}

}  // namespace
