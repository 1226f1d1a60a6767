// Dialog units: the layout unit of the tool's dialog templates. A horizontal unit is a quarter of
// the dialog font's average character width, a vertical unit an eighth of its character height,
// and a template value becomes pixels the way the Windows dialog manager converts it: each value
// (x, y, width, height) on its own, multiplied and divided with rounding to the nearest pixel.
// Qt only; used by the operator window and the editor dialogs.
#pragma once

#include <QFont>
#include <QRect>

class QWidget;

namespace ui {

// The dialog templates' font: "MS Shell Dlg" at 9 points; where that family is missing the
// desktop's sans-serif font of that size stands in (fontconfig picks it).
QFont dialogFont();

// The base units of a font, in pixels: the average width of the 52 Latin letters (the Windows
// rule: total width / 26, plus 1, halved) and the character height (ascent + descent).
struct DialogBaseUnits {
  int x = 0;
  int y = 0;
  bool operator==(const DialogBaseUnits&) const = default;
};
DialogBaseUnits dialogBaseUnits(const QFont& font);

// value × numerator / denominator rounded to the nearest integer, halves away from zero (the
// Windows MulDiv); 0 for a denominator of 0.
int mulDiv(int value, int numerator, int denominator);

class DialogUnits {
 public:
  explicit DialogUnits(DialogBaseUnits base) : base_(base) {}
  explicit DialogUnits(const QFont& font) : base_(dialogBaseUnits(font)) {}

  DialogBaseUnits base() const { return base_; }
  int x(int units) const { return mulDiv(units, base_.x, 4); }
  int y(int units) const { return mulDiv(units, base_.y, 8); }
  // A template rectangle (left, top, width, height in dialog units) in pixels.
  QRect rect(int left, int top, int width, int height) const {
    return QRect(x(left), y(top), x(width), y(height));
  }

  // Places a child control at its template rectangle.
  void place(QWidget& control, int left, int top, int width, int height) const;

 private:
  DialogBaseUnits base_;
};

}  // namespace ui
