#pragma once
// From a path feed in mm/min to the three numbers of one vector move: its
// start rate, its working rate (both steps/s of the leading axis) and its
// ramp length in milliseconds as the vector move takes it.
//
// - Duration: the move takes as long as the path at the feed needs, or
//   longer when an axis would otherwise pass its max_rate_mm_min.
// - Working rate: the leading axis's steps over that duration (rounded
//   down, at least 1).
// - Start rate: the same for the start rates: as fast as no moving axis
//   starts above its start_rate_mm_min; never above the working rate.
// - Ramp: the vector move raises the rate by equal amounts per step, so the
//   acceleration is highest at the top of the ramp (rate change per step x
//   rate). The ramp is made long enough that it stays within every moving
//   axis's acceleration_mm_s2 there, and so everywhere. A ramp that would
//   need more than the move's 60 s maximum lowers the working rate instead.
//
// docs/profile.md shows a worked example.

#include <cstdint>
#include <optional>
#include <string>

#include "umrechnung.h"

struct TFahrtRaten {
  int32_t startFreq = 0;     // steps/s of the leading axis
  int32_t arbeitsFreq = 0;   // steps/s of the leading axis
  int32_t rampenLaenge = 0;  // ms, as the vector move takes it
  double vorschubMmMin = 0;  // the path feed the working rate gives
};

// delta: the move in machine steps per axis. vorschubMmMin <= 0 asks for the
// fastest the profile allows. nullopt when there is nothing to move.
std::optional<TFahrtRaten> fahrtRaten(const TProfil& p, const TAchsWerte& delta, double vorschubMmMin);
