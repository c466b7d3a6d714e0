#include "raten_kurve.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <cstdint>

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
    for (sim::TAchse a : sim::alleAchsen)
      for (const TRatenPunkt& k : verlauf_->kurve(a)) rMax = std::max(rMax, k.rate);
  }
  // A label of time is about 40 pixels wide: no more of them than fit.
  const double tTeil = rundeTeilung(std::max(tMax, 0.1), std::clamp(static_cast<int>(feld.width()) / 40, 2, 6));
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
  for (sim::TAchse a : sim::alleAchsen) {
    const auto& kurve = verlauf_->kurve(a);
    if (kurve.empty()) continue;
    // Where the axis stood still the line drops to 0; elsewhere, a blended
    // run across many segments included, it runs on unbroken.
    // Of the points on one pixel column only the first, the lowest, the
    // highest and the last are drawn: a long move costs no more to draw
    // than the plot is wide, and every peak still shows.
    QPainterPath pfad;
    bool erster = true;
    for (size_t i = 0; i < kurve.size();) {
      const double spalte = std::floor(px(kurve[i].zeit));
      size_t j = i + 1, tief = i, hoch = i;
      for (; j < kurve.size() && !kurve[j].neu && std::floor(px(kurve[j].zeit)) == spalte; ++j) {
        if (kurve[j].rate < kurve[tief].rate) tief = j;
        if (kurve[j].rate > kurve[hoch].rate) hoch = j;
      }
      if (kurve[i].neu && i > 0) {
        pfad.lineTo(px(kurve[i - 1].zeit), py(0));
        pfad.moveTo(px(kurve[i].zeit), py(0));
      }
      size_t zuletzt = SIZE_MAX;
      for (size_t k : {i, std::min(tief, hoch), std::max(tief, hoch), j - 1}) {
        if (k == zuletzt) continue;
        const QPointF punkt(px(kurve[k].zeit), py(kurve[k].rate));
        if (erster)
          pfad.moveTo(punkt);
        else
          pfad.lineTo(punkt);
        erster = false;
        zuletzt = k;
      }
      i = j;
    }
    // Two hairlines a pixel apart look like a line of two, at a fraction
    // of the cost: a wide pen outlines the whole jagged path first, which
    // kept the view busy for most of every refresh.
    p.setPen(QPen(farben_[sim::index(a)], 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(pfad);
    p.drawPath(pfad.translated(0, 1));
  }
  // Legend.
  p.setClipping(false);
  // Beside the "Schritte/s" at the top, or under it where the plot is too
  // narrow for both.
  double x = feld.right() - 150;
  const double y = feld.top() + 10 + (x < feld.left() + 12 + fm.horizontalAdvance(QStringLiteral("Schritte/s")) ? fm.height() : 0);
  for (sim::TAchse a : sim::alleAchsen) {
    p.setPen(QPen(farben_[sim::index(a)], 3));
    p.drawLine(QPointF(x, y), QPointF(x + 16, y));
    p.setPen(QColor(0x20, 0x20, 0x20));
    p.drawText(QPointF(x + 20, y + fm.ascent() / 2.5), QString(QChar(u"XYZ"[sim::index(a)])));
    x += 48;
  }
}
