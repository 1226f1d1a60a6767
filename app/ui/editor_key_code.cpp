#include "app/ui/editor_key_code.h"

namespace ui {

std::optional<uint8_t> EditorKeyCode::codeDigit(int digit) {
  switch (digit) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 6:
    case 8: return static_cast<uint8_t>(digit);
    default: return std::nullopt;
  }
}

bool EditorKeyCode::press(std::optional<uint8_t> digit) {
  if (!digit) {
    value_ = 0;
    return false;
  }
  // The slots fill from the top; every register digit is non-zero, so the first empty slot is
  // the first zero nibble from the top.
  for (int shift = 28; shift >= 0; shift -= 4) {
    if (((value_ >> shift) & 0xF) == 0) {
      value_ |= uint32_t{*digit} << shift;
      return shift == 0 && value_ == kEditorCode;
    }
  }
  value_ = 0;  // all eight slots were full
  return false;
}

}  // namespace ui
