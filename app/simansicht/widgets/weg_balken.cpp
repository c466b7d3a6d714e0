/*
 * Draws one axis as a horizontal bar from the range kept in bereich_. neu and setPosition store
 * values and ask for a repaint with update(); paintEvent then paints everything from that state,
 * later shapes over earlier ones. Switch mark, end stops and carriage get their x from xVon, so
 * they share one scale.
 */
#include "weg_balken.h"

#include <QPainter>
#include <algorithm>

namespace {

constexpr double kRand = 6.0;

}  // namespace

TWegBalken::TWegBalken(QColor farbe, QWidget* parent) : QWidget(parent), farbe_(farbe) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void TWegBalken::neu(int64_t schalter, int64_t start, int64_t grenzeMin, int64_t grenzeMax) {
  bereich_.neu(schalter, start, grenzeMin, grenzeMax);
  position_ = start;
  update();
}

void TWegBalken::setPosition(int64_t position, bool gedrueckt) {
  // An unchanged state asks for no repaint.
  if (position == position_ && gedrueckt == gedrueckt_) return;
  position_ = position;
  gedrueckt_ = gedrueckt;
  bereich_.aufnehmen(position);
  update();
}

double TWegBalken::xVon(int64_t wert) const {
  // kRand stays free on both sides: at a width of 240 the bar is 228 wide, and a share of 0.5
  // lands at 6 + 114 = 120.
  const double b = width() - 2 * kRand;
  return kRand + b * bereich_.anteil(wert);
}

void TWegBalken::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const double mitte = 13.0;
  const QRectF bahn(kRand, mitte - 4, width() - 2 * kRand, 8);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xD8, 0xD8, 0xD8));
  p.drawRect(bahn);
  // The stretch where the switch is pressed.
  const double xs = xVon(bereich_.schalter());
  p.setBrush(QColor(0xF2, 0xB8, 0xB8));
  p.drawRect(QRectF(kRand, mitte - 4, std::max(0.0, xs - kRand), 8));
  p.setPen(QPen(QColor(0xC0, 0x20, 0x20), 2));
  p.drawLine(QPointF(xs, mitte - 9), QPointF(xs, mitte + 9));

  // Beyond the end stops.
  p.setBrush(QColor(0x50, 0x50, 0x50));
  p.setPen(Qt::NoPen);
  // max keeps the width from going negative when a stop maps to the left of the bar.
  if (const auto& g = bereich_.grenzeMin()) p.drawRect(QRectF(kRand, mitte - 6, std::max(0.0, xVon(*g) - kRand), 12));
  if (const auto& g = bereich_.grenzeMax()) {
    const double x = xVon(*g);
    p.drawRect(QRectF(x, mitte - 6, std::max(0.0, width() - kRand - x), 12));
  }

  // The carriage.
  const double xp = std::clamp(xVon(position_), kRand, width() - kRand);
  p.setPen(QPen(QColor(0x20, 0x20, 0x20), 1));
  p.setBrush(gedrueckt_ ? QColor(0xC0, 0x20, 0x20) : farbe_);
  // The tip points down, 1 below the middle line, with its base 10 above the tip.
  const QPointF dreieck[3] = {{xp, mitte + 1}, {xp - 6, mitte - 9}, {xp + 6, mitte - 9}};
  p.drawPolygon(dreieck, 3);
  p.drawRect(QRectF(xp - 1.5, mitte - 2, 3, 9));

  QFont f = font();
  f.setPointSizeF(f.pointSizeF() * 0.8);
  p.setFont(f);
  p.setPen(QColor(0x50, 0x50, 0x50));
  // At the height of 34 from sizeHint the labels get the 16 pixels from y = 18 down.
  const QRectF text(kRand, mitte + 5, width() - 2 * kRand, height() - mitte - 5);
  p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, QString::number(bereich_.min()));
  p.drawText(text, Qt::AlignRight | Qt::AlignVCenter, QString::number(bereich_.max()));
}
