/*
 * Paints a disc in the lamp's colour or dark grey; setAn() requests a repaint only when the state
 * changes.
 */
#include "leuchte.h"

#include <QPainter>

TLeuchte::TLeuchte(QColor farbe, QWidget* parent) : QWidget(parent), farbe_(farbe) {
  setFixedSize(sizeHint());
}

void TLeuchte::setAn(bool an) {
  if (an == an_) return;
  an_ = an;
  update();
}

void TLeuchte::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(0x50, 0x50, 0x50), 1));
  p.setBrush(an_ ? farbe_ : QColor(0x3A, 0x3A, 0x3A));
  // The inset keeps the outline's full width inside the widget.
  p.drawEllipse(QRectF(1.5, 1.5, width() - 3.0, height() - 3.0));
}
