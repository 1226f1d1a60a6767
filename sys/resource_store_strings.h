// String-table resources in the platform's byte format. Strings are grouped in blocks of 16: block
// b (the resource id of an RT_STRING resource) holds the strings 16 * (b - 1) to 16 * b - 1. Each
// string is a 16-bit length (little-endian) followed by that many UTF-16 code units, with no
// terminator; an absent string has length 0.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sys {

inline constexpr uint16_t kStringsPerBlock = 16;

using StringBlock = std::array<std::u16string, kStringsPerBlock>;

constexpr uint16_t stringBlockId(uint16_t stringId) {
  return stringId / kStringsPerBlock + 1;
}
constexpr uint16_t stringIndexInBlock(uint16_t stringId) {
  return stringId % kStringsPerBlock;
}

std::vector<uint8_t> encodeStringBlock(const StringBlock& strings);
// The 16 strings of a block; nullopt when a length runs past the data. Bytes after the last
// string (padding) are ignored.
std::optional<StringBlock> decodeStringBlock(std::span<const uint8_t> bytes);
// The byte offsets of string i (its length word) and just past it, within a block; nullopt when
// the block ends before.
struct StringSpan {
  size_t begin = 0;
  size_t end = 0;
};
std::optional<StringSpan> locateString(std::span<const uint8_t> bytes, uint16_t index);

// UTF-8 <-> UTF-16. Invalid input sequences become U+FFFD.
std::u16string utf8ToUtf16(std::string_view text);
std::string utf16ToUtf8(std::u16string_view text);

}  // namespace sys
