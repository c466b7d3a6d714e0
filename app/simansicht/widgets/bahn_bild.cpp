#include "bahn_bild.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

namespace {

constexpr int kFarbStufen = 32;
// Beyond this many points the lines are drawn without antialiasing: the
// view polls 60 times a second and must not wait for its picture.
constexpr size_t kGlattBis = 4000;

std::optional<int64_t> grenze(int64_t v) {
  if (v == std::numeric_limits<int64_t>::min() || v == std::numeric_limits<int64_t>::max()) return std::nullopt;
  if (v < -kBahnHoechstwert || v > kBahnHoechstwert) return std::nullopt;  // not a machine's
  return v;
}

QColor farbe(double anteil) {
  const TRgb f = zFarbe(anteil);
  return {f.r, f.g, f.b};
}

}  // namespace

TBahnBild::TBahnBild(QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void TBahnBild::neu(int64_t xMin, int64_t xMax, int64_t yMin, int64_t yMax) {
  xMin_ = grenze(xMin);
  xMax_ = grenze(xMax);
  yMin_ = grenze(yMin);
  yMax_ = grenze(yMax);
  // End stops the wrong way round are no travel to show.
  if (xMin_ && xMax_ && *xMin_ >= *xMax_) xMin_ = xMax_ = std::nullopt;
  if (yMin_ && yMax_ && *yMin_ >= *yMax_) yMin_ = yMax_ = std::nullopt;
  leeren();
}

void TBahnBild::leeren() {
  bahn_.leeren();
  update();
}

void TBahnBild::setPosition(const std::array<int64_t, 3>& position) {
  bahn_.aufnehmen(position);
  if (bahn_.stand() != gezeichnet_) update();
}

void TBahnBild::contextMenuEvent(QContextMenuEvent* e) {
  QMenu menue(this);
  menue.addAction(QStringLiteral("Bahn löschen"), this, [this] { leeren(); });
  menue.exec(e->globalPos());
}

void TBahnBild::paintEvent(QPaintEvent*) {
  gezeichnet_ = bahn_.stand();
  QPainter p(this);
  p.fillRect(rect(), Qt::white);
  const QFontMetrics fm(font());
  const bool leer = bahn_.leer();
  const TBahnPunkt& kl = bahn_.kleinste();
  const TBahnPunkt& gr = bahn_.groesste();

  // The colour bar for Z on the right.
  const double textBreite = fm.horizontalAdvance(QStringLiteral("Z -0000000"));
  const QRectF leiste(width() - textBreite - 22, 8 + fm.height(), 10, height() - 24 - 2 * fm.height());
  const QRectF feld(6, 6, leiste.left() - 14, height() - fm.height() - 14);
  if (!leer) {
    for (int i = 0; i < kFarbStufen; ++i) {
      const double h = leiste.height() / kFarbStufen;
      p.fillRect(QRectF(leiste.left(), leiste.bottom() - (i + 1) * h, leiste.width(), h + 0.5),
                 farbe((i + 0.5) / kFarbStufen));
    }
    p.setPen(QColor(0x40, 0x40, 0x40));
    p.drawRect(leiste);
    p.drawText(QRectF(leiste.right() + 4, leiste.top() - fm.height() / 2.0, textBreite, fm.height()),
               Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Z %1").arg(gr.z));
    p.drawText(QRectF(leiste.right() + 4, leiste.bottom() - fm.height() / 2.0, textBreite, fm.height()),
               Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Z %1").arg(kl.z));
  }
  p.setPen(QColor(0xB0, 0xB0, 0xB0));
  p.drawRect(feld);

  // What to take in: the path and the travel, where known.
  std::vector<int64_t> xs, ys;
  if (!leer) {
    xs = {kl.x, gr.x};
    ys = {kl.y, gr.y};
  }
  for (const auto& g : {xMin_, xMax_})
    if (g) xs.push_back(*g);
  for (const auto& g : {yMin_, yMax_})
    if (g) ys.push_back(*g);
  if (leer) {
    p.setPen(QColor(0x40, 0x40, 0x40));
    p.drawText(feld, Qt::AlignCenter, QStringLiteral("Noch keine Bahn"));
    if (xs.empty() || ys.empty()) return;
  }
  const auto [x0, x1] = std::minmax_element(xs.begin(), xs.end());
  const auto [y0, y1] = std::minmax_element(ys.begin(), ys.end());
  const double bx = std::max(static_cast<double>(*x1 - *x0), 10.0);
  const double by = std::max(static_cast<double>(*y1 - *y0), 10.0);
  // One scale on both axes, with a margin, the path in the middle.
  const double m = std::min((feld.width() - 16) / bx, (feld.height() - 16) / by);
  const double mx = (static_cast<double>(*x0) + static_cast<double>(*x1)) / 2;
  const double my = (static_cast<double>(*y0) + static_cast<double>(*y1)) / 2;
  auto punkt = [&](double x, double y) {
    return QPointF(feld.center().x() + (x - mx) * m, feld.center().y() - (y - my) * m);
  };
  p.setClipRect(feld);

  // The end stops as a dashed frame (or the lines of those known).
  p.setPen(QPen(QColor(0x70, 0x70, 0x70), 1, Qt::DashLine));
  auto kante = [&](double xa, double ya, double xb, double yb) { p.drawLine(punkt(xa, ya), punkt(xb, yb)); };
  // An end stop not known: the edge of the field, a little beyond.
  const double halbX = feld.width() / 2 / m + 1, halbY = feld.height() / 2 / m + 1;
  const double xu = xMin_ ? static_cast<double>(*xMin_) : mx - halbX;
  const double xo = xMax_ ? static_cast<double>(*xMax_) : mx + halbX;
  const double yu = yMin_ ? static_cast<double>(*yMin_) : my - halbY;
  const double yo = yMax_ ? static_cast<double>(*yMax_) : my + halbY;
  if (xMin_) kante(xu, yu, xu, yo);
  if (xMax_) kante(xo, yu, xo, yo);
  if (yMin_) kante(xu, yu, xo, yu);
  if (yMax_) kante(xu, yo, xo, yo);
  if (leer) return;

  // The path, one batch of lines per colour.
  const auto& pk = bahn_.punkte();
  std::array<std::vector<QLineF>, kFarbStufen> stufen;
  for (size_t i = 1; i < pk.size(); ++i) {
    const TBahnPunkt& a = pk[i - 1];
    const TBahnPunkt& b = pk[i];
    const double anteil = (zAnteil(a.z, kl.z, gr.z) + zAnteil(b.z, kl.z, gr.z)) / 2;
    const int s = std::clamp(static_cast<int>(anteil * kFarbStufen), 0, kFarbStufen - 1);
    stufen[static_cast<size_t>(s)].emplace_back(punkt(static_cast<double>(a.x), static_cast<double>(a.y)),
                                                punkt(static_cast<double>(b.x), static_cast<double>(b.y)));
  }
  p.setRenderHint(QPainter::Antialiasing, pk.size() <= kGlattBis);
  for (int s = 0; s < kFarbStufen; ++s) {
    const auto& linien = stufen[static_cast<size_t>(s)];
    if (linien.empty()) continue;
    p.setPen(QPen(farbe((s + 0.5) / kFarbStufen), 2, Qt::SolidLine, Qt::RoundCap));
    p.drawLines(linien.data(), static_cast<int>(linien.size()));
  }
  // Where the machine stands.
  const QPointF hier = punkt(static_cast<double>(pk.back().x), static_cast<double>(pk.back().y));
  p.setPen(QPen(QColor(0xC0, 0x20, 0x20), 1.5));
  p.drawLine(hier + QPointF(-6, 0), hier + QPointF(6, 0));
  p.drawLine(hier + QPointF(0, -6), hier + QPointF(0, 6));

  p.setClipping(false);
  p.setPen(QColor(0x40, 0x40, 0x40));
  p.drawText(QRectF(feld.left(), feld.bottom() + 2, feld.width(), fm.height()), Qt::AlignLeft,
             QStringLiteral("X %1 … %2, Y %3 … %4 (Schritte)").arg(*x0).arg(*x1).arg(*y0).arg(*y1));
}
