// Small string and hex helpers shared across the system.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace base {

// printf-style formatting into a std::string (never truncates).
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string vformat(const char* fmt, va_list args);

std::string_view trim(std::string_view s);
std::string toLower(std::string_view s);
std::string toUpper(std::string_view s);
bool iequals(std::string_view a, std::string_view b);
bool startsWith(std::string_view s, std::string_view prefix);
bool endsWith(std::string_view s, std::string_view suffix);
bool istartsWith(std::string_view s, std::string_view prefix);
std::vector<std::string> split(std::string_view s, char sep);

// Hex: "0A1B" <-> bytes, values with or without "0x".
std::string toHex(std::span<const uint8_t> bytes, bool upper = true);
int hexDigitValue(char c);  // -1 when not a hex digit
// A whole string of hex digits (an optional "0x" first) as an unsigned value; nullopt when
// empty, too long for 32 bits or containing anything else.
std::optional<uint32_t> parseHexU32(std::string_view s);
// Pairs of hex digits to bytes; nullopt on an odd length or a non-hex character.
std::optional<std::vector<uint8_t>> parseHexBytes(std::string_view s);

}  // namespace base
