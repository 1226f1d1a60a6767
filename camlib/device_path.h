// Reading Windows-shaped device paths, instance IDs and hardware IDs: the token and hex rules
// by which cameras are matched.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace camlib {

// Splits text like the C library's strtok: each call skips delimiters, takes the text up to the
// next delimiter and consumes that one delimiter. Never reads past the text.
class TokenReader {
 public:
  explicit TokenReader(std::string text) : text_(std::move(text)) {}
  std::optional<std::string> Next(std::string_view delimiters);

 private:
  std::string text_;
  size_t pos_ = 0;
};

struct DevicePathIds {
  int64_t vid = -1;  // -1: not a valid hex number
  int64_t pid = -1;
};

// The VID and PID of a device path (lower-cased, "#" read as "\"); nullopt when a piece is
// missing.
std::optional<DevicePathIds> SplitDevicePath(std::string_view devicePath);

// Hex number of a path token (at most 20 characters; "0", blank and NUL are digit 0); -1 when a
// character is not a hex digit or the value does not fit 32 bits.
int64_t ParsePathHex(std::string_view text);

// Hex number of the 4 characters at `offset` of a hardware ID ("0", blank, NUL and characters
// past the end are 0; ":" to "?" count as 10 to 15); 0xFFFF for any other character.
uint16_t ParseHardwareIdHex(std::string_view hardwareId, size_t offset);

// "#" replaced by "\" and lower-cased.
std::string NormalizeDevicePath(std::string_view path);

}  // namespace camlib
