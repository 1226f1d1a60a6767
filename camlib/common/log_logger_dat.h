// The plaintext of logger.dat: "key=value" lines separated by line feeds, values read as
// leading decimal integers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace camlib {

namespace camlog {

// logger.dat larger than this is not a logger.dat (it is a few lines of text).
inline constexpr long long kLoggerDatMaxSize = 64 * 1024;

// The value of the first line whose key (before "=", blanks trimmed) equals key; nullopt when
// no line has that key. The value is the leading decimal number (blanks, optional sign,
// digits; 0 without digits; saturated at the 64-bit limits).
std::optional<int64_t> loggerDatValue(std::string_view plain, std::string_view key);

// Today's local date as the number YYYYMMDD, from the process clock.
int64_t todayYyyymmdd();

// Decrypts the file at path and returns its text up to the first zero byte; nullopt when it is
// missing, unreadable, not a regular file or larger than kLoggerDatMaxSize.
std::optional<std::string> readLoggerDatText(const std::string& path);

}  // namespace camlog

}  // namespace camlib
