#pragma once
// Arc geometry of G2/G3: the centre, the angle swept, the chords. Plain
// maths over machine mm; what a fault means for the program is the
// interpreter's to say.

#include <array>
#include <cstddef>
#include <string>

// Axes of a plane: `a` and `b` span it (counterclockwise from a to b seen
// from the positive `n`), `n` is its normal. G17: X Y Z, G18: Z X Y, G19: Y Z X.
struct TGcodeEbene {
  std::size_t a, b, n;
};

struct TGcodeBogen {
  TGcodeEbene ebene;
  std::array<double, 3> start, ende;
  double mitteA = 0, mitteB = 0;
  double r1 = 0, r2 = 0;   // radius at the start and at the end (a spiral when they differ)
  double winkel0 = 0;      // angle of the start around the centre
  double sweep = 0;        // signed: positive counterclockwise
};

// How far an arc's given points may miss its circle: LinuxCNC's rules, in
// the program's unit (so an inch program gets the inch figures).
// - Centre form: the radius at the end may differ from the one at the start
//   by `endeMm`, or by more if that is within `relativ` of the radius, but
//   never by more than 100 x `endeMm` (0.02 mm x sqrt 2 in mm, 0.002 inch x
//   sqrt 2 in inch: an end point and centre rounded to 0.01 mm or 0.001 inch
//   pass).
// - Radius form: R may fall short of half the chord by `radiusMm`
//   (0.00005 inch, also in mm); that is also the smallest radius.
struct TGcodeBogenToleranz {
  double endeMm, relativ, radiusMm;
};
TGcodeBogenToleranz gcodeBogenToleranz(double mmProEinheit);

// Centre form: the centre is given. Empty on success, otherwise why not.
std::string gcodeBogenMitte(TGcodeBogen& b, bool imUhrzeigersinn, const TGcodeBogenToleranz& tol);
// Radius form (R): negative R takes the arc of more than half a turn.
std::string gcodeBogenRadius(TGcodeBogen& b, bool imUhrzeigersinn, double radius, const TGcodeBogenToleranz& tol);

// Chords so that none is further than `tolMm` from the arc.
long gcodeBogenSehnen(const TGcodeBogen& b, double tolMm);
// End of chord k of n (k == n: exactly the arc's end).
std::array<double, 3> gcodeBogenPunkt(const TGcodeBogen& b, long k, long n);
