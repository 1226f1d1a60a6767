// Reads of sysfs attribute files: small text values and the binary `descriptors`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace camlib {

namespace host {

// The text of an attribute without its trailing newline; nullopt when it cannot be read.
std::optional<std::string> readAttribute(const std::string& path);
// A decimal attribute ("3\n"); nullopt when absent, not a number or above `max`.
std::optional<uint32_t> readDecimalAttribute(const std::string& path, uint32_t max);
// A hex attribute without "0x" ("0e\n", as USB attributes are written).
std::optional<uint32_t> readHexAttribute(const std::string& path, uint32_t max);
// The bytes of a binary attribute, at most `maxBytes`; nullopt when it cannot be read.
std::optional<std::vector<uint8_t>> readBinaryAttribute(const std::string& path, size_t maxBytes);

}  // namespace host

}  // namespace camlib
