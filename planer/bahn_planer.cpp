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

double TGeplantesSegment::wegNach(double t) const {
  const double a = beschleunigung, l = laengeMm, v0 = vEin;
  if (l <= 0.0 || vReise <= 0.0 || a <= 0.0) return 0.0;
  double dHoch = std::max(0.0, (vReise * vReise - v0 * v0) / (2.0 * a));
  double dRunter = std::max(0.0, (vReise * vReise - vAus * vAus) / (2.0 * a));
  if (dHoch + dRunter > l) {
    const double zuviel = dHoch + dRunter - l;
    dHoch = std::max(0.0, dHoch - zuviel / 2.0);
    dRunter = l - dHoch;
  }
  const double vc = std::sqrt(v0 * v0 + 2.0 * a * dHoch);
  const double tHoch = (vc - v0) / a;
  const double tReise = std::max(0.0, l - dHoch - dRunter) / vc;
  if (t <= tHoch) return v0 * t + 0.5 * a * t * t;
  if (t <= tHoch + tReise) return dHoch + vc * (t - tHoch);
  const double r = std::min(t - tHoch - tReise, vc / a);
  return std::min(l, l - dRunter + vc * r - 0.5 * a * r * r);
}

double TGeplantesSegment::dauer() const {
  const double a = beschleunigung;
  if (laengeMm <= 0.0 || vReise <= 0.0) return 0.0;
  const double dHoch = (vReise * vReise - vEin * vEin) / (2.0 * a);
  const double dRunter = (vReise * vReise - vAus * vAus) / (2.0 * a);
  const double dReise = std::max(0.0, laengeMm - dHoch - dRunter);
  return (vReise - vEin) / a + dReise / vReise + (vReise - vAus) / a;
}

void bahnSegmentMm(const TBahnGrenzen& g, const TBahnSegment& s, double mm[3]) {
  const int32_t d[3] = {s.dx, s.dy, s.dz};
  bool passt = true;
  double summe = 0.0;
  for (size_t i = 0; i < 3; ++i) {
    if (std::fabs(s.genauMm[i] * g.achse[i].schritteProMm - static_cast<double>(d[i])) > 1.0 + 1e-9) passt = false;
    summe += s.genauMm[i] * s.genauMm[i];
  }
  // Steps without an unrounded length (a target a hair across a step's
  // rounding edge) keep the steps' own length.
  if (passt && summe > 1e-24) {
    for (size_t i = 0; i < 3; ++i) mm[i] = s.genauMm[i];
    return;
  }
  for (size_t i = 0; i < 3; ++i) mm[i] = static_cast<double>(d[i]) / g.achse[i].schritteProMm;
}

TBahnLimits bahnLimits(const TBahnGrenzen& g, const TBahnSegment& s) {
  TBahnLimits l;
  if (s.dx == 0 && s.dy == 0 && s.dz == 0) return l;  // nothing moves
  double mm[3];
  bahnSegmentMm(g, s, mm);
  double summe = 0.0;
  for (size_t i = 0; i < 3; ++i) summe += mm[i] * mm[i];
  l.laengeMm = std::sqrt(summe);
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

double bahnBogenGeschwindigkeit(const TBahnGrenzen& g, const double von[3], const double nach[3],
                                double laengeVonMm, double laengeNachMm) {
  double wechsel[3];
  double betrag = 0.0;
  for (size_t i = 0; i < 3; ++i) {
    wechsel[i] = nach[i] - von[i];
    betrag += wechsel[i] * wechsel[i];
  }
  // |nach - von| = 2 sin(phi / 2) for the turn phi between two unit vectors.
  betrag = std::sqrt(betrag);
  if (betrag < 1e-12) return kUnendlich;
  for (double& w : wechsel) w /= betrag;
  const double a = entlang(wechsel, [&](size_t i) { return g.achse[i].beschleunigungMmS2; });
  // The circle through the shorter chord that turns by phi over its length.
  const double r = std::min(laengeVonMm, laengeNachMm) / betrag;
  return std::sqrt(kBahnBogenAnteil * a * r);
}

TBahnPlaner::TBahnPlaner(const TBahnGrenzen& g, size_t fenster)
    : g_(g), fenster_(std::max<size_t>(fenster, 1)), mindestens_(std::max<size_t>(fenster, 1)) {}

bool TBahnPlaner::voll() const {
  if (anzahl_ == kBahnFensterGrenze) return true;
  return anzahl_ >= mindestens_ && ersterFest();
}

bool TBahnPlaner::ersterFest() const {
  if (anzahl_ == 0) return false;
  const TEintrag& e = an(0);
  if (e.haltDanach) return true;
  if (anzahl_ < 2) return false;
  // Its end speed is the lower of what the next segment may enter with and
  // what it can reach itself. The next one's limit grows with what is
  // pushed after it only while it comes from the window's end at rest.
  const TEintrag& n = an(1);
  if (!n.endGebunden) return true;
  const double ein2 = std::min(fest2_, e.einMax2);
  return ein2 + 2.0 * e.limits.beschleunigung * e.limits.laengeMm <= n.einMax2;
}

void TBahnPlaner::wachsen() {
  const size_t neu = std::min(kBahnFensterGrenze, fenster_.size() * 2);
  std::vector<TEintrag> f(neu);
  for (size_t i = 0; i < anzahl_; ++i) f[i] = an(i);
  fenster_ = std::move(f);
  kopf_ = 0;
}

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
      planen(true);
    }
    return true;
  }
  TEintrag e;
  e.segment = s;
  e.limits = l;
  // A joint belongs to a curve where the corner rule would let it pass
  // faster than the circle through it may be driven: there the chords are
  // a curve, not a corner (a corner is passed slowly and needs no more).
  double vEcke = 0.0;
  if (hatVorgaenger_ && !vorHalt_) {
    const double abweichung = vorToleranz_ > 0.0 ? vorToleranz_ : g_.abweichungMm;
    vEcke = bahnEckGeschwindigkeit(g_, vorRichtung_, l.richtung, abweichung);
    // On a curve the axes carry the centripetal acceleration as well: what
    // the chord may take at its fastest leaves the rest for speeding up and
    // slowing down along it (the two add on an axis at worst).
    const double vKurve = bahnBogenGeschwindigkeit(g_, vorRichtung_, l.richtung, l.laengeMm, l.laengeMm);
    if (vEcke > vKurve) {
      const double v = std::min(vKurve, l.vNenn);
      const double quer = kBahnBogenAnteil * (v * v) / (vKurve * vKurve);
      e.limits.beschleunigung *= std::max(1.0 - quer, 1.0 - kBahnBogenAnteil);
      e.bogen2 = vKurve * vKurve;
    }
  }
  e.haltDanach = halt;
  if (hatVorgaenger_ && !vorHalt_) {
    const double v = std::min(
        {vEcke, bahnBogenGeschwindigkeit(g_, vorRichtung_, l.richtung, vorLaenge_, l.laengeMm), vorNenn_, l.vNenn});
    e.ecke2 = v * v;
    // The chord before a curve's joint is part of the curve too: its peak
    // stays within the circle that turns as the joint does over its own
    // length (a long line before a short chord is no curve, and keeps its
    // speed).
    const double vDort = bahnBogenGeschwindigkeit(g_, vorRichtung_, l.richtung, vorLaenge_, vorLaenge_);
    if (anzahl_ > 0 && vEcke > vDort) {
      TEintrag& vor = an(anzahl_ - 1);
      vor.bogen2 = std::min(vor.bogen2, vDort * vDort);
    }
  }
  hatVorgaenger_ = true;
  std::copy(l.richtung, l.richtung + 3, vorRichtung_);
  vorNenn_ = l.vNenn;
  vorLaenge_ = l.laengeMm;
  vorToleranz_ = s.toleranzMm;
  vorHalt_ = halt;

  if (anzahl_ == fenster_.size()) wachsen();
  an(anzahl_) = e;
  ++anzahl_;
  planen(false);
  return true;
}

void TBahnPlaner::planen(bool ganz) {
  // Backward: from rest at the window's end, the highest entry speed of
  // each segment from which everything after it can still stop. A push
  // only raises these limits, from the end backwards; where one comes out
  // as it was, the ones before it stay as they are.
  double aus2 = 0.0;
  bool ende = true;
  for (size_t i = anzahl_; i-- > 0;) {
    TEintrag& e = an(i);
    if (e.haltDanach) {
      aus2 = 0.0;
      ende = false;
    }
    const double kette = aus2 + 2.0 * e.limits.beschleunigung * e.limits.laengeMm;
    const double neu = std::min(e.ecke2, kette);
    const bool neuEnde = kette < e.ecke2 && ende;
    if (!ganz && neu == e.einMax2 && neuEnde == e.endGebunden) break;
    e.einMax2 = neu;
    e.endGebunden = neuEnde;
    aus2 = neu;
    ende = neuEnde;
  }
}

TGeplantesSegment TBahnPlaner::entnehmen() {
  TGeplantesSegment p;
  if (anzahl_ == 0) return p;
  const TEintrag& e = an(0);
  const double a = e.limits.beschleunigung;
  const double l = e.limits.laengeMm;
  // Forward: from the speed the window starts at, accelerate as far as the
  // acceleration and the backward limits allow.
  const double ein2 = std::min(fest2_, e.einMax2);
  const double naechstMax = (anzahl_ > 1 && !e.haltDanach) ? an(1).einMax2 : 0.0;
  const double aus2 = std::min(naechstMax, ein2 + 2.0 * a * l);
  p.segment = e.segment;
  p.laengeMm = l;
  p.beschleunigung = a;
  p.vNenn = e.limits.vNenn;
  p.vEin = std::sqrt(ein2);
  p.vAus = std::sqrt(aus2);
  // The peak of the triangle that both ramps meet in, capped at the nominal
  // speed; never below either end (rounding).
  const double spitze = std::sqrt(0.5 * (2.0 * a * l + ein2 + aus2));
  p.vReise = std::max({std::min({e.limits.vNenn, spitze, std::sqrt(e.bogen2)}), p.vEin, p.vAus});
  fest2_ = aus2;
  kopf_ = (kopf_ + 1) % fenster_.size();
  --anzahl_;
  return p;
}
