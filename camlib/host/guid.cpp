/*
 * Converts GUIDs between the 16-byte memory order, with the first three fields stored least
 * significant byte first, and the dashed hexadecimal text, which writes those fields most
 * significant first. data4 is the same eight bytes in either form.
 */
#include "camlib/host/guid.h"

#include <cstdio>

#include "base/strings.h"

namespace camlib {

namespace host {

std::optional<Guid> Guid::fromBytes(std::span<const uint8_t> b) {
  if (b.size() < 16) return std::nullopt;
  Guid g;
  // Bytes 01 02 03 04 give data1 0x04030201; bytes past the sixteenth are ignored.
  g.data1 = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
            static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
  g.data2 = static_cast<uint16_t>(b[4] | b[5] << 8);
  g.data3 = static_cast<uint16_t>(b[6] | b[7] << 8);
  for (size_t i = 0; i < 8; ++i) g.data4[i] = b[8 + i];
  return g;
}

std::array<uint8_t, 16> Guid::bytes() const {
  std::array<uint8_t, 16> b{};
  // The inverse of fromBytes, so fromBytes(g.bytes()) returns g.
  for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(data1 >> (8 * i));
  b[4] = static_cast<uint8_t>(data2);
  b[5] = static_cast<uint8_t>(data2 >> 8);
  b[6] = static_cast<uint8_t>(data3);
  b[7] = static_cast<uint8_t>(data3 >> 8);
  for (size_t i = 0; i < 8; ++i) b[8 + i] = data4[i];
  return b;
}

std::optional<Guid> Guid::parse(std::string_view text) {
  // Braces are stripped only when both enclose exactly 36 characters; a lone brace fails the
  // length check.
  if (text.size() == 38 && text.front() == '{' && text.back() == '}') {
    text = text.substr(1, 36);
  }
  if (text.size() != 36) return std::nullopt;
  std::string digits;
  for (size_t i = 0; i < text.size(); ++i) {
    // Dashes must stand at offsets 8, 13, 18 and 23 and nowhere else, leaving 32 hex digits for 16
    // bytes.
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash != (text[i] == '-')) return std::nullopt;
    if (!dash) digits += text[i];
  }
  auto raw = base::parseHexBytes(digits);
  if (!raw) return std::nullopt;
  const auto& v = *raw;
  Guid g;
  // Text is big-endian per field: "01020304-..." gives data1 0x01020304.
  g.data1 = static_cast<uint32_t>(v[0]) << 24 | static_cast<uint32_t>(v[1]) << 16 |
            static_cast<uint32_t>(v[2]) << 8 | v[3];
  g.data2 = static_cast<uint16_t>(v[4] << 8 | v[5]);
  g.data3 = static_cast<uint16_t>(v[6] << 8 | v[7]);
  for (size_t i = 0; i < 8; ++i) g.data4[i] = v[8 + i];
  return g;
}

std::string Guid::toString() const {
  // Zero-padded widths make the result always 36 characters.
  return base::format("%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", data1, data2, data3,
                      data4[0], data4[1], data4[2], data4[3], data4[4], data4[5], data4[6],
                      data4[7]);
}

}  // namespace host

}  // namespace camlib
