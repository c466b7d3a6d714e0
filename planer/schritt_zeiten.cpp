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
    letzter_[i] = kNieGeschritten;
  }
}

void TSchrittGenerator::beginnen(const TGeplantesSegment& s) {
  const int32_t d[3] = {s.segment.dx, s.segment.dy, s.segment.dz};
  n_ = 0;
  achsenMaske_ = 0;
  vorwaerts_ = leitungen_;
  for (size_t i = 0; i < 3; ++i) {
    d_[i] = d[i] < 0 ? 0u - static_cast<uint32_t>(d[i]) : static_cast<uint32_t>(d[i]);
    n_ = std::max(n_, d_[i]);
    const uint8_t bit = static_cast<uint8_t>(1u << i);
    if (d_[i] == 0) continue;
    achsenMaske_ |= bit;
    if (d[i] > 0)
      vorwaerts_ |= bit;
    else
      vorwaerts_ &= static_cast<uint8_t>(~bit);
  }
  // Starting the accumulators at n / 2 spreads each minor axis's steps
  // evenly and gives exactly d of them over n cycles.
  for (size_t i = 0; i < 3; ++i) acc_[i] = n_ / 2;
  k_ = 0;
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
  beginn_ = zuletzt_;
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
  ++k_;
  uint8_t achsen = 0;
  for (size_t i = 0; i < 3; ++i) {
    if (d_[i] == 0) continue;
    acc_[i] += d_[i];
    if (acc_[i] >= n_) {
      acc_[i] -= n_;
      achsen |= static_cast<uint8_t>(1u << i);
    }
  }
  const double s = laenge_ * static_cast<double>(k_) / static_cast<double>(n_);
  // Capped far beyond any real move (a feed of a hair above 0), so that the
  // tick count stays an integer.
  const double ticks = std::min(zeitBis(s) * static_cast<double>(frequenz_), kLaengsterAbstand);
  int64_t t = beginn_ + std::llround(ticks);
  t = std::max(t, zuletzt_ + 1);
  int64_t schieben = 0;
  for (size_t i = 0; i < 3; ++i)
    if (achsen & (1u << i)) schieben = std::max(schieben, letzter_[i] + minAbstand_[i] - t);
  // A pushed cycle moves the rest of the segment with it: a delay stays a
  // delay, the steps after it never crowd to make it up.
  beginn_ += schieben;
  t += schieben;
  for (size_t i = 0; i < 3; ++i)
    if (achsen & (1u << i)) letzter_[i] = t;
  z.abstand = t - zuletzt_;
  zuletzt_ = t;
  z.achsen = achsen;
  z.vorwaerts = vorwaerts_;
  z.richtungNeu = richtungNeu_;
  richtungNeu_ = false;
  return z;
}

std::vector<TSchrittZeit> bahnSchrittZeiten(const TBahnGrenzen& g, int64_t frequenz,
                                            const std::vector<TGeplantesSegment>& plan) {
  std::vector<TSchrittZeit> z;
  TSchrittGenerator gen(g, frequenz);
  for (const TGeplantesSegment& s : plan) {
    gen.beginnen(s);
    while (!gen.fertig()) z.push_back(gen.naechster());
  }
  return z;
}
