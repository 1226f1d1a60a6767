// Dialog units to pixels, from the metrics of a dialog's font: a horizontal unit is a quarter of
// the font's average character width, a vertical unit an eighth of its height.
//
// Local to the editor until the operator window's shared conversion arrives; then this file goes.
#pragma once

#include <QFont>
#include <QRect>

namespace editor::ui {

struct DialogBaseUnits {
  int x = 0;  // average character width in pixels
  int y = 0;  // font height in pixels
};

DialogBaseUnits dialogBaseUnits(const QFont& font);
QRect dialogUnitsToPixels(const QRect& units, const DialogBaseUnits& base);

}  // namespace editor::ui
