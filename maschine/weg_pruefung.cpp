/*
 * Compares a move's target with the checked axes' travel in machine steps, and words the first
 * violation found as a one-line message in mm.
 */
#include "weg_pruefung.h"

#include <cstdio>

std::optional<TWegVerstoss> wegPruefen(const TProfil& p, const TAchsWerte& ziel,
                                             const std::array<bool, 3>& pruefen) {
  for (size_t i = 0; i < 3; ++i) {
    if (!pruefen[i]) continue;
    const TAchsProfil& a = p.achsen[i];
    const TWegSchritte w = wegSchritte(a);
    // A target exactly on the limit passes. With w.max 30000 and a target of 30100, the 100 steps
    // beyond it are converted into ueberMm.
    if (ziel[i] > w.max) return TWegVerstoss{i, true, a.wegMaxMm, schritteZuMm(a, ziel[i] - w.max)};
    if (ziel[i] < w.min) return TWegVerstoss{i, false, a.wegMinMm, schritteZuMm(a, w.min - ziel[i])};
  }
  return std::nullopt;
}

std::string wegVerstossText(const TProfil& p, const TAchsWerte& ziel, const TWegVerstoss& v) {
  char t[200];
  std::snprintf(t, sizeof t, "soft limit: %c target %g mm is %g mm %s %s %g mm",
                static_cast<char>('X' + static_cast<int>(v.achse)), schritteZuMm(p.achsen[v.achse], ziel[v.achse]),
                v.ueberMm, v.oben ? "above" : "below", v.oben ? "travel_max_mm" : "travel_min_mm", v.grenzeMm);
  return t;
}
