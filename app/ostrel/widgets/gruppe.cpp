#include "gruppe.h"

#include <QPainter>

TGruppe::TGruppe(const QString& caption, QWidget* parent) : QGroupBox(caption, parent) {}

void TGruppe::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QFontMetrics fm(font());
  const int mitte = fm.height() / 2 - 1;  // the frame's top line, through the caption

  // Etched: a light rectangle, and one pixel up and left of it a dark one.
  // drawRect with a 1 px pen covers width + 1 pixels, hence the -2.
  p.setPen(palette().color(QPalette::Light));
  p.drawRect(1, mitte + 1, width() - 2, height() - mitte - 2);
  p.setPen(palette().color(QPalette::Dark));
  p.drawRect(0, mitte, width() - 2, height() - mitte - 2);

  if (title().isEmpty()) return;
  const QRect text(8, 0, fm.horizontalAdvance(title()), fm.height());
  p.fillRect(text, palette().color(QPalette::Window));
  p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
  p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title());
}
