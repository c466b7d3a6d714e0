#pragma once
// Millimetres and steps. A machine position is kept in whole steps of the
// machine coordinate (positive = towards travel_max_mm); millimetres are
// only ever turned into an absolute step target, never into an increment,
// so that rounding cannot add up over many moves.
//
// Motor steps are what the vector move is given: the machine's steps with
// the sign flipped on an axis whose direction is inverted.

#include <array>
#include <cstdint>

#include "profil.h"

using TAchsWerte = std::array<int64_t, 3>;  // X, Y, Z

// The step nearest to mm (halves away from zero): the one rounding rule
// (schritteGerundet, planer/mm_schritte.h).
int64_t mmZuSchritte(const TAchsProfil& a, double mm);
double schritteZuMm(const TAchsProfil& a, int64_t schritte);
// A length (or a rate per mm, an acceleration) in steps, unrounded: spans,
// step rates and step accelerations.
double mmInSchritten(const TAchsProfil& a, double mm);
// Machine steps into motor steps and back (the same sign flip both ways).
int64_t motorSchritte(const TAchsProfil& a, int64_t maschinenSchritte);

// The travel in machine steps, each end rounded as a target would be: a
// target of exactly travel_max_mm lands on the upper end, not one past it.
struct TWegSchritte {
  int64_t min, max;
};
TWegSchritte wegSchritte(const TAchsProfil& a);
