/*
 * Tests single numbers for range, and builds on these to accept or refuse a whole sample or state:
 * one bad field refuses it all.
 */
#include "ansicht_pruefung.h"

#include <algorithm>

namespace {

bool zeit(int64_t t) { return t >= 0 && t <= kAnsichtGrenze; }
// Compared unsigned, so a count above INT64_MAX is refused here instead of turning negative in a
// cast.
bool zahl(uint64_t n) { return n <= static_cast<uint64_t>(kAnsichtGrenze); }
bool lage(int64_t p) { return p >= -kAnsichtGrenze && p <= kAnsichtGrenze; }

}  // namespace

int64_t ansichtTickProSekunde(const sim::TSimAbbild& a) {
  return std::clamp<int64_t>(a.tickProSekunde.load(), 1, 1'000'000'000'000);
}

bool ansichtProbeGueltig(const sim::TSimProbe& p) {
  return sim::index(p.achse) < 3 && zeit(p.zeit) && zahl(p.schritte);
}

bool ansichtZustandGueltig(const sim::TSimZustand& z) {
  for (size_t i = 0; i < 3; ++i) {
    if (!lage(z.position[i]) || !zahl(z.schritte[i]) || !zeit(z.letzterSchritt[i]) || !zeit(z.intervall[i]) ||
        !zahl(z.verloren[i]))
      return false;
  }
  return true;
}

int64_t ansichtBegrenzt(int64_t wert) { return std::clamp(wert, -kAnsichtGrenze, kAnsichtGrenze); }
