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
  rahmen_.reset();
  rahmenAnpassen();
  update();
}

void TBahnBild::setPosition(const std::array<int64_t, 3>& position) {
  bahn_.aufnehmen(position);
  if (bahn_.stand() == gezeichnet_) return;
  rahmenAnpassen();
  update();
}

// The extent shown takes in the path and the travel, where known. It only
// grows, and a side that must grow grows by an eighth more, so that a path
// that keeps growing changes the scale (and redraws every line) seldom.
void TBahnBild::rahmenAnpassen() {
  std::vector<int64_t> xs, ys;
  if (!bahn_.leer()) {
    xs = {bahn_.kleinste().x, bahn_.groesste().x};
    ys = {bahn_.kleinste().y, bahn_.groesste().y};
  }
  for (const auto& g : {xMin_, xMax_})
    if (g) xs.push_back(*g);
  for (const auto& g : {yMin_, yMax_})
    if (g) ys.push_back(*g);
  if (xs.empty() || ys.empty()) return;
  const std::array<int64_t, 4> noetig{*std::min_element(xs.begin(), xs.end()), *std::max_element(xs.begin(), xs.end()),
                                      *std::min_element(ys.begin(), ys.end()), *std::max_element(ys.begin(), ys.end())};
  if (!rahmen_) {
    rahmen_ = noetig;
    return;
  }
  std::array<int64_t, 4>& r = *rahmen_;
  const int64_t zugabe = std::max<int64_t>({noetig[1] - noetig[0], noetig[3] - noetig[2], 80}) / 8;
  if (noetig[0] < r[0]) r[0] = noetig[0] - zugabe;
  if (noetig[1] > r[1]) r[1] = noetig[1] + zugabe;
  if (noetig[2] < r[2]) r[2] = noetig[2] - zugabe;
  if (noetig[3] > r[3]) r[3] = noetig[3] + zugabe;
}

void TBahnBild::contextMenuEvent(QContextMenuEvent* e) {
  QMenu menue(this);
  menue.addAction(QStringLiteral("Bahn löschen"), this, [this] { leeren(); });
  menue.exec(e->globalPos());
}

QPointF TBahnBild::Abbildung::punkt(double x, double y) const {
  return {feld.center().x() + (x - mitteX) * mass, feld.center().y() - (y - mitteY) * mass};
}

TBahnBild::Abbildung TBahnBild::abbildung() const {
  Abbildung a;
  const QFontMetrics fm(font());
  // Below the field: the colour bar for Z, then the extent.
  a.feld = QRectF(6, 6, width() - 12, height() - (umfangZweizeilig() ? 3 : 2) * fm.height() - 20);
  if (!rahmen_) return a;
  if (!bahn_.leer()) {
    a.zMin = bahn_.kleinste().z;
    a.zMax = bahn_.groesste().z;
  }
  a.x0 = (*rahmen_)[0];
  a.x1 = (*rahmen_)[1];
  a.y0 = (*rahmen_)[2];
  a.y1 = (*rahmen_)[3];
  // One scale on both axes, with a margin, the path in the middle.
  const double bx = std::max(static_cast<double>(a.x1 - a.x0), 10.0);
  const double by = std::max(static_cast<double>(a.y1 - a.y0), 10.0);
  a.mass = std::max(0.0, std::min((a.feld.width() - 16) / bx, (a.feld.height() - 16) / by));
  a.mitteX = (static_cast<double>(a.x0) + static_cast<double>(a.x1)) / 2;
  a.mitteY = (static_cast<double>(a.y0) + static_cast<double>(a.y1)) / 2;
  return a;
}

// The lines from point ab on, one batch per colour.
void TBahnBild::linienMalen(QPainter& p, const Abbildung& a, size_t ab) const {
  const auto& pk = bahn_.punkte();
  std::array<std::vector<QLineF>, kFarbStufen> stufen;
  for (size_t i = std::max<size_t>(ab, 1); i < pk.size(); ++i) {
    const TBahnPunkt& von = pk[i - 1];
    const TBahnPunkt& nach = pk[i];
    const double anteil = (zAnteil(von.z, a.zMin, a.zMax) + zAnteil(nach.z, a.zMin, a.zMax)) / 2;
    const int s = std::clamp(static_cast<int>(anteil * kFarbStufen), 0, kFarbStufen - 1);
    stufen[static_cast<size_t>(s)].emplace_back(a.punkt(static_cast<double>(von.x), static_cast<double>(von.y)),
                                                a.punkt(static_cast<double>(nach.x), static_cast<double>(nach.y)));
  }
  p.setRenderHint(QPainter::Antialiasing);
  for (int s = 0; s < kFarbStufen; ++s) {
    const auto& linien = stufen[static_cast<size_t>(s)];
    if (linien.empty()) continue;
    p.setPen(QPen(farbe((s + 0.5) / kFarbStufen), 2, Qt::SolidLine, Qt::RoundCap));
    p.drawLines(linien.data(), static_cast<int>(linien.size()));
  }
}

void TBahnBild::setMikrometer(bool ja) {
  mikrometer_ = ja;
  update();
}

QString TBahnBild::zahl(int64_t wert) const {
  return mikrometer_ ? QString::number(static_cast<double>(wert) / 1000, 'f', 3) : QString::number(wert);
}

std::array<QString, 2> TBahnBild::umfang() const {
  if (bahn_.leer()) return {};
  const TBahnPunkt& kl = bahn_.kleinste();
  const TBahnPunkt& gr = bahn_.groesste();
  return {QStringLiteral("X %1 … %2").arg(zahl(kl.x), zahl(gr.x)), QStringLiteral("Y %1 … %2").arg(zahl(kl.y), zahl(gr.y))};
}

bool TBahnBild::umfangZweizeilig() const {
  const auto [x, y] = umfang();
  return fontMetrics().horizontalAdvance(x + QStringLiteral("   ") + y) > width() - 12;
}

void TBahnBild::paintEvent(QPaintEvent*) {
  gezeichnet_ = bahn_.stand();
  QPainter p(this);
  p.fillRect(rect(), Qt::white);
  const QFontMetrics fm(font());
  const bool leer = bahn_.leer();
  const Abbildung a = abbildung();

  // The colour bar for Z below the field, lowest Z on the left.
  if (!leer) {
    const QString unten = QStringLiteral("Z %1").arg(zahl(a.zMin)), oben = zahl(a.zMax);
    const double zeile = a.feld.bottom() + 8;
    const double links = a.feld.left() + fm.horizontalAdvance(unten) + 6;
    const double rechts = a.feld.right() - fm.horizontalAdvance(oben) - 6;
    const QRectF leiste(links, zeile + 2, std::max(0.0, rechts - links), fm.height() - 4);
    const double b = leiste.width() / kFarbStufen;
    for (int i = 0; i < kFarbStufen; ++i)
      p.fillRect(QRectF(leiste.left() + i * b, leiste.top(), b + 0.5, leiste.height()), farbe((i + 0.5) / kFarbStufen));
    p.setPen(QColor(0x40, 0x40, 0x40));
    p.drawRect(leiste);
    p.drawText(QRectF(a.feld.left(), zeile, a.feld.width(), fm.height()), Qt::AlignLeft | Qt::AlignVCenter, unten);
    p.drawText(QRectF(a.feld.left(), zeile, a.feld.width(), fm.height()), Qt::AlignRight | Qt::AlignVCenter, oben);
  }
  p.setPen(QColor(0xB0, 0xB0, 0xB0));
  p.drawRect(a.feld);
  if (leer) {
    p.setPen(QColor(0x40, 0x40, 0x40));
    p.drawText(a.feld, Qt::AlignCenter, QStringLiteral("Noch keine Bahn"));
  }
  if (!(a.mass > 0)) return;
  p.setClipRect(a.feld);

  // The end stops as a dashed frame (or the lines of those known); an end
  // stop not known is the edge of the field, a little beyond.
  p.setPen(QPen(QColor(0x70, 0x70, 0x70), 1, Qt::DashLine));
  const double halbX = a.feld.width() / 2 / a.mass + 1, halbY = a.feld.height() / 2 / a.mass + 1;
  const double xu = xMin_ ? static_cast<double>(*xMin_) : a.mitteX - halbX;
  const double xo = xMax_ ? static_cast<double>(*xMax_) : a.mitteX + halbX;
  const double yu = yMin_ ? static_cast<double>(*yMin_) : a.mitteY - halbY;
  const double yo = yMax_ ? static_cast<double>(*yMax_) : a.mitteY + halbY;
  auto kante = [&](double xa, double ya, double xb, double yb) { p.drawLine(a.punkt(xa, ya), a.punkt(xb, yb)); };
  if (xMin_) kante(xu, yu, xu, yo);
  if (xMax_) kante(xo, yu, xo, yo);
  if (yMin_) kante(xu, yu, xo, yu);
  if (yMax_) kante(xu, yo, xo, yo);
  if (leer) return;

  // The lines: on from where the picture of them stopped, or all of them
  // afresh when the scale, the Z range or the older points changed. The
  // last line drawn may have grown since (a straight stretch merges into
  // its end), so it is drawn again.
  const qreal dpr = devicePixelRatioF();
  const QSize groesse = (a.feld.size() * dpr).toSize();
  if (linien_.size() != groesse || !(linienAbbildung_ == a) || linienUmbau_ != bahn_.umbau() ||
      linienPunkte_ > bahn_.punkte().size()) {
    linien_ = QImage(groesse, QImage::Format_ARGB32_Premultiplied);
    linien_.setDevicePixelRatio(dpr);
    linien_.fill(Qt::transparent);
    linienAbbildung_ = a;
    linienUmbau_ = bahn_.umbau();
    linienPunkte_ = 0;
  }
  {
    QPainter lp(&linien_);
    lp.translate(-a.feld.topLeft());
    linienMalen(lp, a, linienPunkte_ > 0 ? linienPunkte_ - 1 : 0);
  }
  linienPunkte_ = bahn_.punkte().size();
  p.drawImage(a.feld.topLeft(), linien_);

  // Where the machine stands.
  const TBahnPunkt& jetzt = bahn_.punkte().back();
  const QPointF hier = a.punkt(static_cast<double>(jetzt.x), static_cast<double>(jetzt.y));
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(0xC0, 0x20, 0x20), 1.5));
  p.drawLine(hier + QPointF(-6, 0), hier + QPointF(6, 0));
  p.drawLine(hier + QPointF(0, -6), hier + QPointF(0, 6));

  p.setClipping(false);
  p.setPen(QColor(0x40, 0x40, 0x40));
  const auto [x, y] = umfang();
  const std::array<QString, 2> zeilen =
      umfangZweizeilig() ? std::array<QString, 2>{x, y} : std::array<QString, 2>{x + QStringLiteral("   ") + y, QString()};
  for (size_t i = 0; i < zeilen.size(); ++i)
    p.drawText(QRectF(a.feld.left(), a.feld.bottom() + 10 + static_cast<double>(i + 1) * fm.height(), a.feld.width(), fm.height()),
               Qt::AlignLeft, fm.elidedText(zeilen[i], Qt::ElideRight, static_cast<int>(a.feld.width())));
}
