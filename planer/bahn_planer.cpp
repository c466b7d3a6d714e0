#include "bahn_planer.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double kUnendlich = std::numeric_limits<double>::infinity();

// The highest value of a limit per axis along a unit vector: the largest
// scale at which no axis's share exceeds its own limit.
template <typename F>
double entlang(const double u[3], F grenze) {
  double v = kUnendlich;
  for (size_t i = 0; i < 3; ++i)
    if (u[i] != 0.0) v = std::min(v, grenze(i) / std::fabs(u[i]));
  return v;
}

}  // namespace

double TGeplantesSegment::dauer() const {
  const double a = beschleunigung;
  if (laengeMm <= 0.0 || vReise <= 0.0) return 0.0;
  const double dHoch = (vReise * vReise - vEin * vEin) / (2.0 * a);
  const double dRunter = (vReise * vReise - vAus * vAus) / (2.0 * a);
  const double dReise = std::max(0.0, laengeMm - dHoch - dRunter);
  return (vReise - vEin) / a + dReise / vReise + (vReise - vAus) / a;
}

TBahnLimits bahnLimits(const TBahnGrenzen& g, const TBahnSegment& s) {
  TBahnLimits l;
  const int32_t d[3] = {s.dx, s.dy, s.dz};
  double mm[3];
  double summe = 0.0;
  for (size_t i = 0; i < 3; ++i) {
    mm[i] = static_cast<double>(d[i]) / g.achse[i].schritteProMm;
    summe += mm[i] * mm[i];
  }
  l.laengeMm = std::sqrt(summe);
  if (l.laengeMm == 0.0) return l;
  for (size_t i = 0; i < 3; ++i) l.richtung[i] = mm[i] / l.laengeMm;
  l.vNenn = entlang(l.richtung, [&](size_t i) { return g.achse[i].maxRateMmMin / 60.0; });
  if (!s.eilgang) l.vNenn = std::min(l.vNenn, s.vorschubMmMin / 60.0);
  l.beschleunigung = entlang(l.richtung, [&](size_t i) { return g.achse[i].beschleunigungMmS2; });
  return l;
}

double bahnEckGeschwindigkeit(const TBahnGrenzen& g, const double von[3], const double nach[3],
                              double abweichungMm) {
  // cos of the angle between the reversed incoming and the outgoing
  // direction: -1 straight on, +1 a full reversal.
  double cosTheta = 0.0;
  for (size_t i = 0; i < 3; ++i) cosTheta -= von[i] * nach[i];
  if (cosTheta < -0.999999) return kUnendlich;
  if (cosTheta > 0.999999) return 0.0;
  // The acceleration available along the change of direction.
  double wechsel[3];
  double betrag = 0.0;
  for (size_t i = 0; i < 3; ++i) {
    wechsel[i] = nach[i] - von[i];
    betrag += wechsel[i] * wechsel[i];
  }
  betrag = std::sqrt(betrag);
  for (double& w : wechsel) w /= betrag;
  const double a = entlang(wechsel, [&](size_t i) { return g.achse[i].beschleunigungMmS2; });
  // The virtual arc tangent to both segments whose distance to the corner
  // is the deviation has radius r = delta * s / (1 - s), s = sin(theta / 2);
  // on it the centripetal acceleration v^2 / r stays at a.
  const double sinHalb = std::sqrt(0.5 * (1.0 - cosTheta));
  return std::sqrt(a * abweichungMm * sinHalb / (1.0 - sinHalb));
}

TBahnPlaner::TBahnPlaner(const TBahnGrenzen& g, size_t fenster)
    : g_(g), fenster_(std::max<size_t>(fenster, 1)) {}

bool TBahnPlaner::schieben(const TBahnSegment& s) {
  if (voll() || !bahnSegmentFehler(s).empty()) return false;
  abgeschlossen_ = false;
  const bool halt = s.haltDanach || s.modus == TBahnModus::Genau;
  const TBahnLimits l = bahnLimits(g_, s);
  if (l.laengeMm == 0.0) {
    // Nothing moves; a stop point ends the segment before it at rest.
    if (halt && anzahl_ > 0) {
      an(anzahl_ - 1).haltDanach = true;
      vorHalt_ = true;
      planen();
    }
    return true;
  }
  TEintrag e;
  e.segment = s;
  e.limits = l;
  e.haltDanach = halt;
  if (hatVorgaenger_ && !vorHalt_) {
    const double abweichung = vorToleranz_ > 0.0 ? vorToleranz_ : g_.abweichungMm;
    const double v =
        std::min({bahnEckGeschwindigkeit(g_, vorRichtung_, l.richtung, abweichung), vorNenn_, l.vNenn});
    e.ecke2 = v * v;
  }
  hatVorgaenger_ = true;
  std::copy(l.richtung, l.richtung + 3, vorRichtung_);
  vorNenn_ = l.vNenn;
  vorToleranz_ = s.toleranzMm;
  vorHalt_ = halt;

  an(anzahl_) = e;
  ++anzahl_;
  planen();
  return true;
}

void TBahnPlaner::planen() {
  // Backward: from rest at the window's end, the highest entry speed of
  // each segment from which everything after it can still stop.
  double aus2 = 0.0;
  for (size_t i = anzahl_; i-- > 0;) {
    TEintrag& e = an(i);
    if (e.haltDanach) aus2 = 0.0;
    e.einMax2 = std::min(e.ecke2, aus2 + 2.0 * e.limits.beschleunigung * e.limits.laengeMm);
    aus2 = e.einMax2;
  }
  // Forward: from the speed the window starts at, accelerate as far as the
  // acceleration and the backward limits allow.
  double ein2 = std::min(fest2_, anzahl_ > 0 ? an(0).einMax2 : 0.0);
  for (size_t i = 0; i < anzahl_; ++i) {
    TEintrag& e = an(i);
    e.ein2 = ein2;
    const double naechstMax = (i + 1 < anzahl_ && !e.haltDanach) ? an(i + 1).einMax2 : 0.0;
    e.aus2 = std::min(naechstMax, ein2 + 2.0 * e.limits.beschleunigung * e.limits.laengeMm);
    ein2 = e.aus2;
  }
}

TGeplantesSegment TBahnPlaner::entnehmen() {
  TGeplantesSegment p;
  if (anzahl_ == 0) return p;
  const TEintrag& e = an(0);
  const double a = e.limits.beschleunigung;
  const double l = e.limits.laengeMm;
  p.segment = e.segment;
  p.laengeMm = l;
  p.beschleunigung = a;
  p.vNenn = e.limits.vNenn;
  p.vEin = std::sqrt(e.ein2);
  p.vAus = std::sqrt(e.aus2);
  // The peak of the triangle that both ramps meet in, capped at the nominal
  // speed; never below either end (rounding).
  const double spitze = std::sqrt(0.5 * (2.0 * a * l + e.ein2 + e.aus2));
  p.vReise = std::max({std::min(e.limits.vNenn, spitze), p.vEin, p.vAus});
  fest2_ = e.aus2;
  kopf_ = (kopf_ + 1) % fenster_.size();
  --anzahl_;
  return p;
}
