/*
 * Reads sysfs attribute files through one bounded binary read loop. The text reader strips
 * trailing newlines and NULs from those bytes. The decimal and hex readers hand that text to one
 * parser, which trims it, requires the whole string to be a number in the base and caps it at
 * `max`. Every failure, from the open to the parse, comes back as nullopt.
 */
#include "camlib/host/linux/sysfs_attribute.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

#include "base/file_io.h"
#include "base/strings.h"

namespace camlib {

namespace host {
namespace {

// Attributes are short; a text attribute longer than this is not one we read.
constexpr size_t kMaxTextAttribute = 4096;


// Succeeds only when the trimmed text is non-empty, fully consumed and no larger than `max`. For
// example, "1f" in base 16 gives 31, while "12x" fails because `end` stops before the 'x'. A value
// past uint32_t's range fails through `ec`.
std::optional<uint32_t> parseNumber(const std::optional<std::string>& text, int base,
                                    uint32_t max) {
  if (!text) return std::nullopt;
  std::string_view s = base::trim(*text);
  uint32_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
  if (ec != std::errc() || end != s.data() + s.size() || s.empty() || v > max) {
    return std::nullopt;
  }
  return v;
}

}  // namespace

std::optional<std::vector<uint8_t>> readBinaryAttribute(const std::string& path, size_t maxBytes) {
  base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return std::nullopt;
  std::vector<uint8_t> out;
  uint8_t buf[4096];
  // Each read asks for at most 4096 bytes and never more than is left of `maxBytes`, so the result
  // never exceeds `maxBytes`. A longer file is cut there without an error.
  while (out.size() < maxBytes) {
    ssize_t n = ::read(fd.get(), buf, std::min(sizeof buf, maxBytes - out.size()));
    // A read interrupted by a signal is simply retried. Any other error discards what was read so
    // far.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    out.insert(out.end(), buf, buf + n);
  }
  return out;
}

std::optional<std::string> readAttribute(const std::string& path) {
  auto bytes = readBinaryAttribute(path, kMaxTextAttribute);
  if (!bytes) return std::nullopt;
  std::string s(bytes->begin(), bytes->end());
  while (!s.empty() && (s.back() == '\n' || s.back() == '\0')) s.pop_back();
  return s;
}

std::optional<uint32_t> readDecimalAttribute(const std::string& path, uint32_t max) {
  return parseNumber(readAttribute(path), 10, max);
}

std::optional<uint32_t> readHexAttribute(const std::string& path, uint32_t max) {
  return parseNumber(readAttribute(path), 16, max);
}

}  // namespace host

}  // namespace camlib
