#include "schrittzeit_plan.h"

#include <cstdint>

#include "lpt_rampe.h"

std::vector<int32_t> schrittzeitPlan(int32_t x, int32_t y, int32_t z, int32_t startFreq,
                                     int32_t arbeitsFreq, int32_t rampenLaenge, int64_t frequenz) {
  const TlptAchsenWahl w = lptAchsenWaehlen(x, y, z);
  std::vector<int32_t> plan;
  if (w.n == 0) return plan;
  const TlptRampe rampe = lptRampeBerechnen(startFreq, arbeitsFreq, rampenLaenge, w.n);
  plan.reserve(w.n);
  // The step loop's own rules: a period of frequenz / f ticks, truncated and
  // saturated; the rate changes after each cycle, rising over the first r
  // cycles and falling over the last r + 1 (counted with the remaining steps
  // after the decrement). The tests hold this against the loop itself.
  double f = rampe.startFreq;
  for (uint32_t rest = w.n; rest > 0;) {
    const double p = static_cast<double>(frequenz) / f;
    plan.push_back(p < 2147483647.0 ? static_cast<int32_t>(p) : INT32_MAX);
    --rest;
    if (w.n - rampe.r <= rest)
      f += rampe.steilheit;
    else if (rest <= rampe.r)
      f -= rampe.steilheit;
  }
  return plan;
}
