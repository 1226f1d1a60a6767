// The editor code register of the operator window: eight 4-bit slots, filled from the most
// significant slot down by the digit keys 1 2 3 4 6 8. A digit that finds every slot full clears
// the register instead (and is not entered); any other key clears it. The code is complete when
// a digit fills the last slot and the register reads 0x63841628 (the keys 6 3 8 4 1 6 2 8).
#pragma once

#include <cstdint>
#include <optional>

namespace ui {

inline constexpr uint32_t kEditorCode = 0x63841628;

class EditorKeyCode {
 public:
  // The value of a key that goes into the register (1 2 3 4 6 8), or nothing.
  static std::optional<uint8_t> codeDigit(int digit);

  // One key-down: `digit` is the key's digit for the register keys, nothing for any other key.
  // True when this key completed the code (the register is then cleared by the caller's action).
  bool press(std::optional<uint8_t> digit);

  void clear() { value_ = 0; }
  uint32_t value() const { return value_; }

 private:
  uint32_t value_ = 0;
};

}  // namespace ui
