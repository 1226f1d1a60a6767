/*
 * Converts dialog units to pixels with base units measured from a font's letter widths and height.
 */
#include "editor/ui/dialog_units.h"

#include <QFontMetrics>

namespace editor::ui {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// Rounded a * b / c, as the platform's dialog conversion rounds.
int mulDiv(int a, int b, int c) {
  const long long p = static_cast<long long>(a) * b;
  // Rounds half away from zero: 7 units with a base width of 7 give (49 + 2) / 4 = 12 pixels, and
  // −7 gives (−49 − 2) / 4 = −12.
  return static_cast<int>(p >= 0 ? (p + c / 2) / c : (p - c / 2) / c);
}

}  // namespace

DialogBaseUnits dialogBaseUnits(const QFont& font) {
  const QFontMetrics m(font);
  const int width = m.horizontalAdvance(QString::fromLatin1(kAlphabet));
  // Averages the 52 letters with rounding: a total advance of 364 pixels gives (14 + 1) / 2 = 7.
  return {(width / 26 + 1) / 2, m.height()};
}

QRect dialogUnitsToPixels(const QRect& units, const DialogBaseUnits& base) {
  return QRect(mulDiv(units.x(), base.x, 4), mulDiv(units.y(), base.y, 8),
               mulDiv(units.width(), base.x, 4), mulDiv(units.height(), base.y, 8));
}

}  // namespace editor::ui
