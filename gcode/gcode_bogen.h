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

// The end point of an arc must lie on its circle within this much.
inline constexpr double kBogenTolMm = 0.002;
inline constexpr double kBogenTolRelativ = 0.001;

// Centre form: the centre is given. Empty on success, otherwise why not.
std::string gcodeBogenMitte(TGcodeBogen& b, bool imUhrzeigersinn);
// Radius form (R): negative R takes the arc of more than half a turn.
std::string gcodeBogenRadius(TGcodeBogen& b, bool imUhrzeigersinn, double radius);

// Chords so that none is further than `tolMm` from the arc.
long gcodeBogenSehnen(const TGcodeBogen& b, double tolMm);
// End of chord k of n (k == n: exactly the arc's end).
std::array<double, 3> gcodeBogenPunkt(const TGcodeBogen& b, long k, long n);
