/*
 * Converts dialog-template units to pixels from a font's base units, with mulDiv doing the rounded
 * scaling.
 */
#include "app/ui/dialog_units.h"

#include <QFontMetrics>
#include <QWidget>
#include <cstdint>
#include <cstdlib>

namespace ui {

namespace {
constexpr const char* kDialogFontFamily = "MS Shell Dlg";
constexpr int kDialogFontPoints = 9;
constexpr const char* kAverageWidthSample = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
}  // namespace

QFont dialogFont() {
  QFont font(QString::fromLatin1(kDialogFontFamily), kDialogFontPoints);
  font.setStyleHint(QFont::SansSerif);
  return font;
}

DialogBaseUnits dialogBaseUnits(const QFont& font) {
  const QFontMetrics metrics(font);
  const int total = metrics.horizontalAdvance(QString::fromLatin1(kAverageWidthSample));
  // Example: a sample width of 312 pixels gives 312 / 26 = 12, plus 1 is 13, halved is 6.
  return DialogBaseUnits{(total / 26 + 1) / 2, metrics.height()};
}

int mulDiv(int value, int numerator, int denominator) {
  if (denominator == 0) return 0;
  // The 64-bit product keeps value × numerator from overflowing int.
  const int64_t product = int64_t{value} * numerator;
  const int64_t half = std::llabs(int64_t{denominator}) / 2;
  // Round half away from zero, whatever the signs.
  const bool negative = (product < 0) != (denominator < 0);
  // Example: 5 × 1 / 2 gives (5 + 1) / 2 = 3, and -5 × 1 / 2 gives -3.
  const int64_t magnitude = (std::llabs(product) + half) / std::llabs(int64_t{denominator});
  return static_cast<int>(negative ? -magnitude : magnitude);
}

void DialogUnits::place(QWidget& control, int left, int top, int width, int height) const {
  control.setGeometry(rect(left, top, width, height));
}

}  // namespace ui
