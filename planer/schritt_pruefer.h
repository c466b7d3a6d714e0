#pragma once
// A check of recorded steps against the machine's limits: per axis the
// least time between two of its steps, and the largest change of its
// (signed) rate from one step interval to the next, and its largest
// acceleration over a window. And a check of a plan itself: the largest
// acceleration of each axis along the unrounded path, driven with the
// plan's own timing.

#include <array>
#include <cstdint>
#include <vector>

#include "schritt_zeiten.h"

struct TSchrittEreignis {
  int64_t zeit = 0;       // counter ticks
  uint8_t achsen = 0;     // kBahnX | kBahnY | kBahnZ
  uint8_t vorwaerts = 0;  // direction of each stepping axis
};

struct TAchsBefund {
  uint64_t schritte = 0;
  int64_t minAbstand = 0;     // ticks; 0 with fewer than two steps
  double maxRatenSprung = 0;  // steps/s^2: |rate change| over the time between the intervals' midpoints
};

std::array<TAchsBefund, 3> schritteBefunden(const std::vector<TSchrittEreignis>& e, int64_t frequenz);

// The largest acceleration of each axis (steps/s^2) in recorded steps, read
// as a trace is: the position between two steps of an axis linear in time
// (step k at k - 0.5 from where it started), sampled every rasterS, and the
// second difference over fensterS on either side of each sample, as
// planBeschleunigung reads a plan. An axis that makes no step for ruheS, or
// turns, has been at rest: where it stood between two steps is unknown
// (within a step), so each stretch of motion is read on its own, from its
// first step plus fensterS to its last minus fensterS, as a whole trace is.
// Whether it came to rest there is for the caller to check.
std::array<double, 3> schrittBeschleunigung(const std::vector<TSchrittEreignis>& e, int64_t frequenz,
                                            double fensterS = 0.01, double rasterS = 0.001,
                                            double ruheS = 0.05);

// The cycles of a generator as absolute events, starting at time beginn.
std::vector<TSchrittEreignis> schrittEreignisse(const std::vector<TSchrittZeit>& z, int64_t beginn = 0);

// The largest acceleration of each axis (mm/s^2) along the plan: the path
// (unrounded, each segment as bahnSegmentMm gives it) sampled every
// rasterS seconds, and the second difference of each axis's position over
// fensterS on either side of every sample, (x(t+T) - 2 x(t) + x(t-T)) / T^2:
// the acceleration averaged over a window of 2 T. A plan within the limits
// stays within them here too, bar the jumps at corners.
std::array<double, 3> planBeschleunigung(const TBahnGrenzen& g, const std::vector<TGeplantesSegment>& plan,
                                         double fensterS = 0.01, double rasterS = 0.001);

// The largest acceleration of each axis (mm/s^2) over windows of recorded
// steps (a real run's, a trace's), read as planBeschleunigung reads a plan:
// an axis is where its unrounded path passes the middle between two steps
// when it steps (the step times are worked out so), on a straight line in
// between; it reaches its rest position one interval after its last step
// into it, and leaves it one interval before its first (the half step of a
// uniform ramp). A gap longer than ruheS is a rest.
std::array<double, 3> schrittBeschleunigung(const TBahnGrenzen& g, const std::vector<TSchrittEreignis>& e,
                                            int64_t frequenz, double fensterS = 0.01, double rasterS = 0.001,
                                            double ruheS = 0.05);
