/*
 * Checks the planner's limits and segments value by value: the first unusable one ends the check
 * with its message, and an empty string means all passed.
 */
#include "bahn_grenzen.h"

#include <cmath>

namespace {

// Infinity would pass v > 0 alone, so finiteness is tested too.
bool positiv(double v) { return std::isfinite(v) && v > 0.0; }

}  // namespace

std::string bahnGrenzenFehler(const TBahnGrenzen& g) {
  static const char* kName[3] = {"X", "Y", "Z"};
  for (int i = 0; i < 3; ++i) {
    const TAchsGrenze& a = g.achse[static_cast<size_t>(i)];
    const std::string achse = kName[i];
    if (!positiv(a.schritteProMm)) return achse + ": steps per mm must be positive";
    if (!positiv(a.maxRateMmMin)) return achse + ": maximum rate must be positive";
    if (!positiv(a.beschleunigungMmS2)) return achse + ": acceleration must be positive";
    // Rate per second times steps per mm: 3000 mm/min at 100 steps/mm gives 5000 steps/s. Exactly
    // the ceiling still passes.
    if (a.maxRateMmMin / 60.0 * a.schritteProMm > kBahnMaxSchrittrate)
      return achse + ": maximum rate is above 64000 steps/s";
  }
  if (!std::isfinite(g.abweichungMm) || g.abweichungMm < 0.0)
    return "corner deviation must be 0 or positive";
  return {};
}

std::string bahnSegmentFehler(const TBahnSegment& s) {
  if (!s.eilgang && !positiv(s.vorschubMmMin)) return "feed must be positive";
  if (!std::isfinite(s.toleranzMm) || s.toleranzMm < 0.0) return "tolerance must be 0 or positive";
  for (double mm : s.genauMm)
    if (!std::isfinite(mm)) return "unrounded length must be finite";
  return {};
}
