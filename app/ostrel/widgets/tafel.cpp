/*
 * Paints a panel's bevel along the outermost pixels of its own area.
 */
#include "tafel.h"

#include <QPainter>

TTafel::TTafel(QWidget* parent) : QWidget(parent) {}

void TTafel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const int r = width() - 1;
  const int u = height() - 1;
  p.setPen(palette().color(QPalette::Light));
  // Ends at r - 1, leaving the corner to the dark line.
  p.drawLine(0, 0, r - 1, 0);
  p.drawLine(0, 0, 0, u - 1);
  p.setPen(palette().color(QPalette::Dark));
  p.drawLine(0, u, r, u);
  p.drawLine(r, 0, r, u);
}
