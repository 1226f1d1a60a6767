/*
 * Converts string-table blocks to and from their byte form of 16 length-prefixed little-endian
 * UTF-16 strings, and converts between UTF-8 and UTF-16. Decoding finds each string through
 * locateString, which walks the length words from the block's start. Malformed text in either
 * conversion becomes U+FFFD rather than failing.
 */
#include "sys/resource_store_strings.h"

#include "base/bytes.h"

namespace sys {

std::vector<uint8_t> encodeStringBlock(const StringBlock& strings) {
  std::vector<uint8_t> out;
  for (const std::u16string& s : strings) {
    // Strings longer than 65535 units are cut to what a 16-bit length can hold.
    const size_t n = std::min<size_t>(s.size(), 0xFFFF);
    out.push_back(static_cast<uint8_t>(n));
    out.push_back(static_cast<uint8_t>(n >> 8));
    for (size_t i = 0; i < n; ++i) {
      out.push_back(static_cast<uint8_t>(s[i]));
      out.push_back(static_cast<uint8_t>(s[i] >> 8));
    }
  }
  return out;
}

std::optional<StringSpan> locateString(std::span<const uint8_t> bytes, uint16_t index) {
  const base::ByteView view(bytes);
  size_t at = 0;
  // Indexes of 16 or more never match, so they give nullopt.
  for (uint16_t i = 0; i <= index && i < kStringsPerBlock; ++i) {
    const auto length = view.le16(at);
    // Fails when the length word itself or the units it announces run past the data.
    if (!length || !view.contains(at + 2, size_t{*length} * 2)) return std::nullopt;
    const size_t next = at + 2 + size_t{*length} * 2;
    if (i == index) return StringSpan{at, next};
    at = next;
  }
  return std::nullopt;
}

std::optional<StringBlock> decodeStringBlock(std::span<const uint8_t> bytes) {
  StringBlock out;
  for (uint16_t i = 0; i < kStringsPerBlock; ++i) {
    // Each string is found by a fresh walk from offset zero.
    const auto span = locateString(bytes, i);
    if (!span) return std::nullopt;
    for (size_t at = span->begin + 2; at < span->end; at += 2)
      out[i].push_back(static_cast<char16_t>(bytes[at] | bytes[at + 1] << 8));
  }
  return out;
}

std::u16string utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());  // never more UTF-16 units than UTF-8 bytes
  size_t i = 0;
  while (i < text.size()) {
    const auto b0 = static_cast<uint8_t>(text[i]);
    uint32_t cp = 0xFFFD;
    size_t len = 1;
    auto cont = [&](size_t k) {
      return i + k < text.size() && (static_cast<uint8_t>(text[i + k]) & 0xC0) == 0x80;
    };
    auto bits = [&](size_t k) { return static_cast<uint32_t>(text[i + k]) & 0x3F; };
    // An invalid lead byte or a missing continuation byte leaves cp at U+FFFD with len 1, so only
    // one byte is skipped.
    if (b0 < 0x80) {
      cp = b0;
    } else if ((b0 & 0xE0) == 0xC0 && cont(1)) {
      cp = (b0 & 0x1Fu) << 6 | bits(1);
      len = 2;
      // Overlong forms are refused, e.g. C0 80 gives cp 0, which becomes U+FFFD and consumes two
      // bytes.
      if (cp < 0x80) cp = 0xFFFD;
    } else if ((b0 & 0xF0) == 0xE0 && cont(1) && cont(2)) {
      cp = (b0 & 0x0Fu) << 12 | bits(1) << 6 | bits(2);
      len = 3;
      if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    } else if ((b0 & 0xF8) == 0xF0 && cont(1) && cont(2) && cont(3)) {
      cp = (b0 & 0x07u) << 18 | bits(1) << 12 | bits(2) << 6 | bits(3);
      len = 4;
      if (cp < 0x10000 || cp > 0x10FFFF) cp = 0xFFFD;
    }
    // Example: U+1F600 minus 0x10000 is 0xF600, giving 0xD83D and 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += len;
  }
  return out;
}

std::string utf16ToUtf8(std::u16string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t cp = text[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | cp >> 6));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | cp >> 12));
      out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | cp >> 18));
      out.push_back(static_cast<char>(0x80 | (cp >> 12 & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

}  // namespace sys
