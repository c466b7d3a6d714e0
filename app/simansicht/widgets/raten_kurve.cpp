#include "raten_kurve.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

double rundeTeilung(double hoechst, int n) {
  if (!(hoechst > 0) || n < 1) return 1.0;
  const double roh = hoechst / n;
  const double zehner = std::pow(10.0, std::floor(std::log10(roh)));
  for (double m : {1.0, 2.0, 5.0, 10.0})
    if (m * zehner >= roh) return m * zehner;
  return 10.0 * zehner;
}

namespace {

QString zahlText(double v) {
  return std::abs(v - std::round(v)) < 1e-9 ? QString::number(static_cast<long long>(std::llround(v)))
                                            : QString::number(v, 'g', 3);
}

}  // namespace

TRatenKurve::TRatenKurve(std::array<QColor, 3> farben, QWidget* parent)
    : QWidget(parent), farben_(farben) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void TRatenKurve::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::white);
  const QFontMetrics fm(font());
  const QRectF feld(fm.horizontalAdvance(QStringLiteral("000000")) + 8, 8,
                    width() - fm.horizontalAdvance(QStringLiteral("000000")) - 20, height() - fm.height() - 22);

  double tMax = 0, rMax = 0;
  if (verlauf_ != nullptr) {
    tMax = verlauf_->dauer();
    for (sim::Achse a : sim::alleAchsen)
      for (const TRatenPunkt& k : verlauf_->kurve(a)) rMax = std::max(rMax, k.rate);
  }
  const double tTeil = rundeTeilung(std::max(tMax, 0.1), 6);
  const double rTeil = rundeTeilung(std::max(rMax * 1.1, 100.0), 5);
  const double tEnde = std::ceil(std::max(tMax, 0.1) / tTeil) * tTeil;
  const double rEnde = std::ceil(std::max(rMax * 1.1, 100.0) / rTeil) * rTeil;
  auto px = [&](double t) { return feld.left() + feld.width() * t / tEnde; };
  auto py = [&](double r) { return feld.bottom() - feld.height() * r / rEnde; };

  // Grid and scales.
  p.setPen(QColor(0x90, 0x90, 0x90));
  for (double t = 0; t <= tEnde + tTeil / 2; t += tTeil) {
    p.setPen(QColor(0xE4, 0xE4, 0xE4));
    p.drawLine(QPointF(px(t), feld.top()), QPointF(px(t), feld.bottom()));
    p.setPen(QColor(0x40, 0x40, 0x40));
    p.drawText(QRectF(px(t) - 40, feld.bottom() + 2, 80, fm.height()), Qt::AlignHCenter, zahlText(t));
  }
  for (double r = 0; r <= rEnde + rTeil / 2; r += rTeil) {
    p.setPen(QColor(0xE4, 0xE4, 0xE4));
    p.drawLine(QPointF(feld.left(), py(r)), QPointF(feld.right(), py(r)));
    p.setPen(QColor(0x40, 0x40, 0x40));
    p.drawText(QRectF(0, py(r) - fm.height() / 2.0, feld.left() - 4, fm.height()), Qt::AlignRight | Qt::AlignVCenter,
               zahlText(r));
  }
  p.setPen(QColor(0x40, 0x40, 0x40));
  p.drawRect(feld);
  p.drawText(QRectF(feld.left(), feld.bottom() + fm.height() + 2, feld.width(), fm.height()), Qt::AlignRight,
             QStringLiteral("Zeit in s"));
  p.drawText(QRectF(feld.left() + 6, feld.top() + 2, 200, fm.height()), Qt::AlignLeft,
             QStringLiteral("Schritte/s"));

  if (verlauf_ == nullptr || verlauf_->leer()) {
    p.drawText(feld, Qt::AlignCenter, QStringLiteral("Noch keine Fahrt"));
    return;
  }
  p.setRenderHint(QPainter::Antialiasing);
  p.setClipRect(feld.adjusted(-1, -1, 1, 1));
  for (sim::Achse a : sim::alleAchsen) {
    const auto& kurve = verlauf_->kurve(a);
    if (kurve.empty()) continue;
    // Where the axis stood still the line drops to 0; elsewhere, a blended
    // run across many segments included, it runs on unbroken.
    QPainterPath pfad;
    pfad.moveTo(px(kurve.front().zeit), py(kurve.front().rate));
    for (size_t i = 1; i < kurve.size(); ++i) {
      const TRatenPunkt& vor = kurve[i - 1];
      const TRatenPunkt& k = kurve[i];
      if (k.neu) {
        pfad.lineTo(px(vor.zeit), py(0));
        pfad.moveTo(px(k.zeit), py(0));
      }
      pfad.lineTo(px(k.zeit), py(k.rate));
    }
    p.setPen(QPen(farben_[sim::index(a)], 2));
    p.setBrush(Qt::NoBrush);
    p.drawPath(pfad);
  }
  // Legend.
  p.setClipping(false);
  double x = feld.right() - 150;
  for (sim::Achse a : sim::alleAchsen) {
    p.setPen(QPen(farben_[sim::index(a)], 3));
    p.drawLine(QPointF(x, feld.top() + 10), QPointF(x + 16, feld.top() + 10));
    p.setPen(QColor(0x20, 0x20, 0x20));
    p.drawText(QPointF(x + 20, feld.top() + 10 + fm.ascent() / 2.5), QString(QChar(u"XYZ"[sim::index(a)])));
    x += 48;
  }
}
