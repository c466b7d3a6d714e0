#include "vorschub.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "lpt_rampe.h"

namespace {

// The ramp length in ms that makes the vector move's ramp at least r steps
// long (the inverse of its own formula, rounded up).
double rampeMs(double r, double f0, double f1) {
  if (f1 <= f0) return 0;
  return std::ceil(r * 0.5 * (1.0 / f0 - 1.0 / f1) * 1000.0 + 1e-9);
}

}  // namespace

std::optional<TFahrtRaten> fahrtRaten(const TProfil& p, const TAchsWerte& delta, double vorschubMmMin) {
  double mm[3], wegQuadrat = 0;
  int64_t n = 0;
  for (size_t i = 0; i < 3; ++i) {
    mm[i] = std::fabs(schritteZuMm(p.achsen[i], delta[i]));
    wegQuadrat += mm[i] * mm[i];
    n = std::max<int64_t>(n, std::llabs(delta[i]));
  }
  if (n == 0) return std::nullopt;
  const double weg = std::sqrt(wegQuadrat);
  const auto N = static_cast<double>(n);

  // Seconds the move takes at full rate and at the start rate.
  double dauer = vorschubMmMin > 0 ? weg / (vorschubMmMin / 60.0) : 0;
  double dauerStart = 0;
  double beschleunigung = std::numeric_limits<double>::infinity();  // leading-axis steps/s^2
  for (size_t i = 0; i < 3; ++i) {
    if (delta[i] == 0) continue;
    const TAchsProfil& a = p.achsen[i];
    dauer = std::max(dauer, mm[i] / (a.maxRateMmMin / 60.0));
    dauerStart = std::max(dauerStart, mm[i] / (a.startRateMmMin / 60.0));
    beschleunigung = std::min(beschleunigung, mmInSchritten(a, a.beschleunigungMmS2) * N /
                                                  static_cast<double>(std::llabs(delta[i])));
  }
  double f1 = std::clamp(std::floor(N / dauer), 1.0, static_cast<double>(kMaxFreq));
  const double f0 = std::clamp(std::floor(N / dauerStart), 1.0, f1);

  // Steps of ramp so that (f1 - f0) / r * f1 <= acceleration.
  double ms = rampeMs(std::ceil((f1 - f0) * f1 / beschleunigung), f0, f1);
  while (ms > kMaxRampeMs && f1 > f0) {
    f1 = std::max(f0, std::floor(f1 * 0.95));
    ms = rampeMs(std::ceil((f1 - f0) * f1 / beschleunigung), f0, f1);
  }
  TFahrtRaten r;
  r.startFreq = static_cast<int32_t>(f0);
  r.arbeitsFreq = static_cast<int32_t>(f1);
  r.rampenLaenge = static_cast<int32_t>(std::min<double>(ms, kMaxRampeMs));
  r.vorschubMmMin = weg / (N / f1) * 60.0;
  return r;
}
