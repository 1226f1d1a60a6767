#include "app/ui/dialog_units.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QLabel>

namespace ui {
namespace {

TEST(DialogUnits, MulDivRoundsHalvesAwayFromZero) {
  struct Case {
    int value, numerator, denominator, expected;
  };
  const Case cases[] = {
      {7, 6, 4, 11},                  // 10.5 -> 11
      {5, 6, 4, 8},                   // 7.5 -> 8
      {3, 5, 4, 4},                   // 3.75 -> 4
      {1, 5, 4, 1},                   // 1.25 -> 1
      {-7, 6, 4, -11},                // -10.5 -> -11
      {7, -6, 4, -11},                // sign from the numerator
      {7, 6, -4, -11},                // and from the denominator
      {0, 6, 4, 0},                   //
      {7, 6, 0, 0},                   // no denominator
      {2000000, 3000, 8, 750000000},  // no overflow of the product
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mulDiv(c.value, c.numerator, c.denominator), c.expected)
        << c.value << " * " << c.numerator << " / " << c.denominator;
  }
}

TEST(DialogUnits, TemplateRectanglesBecomePixelsValueByValue) {
  // Base units 6 x 13 (a common 9-point sans font): x * 6 / 4, y * 13 / 8.
  const DialogUnits units(DialogBaseUnits{6, 13});
  EXPECT_EQ(units.rect(7, 8, 289, 103), QRect(11, 13, 434, 167));
  EXPECT_EQ(units.rect(246, 112, 50, 19), QRect(369, 182, 75, 31));
  // Each value is converted on its own: the right edge is not x(left + width).
  EXPECT_EQ(units.x(7) + units.x(289), 445);
  EXPECT_EQ(units.x(7 + 289), 444);
}

TEST(DialogUnits, BaseUnitsFollowTheFontMetrics) {
  const QFont font = dialogFont();
  EXPECT_EQ(font.pointSize(), 9);
  const QFontMetrics metrics(font);
  const int total =
      metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  const DialogBaseUnits base = dialogBaseUnits(font);
  EXPECT_EQ(base.x, (total / 26 + 1) / 2);
  EXPECT_EQ(base.y, metrics.height());
  EXPECT_GT(base.x, 0);

  QLabel label;
  DialogUnits(font).place(label, 7, 123, 159, 8);
  EXPECT_EQ(label.geometry(), DialogUnits(base).rect(7, 123, 159, 8));
}

}  // namespace
}  // namespace ui
