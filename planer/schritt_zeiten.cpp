#include "schritt_zeiten.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

constexpr int64_t kNieGeschritten = std::numeric_limits<int64_t>::min() / 2;
constexpr double kLaengsterAbstand = 1e15;

// Distance s covered from speed v under acceleration a: t = 2s / (v + sqrt(v^2 + 2as)),
// the form that stays exact for small a * s.
double rampenZeit(double v, double a, double s) {
  if (s <= 0.0) return 0.0;
  return 2.0 * s / (v + std::sqrt(v * v + 2.0 * a * s));
}

}  // namespace

TSchrittGenerator::TSchrittGenerator(const TBahnGrenzen& g, int64_t frequenz) : frequenz_(frequenz) {
  for (size_t i = 0; i < 3; ++i) {
    const double rate = g.achse[i].maxRateMmMin / 60.0 * g.achse[i].schritteProMm;
    minAbstand_[i] = static_cast<int64_t>(std::ceil(static_cast<double>(frequenz) / rate));
    schritteProMm_[i] = g.achse[i].schritteProMm;
    letzter_[i] = kNieGeschritten;
  }
}

void TSchrittGenerator::beginnen(const TGeplantesSegment& s) {
  const int32_t d[3] = {s.segment.dx, s.segment.dy, s.segment.dz};
  TBahnGrenzen g;
  for (size_t i = 0; i < 3; ++i) g.achse[i].schritteProMm = schritteProMm_[i];
  double mm[3];
  bahnSegmentMm(g, s.segment, mm);
  rest_ = 0;
  vorwaerts_ = leitungen_;
  for (size_t i = 0; i < 3; ++i) {
    d_[i] = d[i] < 0 ? 0u - static_cast<uint32_t>(d[i]) : static_cast<uint32_t>(d[i]);
    j_[i] = 0;
    rest_ += d_[i];
    const double genau = mm[i] * schritteProMm_[i];  // unrounded steps, signed
    if (d_[i] == 0) {
      phase_[i] = std::clamp(phase_[i] + genau, -0.5, 0.5);
      continue;
    }
    const uint8_t bit = static_cast<uint8_t>(1u << i);
    const double vz = d[i] > 0 ? 1.0 : -1.0;
    if (d[i] > 0)
      vorwaerts_ |= bit;
    else
      vorwaerts_ &= static_cast<uint8_t>(~bit);
    // In the direction of travel: from where the axis stands between steps
    // to where it ends, kept within half a step of its rounded end.
    von_[i] = vz * phase_[i];
    const double n = static_cast<double>(d_[i]);
    bis_[i] = std::clamp(von_[i] + vz * genau, n - 0.5, n + 0.5);
    phase_[i] = vz * (bis_[i] - n);
  }
  richtungNeu_ = !richtungBekannt_ || vorwaerts_ != leitungen_;
  richtungBekannt_ = true;
  leitungen_ = vorwaerts_;

  v0_ = s.vEin;
  vc_ = s.vReise;
  a_ = s.beschleunigung;
  laenge_ = s.laengeMm;
  dHoch_ = std::max(0.0, (vc_ * vc_ - v0_ * v0_) / (2.0 * a_));
  dRunter_ = std::max(0.0, (vc_ * vc_ - s.vAus * s.vAus) / (2.0 * a_));
  if (dHoch_ + dRunter_ > laenge_) {
    // Rounding: the two ramps meet a hair before the planned peak.
    const double zuviel = dHoch_ + dRunter_ - laenge_;
    dHoch_ = std::max(0.0, dHoch_ - zuviel / 2.0);
    dRunter_ = laenge_ - dHoch_;
  }
  tHoch_ = rampenZeit(v0_, a_, dHoch_);
  tReise_ = vc_ > 0.0 ? std::max(0.0, laenge_ - dHoch_ - dRunter_) / vc_ : 0.0;
  // The segment starts where the one before ended, which may be a little
  // after that one's last step (its axes stand half a step short of its
  // end until they pass the middle).
  beginn_ += dauer_;
  const double dauer = std::min(zeitBis(laenge_) * static_cast<double>(frequenz_), kLaengsterAbstand);
  dauer_ = std::llround(dauer);
  for (size_t i = 0; i < 3; ++i)
    if (d_[i] != 0) vorausrechnen(i);
}

void TSchrittGenerator::vorausrechnen(size_t i) {
  // Step j (from 1) when the axis crosses j - 0.5 steps from its start.
  const double mitte = static_cast<double>(j_[i]) + 0.5;
  const double weg = bis_[i] - von_[i];
  const double anteil = weg > 1e-12 ? std::clamp((mitte - von_[i]) / weg, 0.0, 1.0) : 1.0;
  // Capped far beyond any real move (a feed of a hair above 0), so that the
  // tick count stays an integer.
  const double ticks = std::min(zeitBis(anteil * laenge_) * static_cast<double>(frequenz_), kLaengsterAbstand);
  naechstTick_[i] = std::llround(ticks);
}

double TSchrittGenerator::zeitBis(double s) const {
  if (s <= dHoch_) return rampenZeit(v0_, a_, s);
  const double reiseEnde = laenge_ - dRunter_;
  if (s <= reiseEnde) return tHoch_ + (s - dHoch_) / vc_;
  // Decelerating: the time from the start of the down ramp to s, in the
  // form that stays exact for small a * r.
  const double r = std::min(s - reiseEnde, dRunter_);
  const double rest = std::max(0.0, vc_ * vc_ - 2.0 * a_ * r);
  return tHoch_ + tReise_ + 2.0 * r / (vc_ + std::sqrt(rest));
}

TSchrittZeit TSchrittGenerator::naechster() {
  TSchrittZeit z;
  int64_t erster = std::numeric_limits<int64_t>::max();
  for (size_t i = 0; i < 3; ++i)
    if (j_[i] < d_[i]) erster = std::min(erster, naechstTick_[i]);
  int64_t t = std::max(beginn_ + erster, zuletzt_ + 1);
  // The axes due now, and those due within the bundle time whose rate
  // allows them to come that much early.
  uint8_t achsen = 0;
  for (size_t i = 0; i < 3; ++i) {
    if (j_[i] >= d_[i]) continue;
    if (naechstTick_[i] == erster ||
        (naechstTick_[i] - erster <= buendel_ && letzter_[i] + minAbstand_[i] <= t))
      achsen |= static_cast<uint8_t>(1u << i);
  }
  int64_t schieben = 0;
  for (size_t i = 0; i < 3; ++i)
    if (achsen & (1u << i)) schieben = std::max(schieben, letzter_[i] + minAbstand_[i] - t);
  // A pushed cycle moves the rest of the segment with it: a delay stays a
  // delay, the steps after it never crowd to make it up.
  beginn_ += schieben;
  t += schieben;
  for (size_t i = 0; i < 3; ++i) {
    if (!(achsen & (1u << i))) continue;
    letzter_[i] = t;
    ++j_[i];
    --rest_;
    if (j_[i] < d_[i]) vorausrechnen(i);
  }
  z.abstand = t - zuletzt_;
  zuletzt_ = t;
  z.achsen = achsen;
  z.vorwaerts = vorwaerts_;
  z.richtungNeu = richtungNeu_;
  richtungNeu_ = false;
  return z;
}

std::vector<TSchrittZeit> bahnSchrittZeiten(const TBahnGrenzen& g, int64_t frequenz,
                                            const std::vector<TGeplantesSegment>& plan, int64_t buendel) {
  std::vector<TSchrittZeit> z;
  TSchrittGenerator gen(g, frequenz);
  gen.setzeBuendel(buendel);
  for (const TGeplantesSegment& s : plan) {
    gen.beginnen(s);
    while (!gen.fertig()) z.push_back(gen.naechster());
  }
  return z;
}
