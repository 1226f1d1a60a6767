/*
 * Splits a device path into its vendor and product numbers. The path is lower-cased and each '#'
 * becomes '\\'. TokenReader then skips two '\\'-separated fields and takes the next '&'-separated
 * pieces as the vid, the pid and a third piece; a third piece starting with "mi" needs a fourth.
 * Both hex parsers read '0', space and NUL as zero digits.
 */
#include "camlib/device_path.h"

#include <algorithm>

#include "base/strings.h"

namespace camlib {

std::optional<std::string> TokenReader::Next(std::string_view delimiters) {
  while (pos_ < text_.size() && delimiters.find(text_[pos_]) != std::string_view::npos) ++pos_;
  if (pos_ >= text_.size()) return std::nullopt;
  size_t end = pos_;
  while (end < text_.size() && delimiters.find(text_[end]) == std::string_view::npos) ++end;
  std::string token = text_.substr(pos_, end - pos_);
  // pos_ steps past the one delimiter that ended the token; any further delimiters are skipped at
  // the start of the next call.
  pos_ = std::min(end + 1, text_.size());
  return token;
}

std::string NormalizeDevicePath(std::string_view path) {
  std::string s = base::toLower(path);
  std::replace(s.begin(), s.end(), '#', '\\');
  return s;
}

int64_t ParsePathHex(std::string_view text) {
  if (text.empty()) return -1;
  int64_t value = 0;
  // At most 20 characters are read, and any value above 0xFFFFFFFF answers -1: "ffffffff" gives
  // 4294967295, while "100000000" gives -1.
  for (char c : text.substr(0, 20)) {
    int digit;
    if (c == '0' || c == ' ' || c == '\0') {
      digit = 0;
    } else if (c >= '1' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return -1;
    }
    value = value * 16 + digit;
    if (value > 0xFFFFFFFFLL) return -1;
  }
  return value;
}

uint16_t ParseHardwareIdHex(std::string_view id, size_t offset) {
  uint16_t value = 0;
  for (size_t i = 0; i < 4; ++i) {
    char c = offset + i < id.size() ? id[offset + i] : '\0';
    int digit;
    if (c == '0' || c == ' ' || c == '\0') {
      digit = 0;
    } else if (c >= '1' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (c >= ':' && c <= '?') {
      digit = c - ':' + 10;
    } else {
      return 0xFFFF;
    }
    value = static_cast<uint16_t>(value * 16 + digit);
  }
  return value;
}

std::optional<DevicePathIds> SplitDevicePath(std::string_view devicePath) {
  TokenReader r(NormalizeDevicePath(devicePath));
  if (!r.Next("\\") || !r.Next("\\")) return std::nullopt;
  auto vidPiece = r.Next("&");
  auto pidPiece = r.Next("&");
  auto extra = r.Next("&");
  if (!vidPiece || !pidPiece || !extra) return std::nullopt;
  if (base::startsWith(*extra, "mi") && !r.Next("&")) return std::nullopt;
  DevicePathIds ids;
  // The number follows "vid_" / "pid_"; a piece with nothing after them holds no number.
  if (vidPiece->size() > 4) ids.vid = ParsePathHex(std::string_view(*vidPiece).substr(4));
  if (pidPiece->size() > 4) ids.pid = ParsePathHex(std::string_view(*pidPiece).substr(4));
  return ids;
}

}  // namespace camlib
