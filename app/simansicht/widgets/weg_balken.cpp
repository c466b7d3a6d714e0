#include "weg_balken.h"

#include <QPainter>
#include <algorithm>
#include <limits>

namespace {

constexpr double kRand = 6.0;

}  // namespace

TWegBalken::TWegBalken(QColor farbe, QWidget* parent) : QWidget(parent), farbe_(farbe) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void TWegBalken::neu(int64_t schalter, int64_t start, int64_t grenzeMin, int64_t grenzeMax) {
  schalter_ = schalter;
  position_ = start;
  grenzeMin_.reset();
  grenzeMax_.reset();
  if (grenzeMin != std::numeric_limits<int64_t>::min()) grenzeMin_ = grenzeMin;
  if (grenzeMax != std::numeric_limits<int64_t>::max()) grenzeMax_ = grenzeMax;
  gesehenMin_ = std::min({schalter, start, grenzeMin_.value_or(start), grenzeMax_.value_or(start)});
  gesehenMax_ = std::max({schalter, start, grenzeMin_.value_or(start), grenzeMax_.value_or(start)});
  bereichSetzen();
}

// A tenth of room on both sides, so that neither the switch nor the axis
// ever sits on the bar's ends.
void TWegBalken::bereichSetzen() {
  const int64_t spanne = std::max<int64_t>(gesehenMax_ - gesehenMin_, 100);
  min_ = gesehenMin_ - spanne / 10;
  max_ = gesehenMax_ + spanne / 10;
  update();
}

void TWegBalken::setPosition(int64_t position, bool gedrueckt) {
  if (position == position_ && gedrueckt == gedrueckt_) return;
  position_ = position;
  gedrueckt_ = gedrueckt;
  if (position < gesehenMin_ || position > gesehenMax_) {
    gesehenMin_ = std::min(gesehenMin_, position);
    gesehenMax_ = std::max(gesehenMax_, position);
    bereichSetzen();
  }
  update();
}

double TWegBalken::xVon(int64_t wert) const {
  const double b = width() - 2 * kRand;
  return kRand + b * static_cast<double>(wert - min_) / static_cast<double>(max_ - min_);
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
  const double xs = xVon(schalter_);
  p.setBrush(QColor(0xF2, 0xB8, 0xB8));
  p.drawRect(QRectF(kRand, mitte - 4, std::max(0.0, xs - kRand), 8));
  p.setPen(QPen(QColor(0xC0, 0x20, 0x20), 2));
  p.drawLine(QPointF(xs, mitte - 9), QPointF(xs, mitte + 9));

  // Beyond the end stops.
  p.setBrush(QColor(0x50, 0x50, 0x50));
  p.setPen(Qt::NoPen);
  if (grenzeMin_) p.drawRect(QRectF(kRand, mitte - 6, std::max(0.0, xVon(*grenzeMin_) - kRand), 12));
  if (grenzeMax_) {
    const double x = xVon(*grenzeMax_);
    p.drawRect(QRectF(x, mitte - 6, std::max(0.0, width() - kRand - x), 12));
  }

  // The carriage.
  const double xp = std::clamp(xVon(position_), kRand, width() - kRand);
  p.setPen(QPen(QColor(0x20, 0x20, 0x20), 1));
  p.setBrush(gedrueckt_ ? QColor(0xC0, 0x20, 0x20) : farbe_);
  const QPointF dreieck[3] = {{xp, mitte + 1}, {xp - 6, mitte - 9}, {xp + 6, mitte - 9}};
  p.drawPolygon(dreieck, 3);
  p.drawRect(QRectF(xp - 1.5, mitte - 2, 3, 9));

  QFont f = font();
  f.setPointSizeF(f.pointSizeF() * 0.8);
  p.setFont(f);
  p.setPen(QColor(0x50, 0x50, 0x50));
  const QRectF text(kRand, mitte + 5, width() - 2 * kRand, height() - mitte - 5);
  p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, QString::number(min_));
  p.drawText(text, Qt::AlignRight | Qt::AlignVCenter, QString::number(max_));
}
