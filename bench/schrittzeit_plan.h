#pragma once
// The schedule a vector move intends: the period of every cycle in counter
// ticks, lptFrequenz / f for the rate f of that cycle. Worked out from the
// move's geometry (lptAchsenWaehlen, lptRampeBerechnen) and the ramp rule of
// the step loop, without running the move, so that a benchmark can hold
// each recorded clock edge against it.

#include <cstdint>
#include <vector>

// One entry per cycle, in order; empty for a move of no steps.
std::vector<int32_t> schrittzeitPlan(int32_t x, int32_t y, int32_t z, int32_t startFreq,
                                     int32_t arbeitsFreq, int32_t rampenLaenge, int64_t frequenz);
