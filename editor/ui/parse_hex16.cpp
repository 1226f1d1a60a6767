/*
 * Reads at most eight hexadecimal characters into a 32-bit sum, with blanks counting as 0, or
 * returns one of the two codes above 0xFFFF.
 */
#include "editor/ui/parse_hex16.h"

namespace editor::ui {
namespace {

int digitValue(char16_t ch) {
  if (ch >= u'0' && ch <= u'9') return ch - u'0';
  if (ch >= u'A' && ch <= u'F') return ch - u'A' + 10;
  if (ch >= u'a' && ch <= u'f') return ch - u'a' + 10;
  if (ch == u' ') return 0;
  return -1;
}

}  // namespace

uint32_t ParseHex16(std::u16string_view text) {
  if (text.size() > 8) return kHexTooLong;
  uint32_t sum = 0;
  for (char16_t ch : text) {
    const int d = digitValue(ch);
    if (d < 0) return kHexBadCharacter;
    // At most eight digits keep the sum within 32 bits. For example, "1A" gives 1*16+10 = 26.
    sum = sum * 16 + static_cast<uint32_t>(d);
  }
  return sum;
}

}  // namespace editor::ui
