// The hexadecimal reading of the target-list dialog. A result above 0xFFFF means "invalid":
// 0x10000 for a text longer than 8 characters, 0x10001 for a character that is neither a
// hexadecimal digit nor a blank (a blank counts as the digit 0).
#pragma once

#include <cstdint>
#include <string_view>

namespace editor::ui {

inline constexpr uint32_t kHexTooLong = 0x10000;
inline constexpr uint32_t kHexBadCharacter = 0x10001;

uint32_t ParseHex16(std::u16string_view text);

}  // namespace editor::ui
