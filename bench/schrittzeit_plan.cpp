/*
 * Replays the step loop's ramp schedule on paper, one period per cycle, and touches no port.
 */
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
  // The step loop's own schedule, cycle by cycle.
  TlptTaktPlan takt(rampe, w.n);
  for (uint32_t rest = w.n; rest > 0;) {
    plan.push_back(takt.periodeTicks(frequenz));
    // rest is lowered first, so weiter gets the cycles still to come: 2, 1, 0 for three.
    --rest;
    takt.weiter(rest);
  }
  return plan;
}
