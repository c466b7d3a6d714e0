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

TBahnLimits bahnLimitsMm(const TBahnGrenzen& g, const TBahnSegment& s, const double mm[3]) {
  TBahnLimits l;
  double summe = 0.0;
  for (size_t i = 0; i < 3; ++i) summe += mm[i] * mm[i];
  if (!(summe > 0.0)) return l;
  l.laengeMm = std::sqrt(summe);
  for (size_t i = 0; i < 3; ++i) l.richtung[i] = mm[i] / l.laengeMm;
  l.vNenn = entlang(l.richtung, [&](size_t i) { return g.achse[i].maxRateMmMin / 60.0; });
  if (!s.eilgang) l.vNenn = std::min(l.vNenn, s.vorschubMmMin / 60.0);
  l.beschleunigung = entlang(l.richtung, [&](size_t i) { return g.achse[i].beschleunigungMmS2; });
  return l;
}

TBahnLimits bahnLimits(const TBahnGrenzen& g, const TBahnSegment& s) {
  if (s.dx == 0 && s.dy == 0 && s.dz == 0) return {};  // nothing moves
  double mm[3];
  bahnSegmentMm(g, s, mm);
  return bahnLimitsMm(g, s, mm);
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
                                double laengeVonMm, double laengeNachMm, double anteil) {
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
  return std::sqrt(anteil * a * r);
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
  if (bahnLimits(g_, s).laengeMm == 0.0) {
    // Nothing moves; a stop point ends the segment before it at rest.
    if (halt && anzahl_ > 0) {
      an(anzahl_ - 1).haltDanach = true;
      vor_.halt = true;
      planen(true);
    }
    return true;
  }
  TBahnSegment mitMm = s;
  bahnSegmentMm(g_, s, mitMm.genauMm.data());
  if (g_.eckenRunden)
    rundenUndAnhaengen(mitMm);
  else
    anhaengen(mitMm, false);
  return true;
}

TBahnSegment TBahnPlaner::mitVorschub(const TBahnSegment& s, double faktor) const {
  TBahnSegment r = s;
  if (!r.eilgang) r.vorschubMmMin *= faktor;
  return r;
}

void TBahnPlaner::setzeVorschub(double faktor) {
  if (!(faktor >= 1.0)) faktor = 1.0;
  if (faktor == faktor_) return;
  const bool hoeher = faktor > faktor_;
  faktor_ = faktor;
  if (!hoeher || anzahl_ == 0) return;
  // Only nominal speeds rise, and with them corner limits that they held:
  // the accelerations stay, so every entry's limit from stopping only
  // rises, and the window still brings the machine to rest from where the
  // segment handed out last ends. A curve's chords keep theirs: their
  // acceleration was shared out for the speed they were planned at.
  for (size_t i = 0; i < anzahl_; ++i) {
    TEintrag& e = an(i);
    if (e.segment.eilgang || e.faktor >= faktor || e.bogen2 < kUnendlich) continue;
    const double nenn = bahnLimitsMm(g_, mitVorschub(e.segment, faktor), e.segment.genauMm.data()).vNenn;
    e.limits.vNenn = std::max(e.limits.vNenn, nenn);
    e.faktor = faktor;
  }
  for (size_t i = 0; i < anzahl_; ++i) {
    TEintrag& e = an(i);
    if (i > 0) e.nennDavor = an(i - 1).limits.vNenn;
    if (!(e.eckeOhneNenn > 0.0)) continue;
    const double v = std::min({e.eckeOhneNenn, e.nennDavor, e.limits.vNenn});
    e.ecke2 = std::max(e.ecke2, v * v);
  }
  vor_.nenn = an(anzahl_ - 1).limits.vNenn;
  planen(true);
}

bool TBahnPlaner::anhaengen(const TBahnSegment& s, bool verbindung, double kurveV) {
  const bool halt = s.haltDanach || s.modus == TBahnModus::Genau;
  double mm[3];
  bahnSegmentMm(g_, s, mm);
  const TBahnLimits l = bahnLimitsMm(g_, mitVorschub(s, faktor_), mm);
  const int32_t d[3] = {s.dx, s.dy, s.dz};
  for (size_t i = 0; i < 3; ++i) {
    vor_.sEnde[i] += d[i];
    vor_.uEnde[i] += mm[i] * g_.achse[i].schritteProMm;
  }
  if (l.laengeMm == 0.0) return false;  // a chord of a rounded corner without steps or length
  TEintrag e;
  e.segment = s;
  std::copy(mm, mm + 3, e.segment.genauMm.begin());
  e.limits = l;
  e.verbindung = verbindung;
  e.faktor = faktor_;
  e.nennDavor = vor_.nenn;
  // A joint belongs to a curve where the corner rule would let it pass
  // faster than the circle through it may be driven: there the chords are
  // a curve, not a corner (a corner is passed slowly and needs no more).
  double vEcke = 0.0;
  // A rounded corner's chords are short in time: their joints' jumps
  // average out within any window, and the arc may take more of the
  // acceleration than a program's chords.
  const double anteil = verbindung || vor_.verbindung ? kBahnRundungBogenAnteil : kBahnBogenAnteil;
  if (vor_.hat && !vor_.halt) {
    const double abweichung = vor_.toleranz > 0.0 ? vor_.toleranz : g_.abweichungMm;
    vEcke = bahnEckGeschwindigkeit(g_, vor_.richtung, l.richtung, abweichung);
    // On a curve the axes carry the centripetal acceleration as well: what
    // the chord may take at its fastest leaves the rest for speeding up and
    // slowing down along it (the two add on an axis at worst).
    const double vKurve = bahnBogenGeschwindigkeit(g_, vor_.richtung, l.richtung, l.laengeMm, l.laengeMm, anteil);
    // The ends of a rounded corner's arc are no curve for the segments on
    // either side of it: they keep their acceleration and their peak.
    if (vEcke > vKurve && !(vor_.verbindung && !verbindung)) {
      const double v = std::min(vKurve, l.vNenn);
      const double quer = anteil * (v * v) / (vKurve * vKurve);
      e.limits.beschleunigung *= std::max(1.0 - quer, 1.0 - anteil);
      e.bogen2 = vKurve * vKurve;
    }
  }
  if (kurveV < kUnendlich) {
    // The first chord of a curve after its rounded first joint: a chord of
    // the curve like the ones after it, though its own joint was rounded.
    const double v = std::min(kurveV, l.vNenn);
    e.limits.beschleunigung *= std::max(1.0 - kBahnBogenAnteil * (v * v) / (kurveV * kurveV), 1.0 - kBahnBogenAnteil);
    e.bogen2 = std::min(e.bogen2, kurveV * kurveV);
  }
  e.haltDanach = halt;
  if (vor_.hat && !vor_.halt) {
    e.eckeOhneNenn =
        std::min(vEcke, bahnBogenGeschwindigkeit(g_, vor_.richtung, l.richtung, vor_.laenge, l.laengeMm, anteil));
    const double v = std::min({e.eckeOhneNenn, vor_.nenn, l.vNenn});
    e.ecke2 = v * v;
    // The chord before a curve's joint is part of the curve too: its peak
    // stays within the circle that turns as the joint does over its own
    // length (a long line before a short chord is no curve, and keeps its
    // speed).
    const double vDort = bahnBogenGeschwindigkeit(g_, vor_.richtung, l.richtung, vor_.laenge, vor_.laenge, anteil);
    if (anzahl_ > 0 && vEcke > vDort && !(verbindung && !vor_.verbindung)) {
      TEintrag& vor = an(anzahl_ - 1);
      vor.bogen2 = std::min(vor.bogen2, vDort * vDort);
    }
  }
  vor_.hat = true;
  std::copy(l.richtung, l.richtung + 3, vor_.richtung);
  vor_.nenn = l.vNenn;
  vor_.laenge = l.laengeMm;
  vor_.toleranz = s.toleranzMm;
  vor_.halt = halt;
  vor_.eilgang = s.eilgang;
  vor_.vorschub = s.vorschubMmMin;
  vor_.kennung = s.kennung;
  vor_.verbindung = verbindung;

  if (anzahl_ == fenster_.size()) wachsen();
  an(anzahl_) = e;
  ++anzahl_;
  planen(false);
  return true;
}

void TBahnPlaner::rundenUndAnhaengen(const TBahnSegment& s) {
  const TBahnLimits l = bahnLimitsMm(g_, mitVorschub(s, faktor_), s.genauMm.data());
  if (!vor_.hat || vor_.halt || anzahl_ == 0) {
    anhaengen(s, false);
    return;
  }
  const double* u1 = vor_.richtung;
  const double* u2 = l.richtung;
  double cosDreh = 0.0;
  for (size_t i = 0; i < 3; ++i) cosDreh += u1[i] * u2[i];
  const double dreh = std::acos(std::clamp(cosDreh, -1.0, 1.0));
  const double abweichung = vor_.toleranz > 0.0 ? vor_.toleranz : g_.abweichungMm;
  // The jump of the velocity at the joint, driven as a curve's.
  double wechsel[3], betrag = 0.0;
  for (size_t i = 0; i < 3; ++i) {
    wechsel[i] = u2[i] - u1[i];
    betrag += wechsel[i] * wechsel[i];
  }
  betrag = std::sqrt(betrag);
  for (double& x : wechsel) x /= betrag > 0.0 ? betrag : 1.0;
  const double aQuer = entlang(wechsel, [&](size_t i) { return g_.achse[i].beschleunigungMmS2; });
  const double vKurve =
      std::min({bahnBogenGeschwindigkeit(g_, u1, u2, vor_.laenge, l.laengeMm), vor_.nenn, l.vNenn});
  // A curve starts with a rounded joint: the piece before its first joint
  // would otherwise run at its full acceleration into the joint's jump.
  const bool kurveDavor = vor_.kurve;
  // A curve's chords are alike: a joint is one of a curve only when the
  // circle through the longer of its two pieces would be (a line into a
  // small arc is a corner).
  const double lang = std::max(vor_.laenge, l.laengeMm);
  const bool kurve = bahnEckGeschwindigkeit(g_, u1, u2, abweichung) > bahnBogenGeschwindigkeit(g_, u1, u2, lang, lang);
  // Too small a turn to matter; a reversal (or nearly) stops; a curve's
  // joint is planned as a curve, unless it turns too sharply for one (a
  // polygon of a few steps a side), its jump in the velocity is more than
  // the acceleration gives in kBahnRundungSprungZeit, or it is the curve's
  // first joint.
  const bool ecke = dreh > kBahnRundungMinWinkel && cosDreh > -0.999 && abweichung > 0.0 &&
                    (dreh > kBahnRundungKurveBis || !kurveDavor || vKurve * betrag > aQuer * kBahnRundungSprungZeit ||
                     !kurve);
  const TEintrag& vor = an(anzahl_ - 1);
  if (!ecke || vor.verbindung) {
    anhaengen(s, false);
    vor_.kurve = kurve;
    return;
  }
  // The arc of the corner rule: tangent to both segments, its middle the
  // deviation away from the corner point; its tangent points are
  // t = delta * sin(h) / (1 - cos(h)) from the corner (h half the turn),
  // and no further than the share of either segment allows.
  const double h = dreh / 2.0;
  const double s4 = std::sin(h / 2.0);
  double t = abweichung * std::sin(h) / (2.0 * s4 * s4);
  t = std::min({t, kBahnRundungAnteil * vor.limits.laengeMm, kBahnRundungAnteil * l.laengeMm});
  // Chords short in time as well as in angle: a chord's turn is a jump of
  // the velocity, which a short window reads at its full size.
  double aMin = kUnendlich;
  for (const TAchsGrenze& x : g_.achse) aMin = std::min(aMin, x.beschleunigungMmS2);
  const double sehnenZeit = std::sqrt(t / std::tan(h) / (kBahnRundungBogenAnteil * aMin)) * dreh;
  const size_t n = static_cast<size_t>(std::clamp(
      std::ceil(std::max(dreh / kBahnRundungSehnenWinkel, sehnenZeit / kBahnRundungSehnenZeit)), 1.0,
      static_cast<double>(kBahnRundungSehnenMax)));
  if (!(t > 1e-9) || anzahl_ + n + 1 > kBahnFensterGrenze) {
    anhaengen(s, false);
    vor_.kurve = kurve;
    return;
  }

  // Rounded only for being a curve's first joint, the joint starts the
  // curve: the rest of s is a chord of it, held as the curve's next chords
  // are (else it would accelerate at the full rate into the next joint's
  // jump, and the two add up on an axis). Worked out here, before the
  // chords change vor_ (u1).
  const bool kurvenAnfang = kurve && !kurveDavor && dreh <= kBahnRundungKurveBis &&
                            !(vKurve * betrag > aQuer * kBahnRundungSprungZeit);
  const double kurvenAnfangV =
      kurvenAnfang ? bahnBogenGeschwindigkeit(g_, u1, u2, l.laengeMm, l.laengeMm) : kUnendlich;

  // Kept to undo the rounding when it would leave the segment already
  // handed out without room to stop.
  const TEintrag vorP = an(anzahl_ - 1);
  const size_t vorAnzahl = anzahl_;
  const TVorgaenger vorVor = vor_;

  const double radius = t / std::tan(h);
  const double* spm[3] = {&g_.achse[0].schritteProMm, &g_.achse[1].schritteProMm, &g_.achse[2].schritteProMm};
  const int64_t sEcke[3] = {vor_.sEnde[0], vor_.sEnde[1], vor_.sEnde[2]};
  const double uEcke[3] = {vor_.uEnde[0], vor_.uEnde[1], vor_.uEnde[2]};
  // Points relative to the corner, in mm: A on the segment before, B on s,
  // O the arc's centre on the bisector, R / cos(h) from the corner.
  double a[3], b[3], w[3], o[3], wBetrag = 0.0;
  for (size_t i = 0; i < 3; ++i) {
    a[i] = -t * u1[i];
    b[i] = t * u2[i];
    w[i] = u2[i] - u1[i];
    wBetrag += w[i] * w[i];
  }
  wBetrag = std::sqrt(wBetrag);
  for (size_t i = 0; i < 3; ++i) o[i] = w[i] / wBetrag * radius / std::cos(h);

  // The segment before ends at A, on the step nearest to it.
  TEintrag& p = an(anzahl_ - 1);
  int32_t* pd[3] = {&p.segment.dx, &p.segment.dy, &p.segment.dz};
  for (size_t i = 0; i < 3; ++i) {
    p.segment.genauMm[i] += a[i];
    vor_.uEnde[i] = uEcke[i] + a[i] * *spm[i];
    const int64_t ziel = std::llround(vor_.uEnde[i]);
    *pd[i] += static_cast<int32_t>(ziel - vor_.sEnde[i]);
    vor_.sEnde[i] = ziel;
  }
  p.limits.laengeMm -= t;
  vor_.laenge = p.limits.laengeMm;

  // The arc in chords, each ending on the step nearest to its end.
  TBahnSegment sehne;
  sehne.eilgang = vor_.eilgang && s.eilgang;
  sehne.vorschubMmMin = sehne.eilgang ? 0.0
                        : vor_.eilgang  ? s.vorschubMmMin
                        : s.eilgang    ? vor_.vorschub
                                       : std::min(vor_.vorschub, s.vorschubMmMin);
  sehne.kennung = vor_.kennung;
  const double sinDreh = std::sin(dreh);
  double q0[3] = {a[0], a[1], a[2]};
  for (size_t k = 1; k <= n; ++k) {
    const double f = static_cast<double>(k) / static_cast<double>(n);
    const double ga = std::sin((1.0 - f) * dreh) / sinDreh, gb = std::sin(f * dreh) / sinDreh;
    double q[3];
    for (size_t i = 0; i < 3; ++i) q[i] = k == n ? b[i] : o[i] + ga * (a[i] - o[i]) + gb * (b[i] - o[i]);
    int32_t* sd[3] = {&sehne.dx, &sehne.dy, &sehne.dz};
    int64_t sZiel[3];
    for (size_t i = 0; i < 3; ++i) {
      sZiel[i] = std::llround(uEcke[i] + q[i] * *spm[i]);
      *sd[i] = static_cast<int32_t>(sZiel[i] - vor_.sEnde[i]);
      sehne.genauMm[i] = q[i] - q0[i];
    }
    anhaengen(sehne, true);
    for (size_t i = 0; i < 3; ++i) {
      vor_.sEnde[i] = sZiel[i];
      vor_.uEnde[i] = uEcke[i] + q[i] * *spm[i];
      q0[i] = q[i];
    }
  }

  // s from B to its own end, which stays on its own steps.
  TBahnSegment rest = s;
  const int32_t d[3] = {s.dx, s.dy, s.dz};
  int32_t* rd[3] = {&rest.dx, &rest.dy, &rest.dz};
  for (size_t i = 0; i < 3; ++i) {
    *rd[i] = static_cast<int32_t>(sEcke[i] + d[i] - vor_.sEnde[i]);
    rest.genauMm[i] = s.genauMm[i] - b[i];
  }
  anhaengen(rest, false, kurvenAnfangV);
  for (size_t i = 0; i < 3; ++i) {
    vor_.sEnde[i] = sEcke[i] + d[i];
    vor_.uEnde[i] = uEcke[i] + s.genauMm[i] * *spm[i];
  }

  if (an(0).einMax2 < fest2_) {
    anzahl_ = vorAnzahl;
    an(anzahl_ - 1) = vorP;
    vor_ = vorVor;
    planen(true);
    anhaengen(s, false);
  }
  vor_.kurve = kurve;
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
  p.verbindung = e.verbindung;
  // Against the programmed feed: where the axes' rates cap it, the plan is
  // that of a lower override (and never below the programmed one's).
  if (!e.segment.eilgang && e.segment.vorschubMmMin > 0.0)
    p.vorschubFaktor = std::max(1.0, std::min(e.faktor, e.limits.vNenn * 60.0 / e.segment.vorschubMmMin));
  if (!e.segment.eilgang && !e.verbindung && !(e.bogen2 < kUnendlich)) {
    TBahnSegment schnell = e.segment;
    schnell.eilgang = true;
    p.vAchsen = bahnLimitsMm(g_, schnell, e.segment.genauMm.data()).vNenn;
  }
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
