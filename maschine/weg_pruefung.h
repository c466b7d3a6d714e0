#pragma once
// The travel (Weg) of each axis, the soft limits: a move whose target
// leaves an axis's travel is refused before its first step. Only axes whose
// position can be trusted (homed) are checked; the caller says which.

#include <array>
#include <cstddef>
#include <optional>
#include <string>

#include "umrechnung.h"

struct TWegVerstoss {
  size_t achse;     // 0 X, 1 Y, 2 Z
  bool oben;        // past travel_max_mm (else below travel_min_mm)
  double grenzeMm;  // the limit passed
  double ueberMm;   // by how much the target passes it
};

// The first axis (X, Y, Z) whose target leaves its travel, among those with
// pruefen set.
std::optional<TWegVerstoss> wegPruefen(const TProfil& p, const TAchsWerte& ziel,
                                             const std::array<bool, 3>& pruefen);

// "soft limit: X target 301 mm is 1 mm past travel_max_mm 300 mm"
std::string wegVerstossText(const TProfil& p, const TAchsWerte& ziel, const TWegVerstoss& v);
