/*
 * Reads logger.dat: the file is loaded with a size cap, copied into a zero-filled buffer of whole
 * cipher blocks, decrypted with PackageDecrypt and cut at the first zero byte. loggerDatValue
 * scans that text for a key and leadingInt64 parses its value. todayYyyymmdd gives the local date
 * as a number of the form YYYYMMDD.
 */
#include "camlib/common/log_logger_dat.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "base/clock.h"
#include "base/debug_output.h"
#include "base/file_io.h"
#include "base/strings.h"
#include "camlib/crypto/aes_cipher.h"

namespace camlib {

namespace camlog {

namespace {

int64_t leadingInt64(std::string_view v) {
  size_t i = 0;
  while (i < v.size() && (v[i] == ' ' || v[i] == '\t')) ++i;
  bool negative = false;
  if (i < v.size() && (v[i] == '-' || v[i] == '+')) negative = v[i++] == '-';
  uint64_t magnitude = 0;
  // The negative limit is 2^63 so that the minimum int64 is reachable; positive input stops at
  // 2^63-1.
  const uint64_t limit = negative ? uint64_t{1} << 63 : std::numeric_limits<int64_t>::max();
  for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i) {
    uint64_t digit = static_cast<uint64_t>(v[i] - '0');
    // The overflow is checked before multiplying: with limit 2^63-1, magnitude 922337203685477580
    // and digit 8 exceed it, so the value clamps to the limit and parsing stops; digit 7 still
    // fits exactly.
    if (magnitude > (limit - digit) / 10) {
      magnitude = limit;
      break;
    }
    magnitude = magnitude * 10 + digit;
  }
  if (!negative) return static_cast<int64_t>(magnitude);
  // A magnitude of 2^63 cannot be negated as int64, so it maps straight to the minimum.
  return magnitude == (uint64_t{1} << 63) ? std::numeric_limits<int64_t>::min()
                                          : -static_cast<int64_t>(magnitude);
}

}  // namespace

std::optional<int64_t> loggerDatValue(std::string_view plain, std::string_view key) {
  // Line by line in place: the text is asked for several keys in a row.
  while (true) {
    // On the last line end is npos; substr then takes the rest, and the npos test below ends the
    // loop only after that line has been checked.
    const size_t end = plain.find('\n');
    const std::string_view line = plain.substr(0, end);
    const size_t eq = line.find('=');
    // Only the key side is trimmed, a line without '=' is skipped, and the first matching line
    // wins.
    if (eq != std::string_view::npos && base::trim(line.substr(0, eq)) == key)
      return leadingInt64(line.substr(eq + 1));
    if (end == std::string_view::npos) return std::nullopt;
    plain.remove_prefix(end + 1);
  }
}

int64_t todayYyyymmdd() {
  base::LocalTime now = base::localTime(base::clock().wallUs());
  return (now.tm.tm_year + 1900LL) * 10000 + (now.tm.tm_mon + 1) * 100 + now.tm.tm_mday;
}

std::optional<std::string> readLoggerDatText(const std::string& path) {
  base::ReadRefusal why = base::ReadRefusal::kNone;
  std::optional<std::string> bytes =
      base::readRegularFile(path, static_cast<size_t>(kLoggerDatMaxSize), &why);
  if (!bytes) {
    if (why == base::ReadRefusal::kNotRegular)
      base::debugOutput(path + " is not a regular file (a FIFO, device or folder); ignored.\r\n");
    return std::nullopt;
  }
  const size_t n = bytes->size();
  // The buffer is BlockCount(n) whole blocks and zero past the file's bytes; the copy below needs
  // that length to be at least n.
  size_t padded = AesCipher::BlockCount(n) * AesCipher::kBlockSize;
  std::vector<uint8_t> cipher(padded, 0);
  std::copy(bytes->begin(), bytes->end(), cipher.begin());
  std::vector<uint8_t> plain(padded, 0);
  PackageDecrypt(cipher.data(), padded, plain.data());
  size_t end = 0;
  while (end < plain.size() && plain[end] != 0) ++end;
  return std::string(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(end));
}

}  // namespace camlog

}  // namespace camlib
