// Signed chip code 113 codes: the code length and the signature that the secure chips check
// (devsim/secure_signature.h holds the rule), and the extension version of a boot header.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace imagegen::detail {

// Where the code of a chip code 113 form starts in the image; nullopt for extension-only images.
std::optional<size_t> codeStart113(std::string_view form);
// Forms that carry a signature even when no key is given (they are signed with the default key).
bool alwaysSigned113(std::string_view form);
// Forms with a boot header, whose extension version can be chosen.
bool hasBootHeader113(std::string_view form);

// Sets the code length at code + 0x12C to codeEnd (the image size, or where a privacy table
// starts) minus the code offset minus the signature, and writes the signature of that code into
// the 32 bytes before codeEnd.
void signCode113(std::vector<uint8_t>& image, size_t codeStart, size_t codeEnd,
                 std::string_view key);

// Writes the digest of the code at the first entry into that entry's hash field (what the chip
// does when it accepts the code).
void acceptEntry113(std::vector<uint8_t>& image);

}  // namespace imagegen::detail
