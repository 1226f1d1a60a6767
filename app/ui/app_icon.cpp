/*
 * Builds the application icon from three square pixmaps of 16, 32 and 48 pixels, each painted by
 * drawIcon on a transparent background.
 */
#include "app/ui/app_icon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace ui {

namespace {

QPixmap drawIcon(int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  // Shapes are given in a 32-unit square scaled to the pixmap, so a 16-pixel icon draws at scale
  // 0.5 and a 48-pixel one at 1.5.
  p.scale(size / 32.0, size / 32.0);
  // The module: a dark board with a lens.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(40, 70, 110));
  p.drawRoundedRect(QRectF(2, 6, 28, 20), 4, 4);
  p.setBrush(QColor(200, 220, 240));
  p.drawEllipse(QPointF(12, 16), 7, 7);
  p.setBrush(QColor(20, 30, 50));
  p.drawEllipse(QPointF(12, 16), 4, 4);
  // The download arrow.
  p.setBrush(QColor(0, 200, 0));
  QPainterPath arrow;
  arrow.moveTo(23, 9);
  arrow.lineTo(27, 9);
  arrow.lineTo(27, 16);
  arrow.lineTo(30, 16);
  arrow.lineTo(25, 22);
  arrow.lineTo(20, 16);
  arrow.lineTo(23, 16);
  arrow.closeSubpath();
  p.drawPath(arrow);
  return pixmap;
}

}  // namespace

QIcon applicationIcon() {
  QIcon icon;
  for (int size : {16, 32, 48}) icon.addPixmap(drawIcon(size));
  return icon;
}

}  // namespace ui
