#pragma once
// What the path planner is given: the machine's limits per axis, and the
// segments of a program in machine steps. Plain data; the planner and the
// step-time generator read it, the caller fills it (from a machine profile,
// a G-code program, a test).

#include <array>
#include <cstdint>
#include <string>

#include "bahn_modus.h"

struct TAchsGrenze {
  double schritteProMm = 100.0;
  double maxRateMmMin = 3000.0;        // the axis's highest rate
  double beschleunigungMmS2 = 200.0;   // its acceleration and deceleration
};

struct TBahnGrenzen {
  std::array<TAchsGrenze, 3> achse{};  // X, Y, Z
  // The corner deviation: how far a virtual arc through a corner may stay
  // from the corner point; it sets the speed at which a corner is passed.
  double abweichungMm = 0.01;
  // Blended corners (G64) are rounded: the planner replaces the corner by an
  // arc tangent to both segments, within the corner deviation (or the
  // segment's tolerance) of the corner point, driven within the
  // acceleration, so that the velocity turns smoothly instead of in one
  // jump. Off: the corner is passed at the corner speed with its direction
  // changing at once (the machine's path keeps the corner point).
  bool eckenRunden = false;
};

// The highest step rate an axis may be asked for: the same ceiling as the
// vector move's.
inline constexpr double kBahnMaxSchrittrate = 64000.0;

// Empty when the limits are usable; otherwise one message naming the value.
// Every value must be finite and positive (the deviation may be 0), and no
// axis may be asked for more than kBahnMaxSchrittrate steps per second.
std::string bahnGrenzenFehler(const TBahnGrenzen& g);

struct TBahnSegment {
  int32_t dx = 0, dy = 0, dz = 0;  // signed steps per axis
  // The segment per axis in mm before its ends were rounded to steps (in
  // the motor's sense, like the steps), when the caller knows it: the
  // planner takes its length and direction from these, so that a chord of
  // a few steps keeps its true direction and corners their true angles.
  // The steps stay what the axes make. All 0: worked out from the steps.
  std::array<double, 3> genauMm{};
  double vorschubMmMin = 0.0;      // feed along the path; ignored for a rapid
  bool eilgang = false;            // a rapid: as fast as the axes allow
  TBahnModus modus = TBahnModus::Ueberschleifen;
  // Blending tolerance for the corner at the end of this segment, in mm;
  // 0 takes the limits' corner deviation.
  double toleranzMm = 0.0;
  // The machine must be at rest after this segment (a pause, a tool change,
  // a dwell, an output that must switch at rest).
  bool haltDanach = false;
  uint32_t kennung = 0;  // the caller's tag (a line number), handed back
};

// Empty when the planner takes the segment: a feed must be finite and
// positive unless it is a rapid, a tolerance finite and not negative.
std::string bahnSegmentFehler(const TBahnSegment& s);
