#include "gcode_bogen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace {

constexpr double kPi = std::numbers::pi;
// Below this a radius or a distance is nothing.
constexpr double kWinzig = 1e-9;

std::string mm(double v) {
  char t[32];
  std::snprintf(t, sizeof t, "%.4f", v);
  return t;
}

void winkel(TGcodeBogen& b, bool cw) {
  const auto& e = b.ebene;
  b.winkel0 = std::atan2(b.start[e.b] - b.mitteB, b.start[e.a] - b.mitteA);
  const double w1 = std::atan2(b.ende[e.b] - b.mitteB, b.ende[e.a] - b.mitteA);
  const bool voll = std::fabs(b.ende[e.a] - b.start[e.a]) < kWinzig &&
                    std::fabs(b.ende[e.b] - b.start[e.b]) < kWinzig;
  if (voll) {
    b.sweep = cw ? -2 * kPi : 2 * kPi;
    return;
  }
  double s = w1 - b.winkel0;
  if (cw) {
    while (s >= 0) s -= 2 * kPi;
    while (s < -2 * kPi) s += 2 * kPi;
  } else {
    while (s <= 0) s += 2 * kPi;
    while (s > 2 * kPi) s -= 2 * kPi;
  }
  b.sweep = s;
}

}  // namespace

TGcodeBogenToleranz gcodeBogenToleranz(double mmProEinheit) {
  constexpr double kZoll = 25.4;
  const bool zoll = mmProEinheit == kZoll;
  return {zoll ? 0.002 * std::numbers::sqrt2 * kZoll : 0.02 * std::numbers::sqrt2, 0.001, 0.00005 * kZoll};
}

std::string gcodeBogenMitte(TGcodeBogen& b, bool cw, const TGcodeBogenToleranz& tol) {
  const auto& e = b.ebene;
  b.r1 = std::hypot(b.start[e.a] - b.mitteA, b.start[e.b] - b.mitteB);
  b.r2 = std::hypot(b.ende[e.a] - b.mitteA, b.ende[e.b] - b.mitteB);
  if (b.r1 < tol.radiusMm || b.r2 < tol.radiusMm) return "arc of radius zero";
  const double abw = std::fabs(b.r1 - b.r2);
  const double rel = abw / std::max(b.r1, b.r2);
  if (abw > 100 * tol.endeMm || (abw > tol.endeMm && rel > tol.relativ))
    return "end of the arc is not on its circle: radius " + mm(b.r1) + " mm at the start, " + mm(b.r2) +
           " mm at the end";
  winkel(b, cw);
  return {};
}

std::string gcodeBogenRadius(TGcodeBogen& b, bool cw, double radius, const TGcodeBogenToleranz& tol) {
  const auto& e = b.ebene;
  const double da = b.ende[e.a] - b.start[e.a], db = b.ende[e.b] - b.start[e.b];
  if (std::fabs(da) < kWinzig && std::fabs(db) < kWinzig)
    return "arc in radius form (R) ends where it starts: give a full circle with I, J, K";
  const double r = std::fabs(radius);
  if (r < kWinzig) return "arc of radius zero";
  double halb = std::hypot(da, db) / 2;
  if (halb - r > tol.radiusMm) return "radius R" + mm(r) + " mm is too small to reach the end of the arc";
  if (halb > r) halb = r;  // a half circle, within the tolerance
  const double mitteA = (b.start[e.a] + b.ende[e.a]) / 2, mitteB = (b.start[e.b] + b.ende[e.b]) / 2;
  // The centre lies on the perpendicular bisector: to the right of the chord
  // for a short clockwise arc, to the left for a short counterclockwise one.
  const bool rechts = cw == (radius > 0);
  const double theta = std::atan2(db, da) + (rechts ? -kPi / 2 : kPi / 2);
  const double abstand = std::sqrt(std::max(0.0, r * r - halb * halb));
  b.mitteA = mitteA + abstand * std::cos(theta);
  b.mitteB = mitteB + abstand * std::sin(theta);
  // The arc runs through its start and end around that centre: R short of
  // half the chord (within the tolerance) makes a half circle of their radius.
  b.r1 = std::hypot(b.start[e.a] - b.mitteA, b.start[e.b] - b.mitteB);
  b.r2 = std::hypot(b.ende[e.a] - b.mitteA, b.ende[e.b] - b.mitteB);
  winkel(b, cw);
  return {};
}

long gcodeBogenSehnen(const TGcodeBogen& b, double tolMm) {
  const double r = std::max(b.r1, b.r2);
  // A chord of angle w lies at most r (1 - cos(w/2)) = 2 r sin^2(w/4) from
  // its arc; the sine form keeps w above 0 for radii far beyond the tolerance.
  const double w = tolMm >= r ? kPi / 2 : std::min(kPi / 2, 4 * std::asin(std::sqrt(tolMm / (2 * r))));
  const double n = std::ceil(std::fabs(b.sweep) / w - 1e-9);
  // Beyond any travel: such an arc leaves the soft limits after a few chords.
  constexpr double kMax = 1e12;
  if (!(n < kMax)) return static_cast<long>(kMax);
  return std::max(1L, static_cast<long>(n));
}

std::array<double, 3> gcodeBogenPunkt(const TGcodeBogen& b, long k, long n) {
  if (k >= n) return b.ende;
  const auto& e = b.ebene;
  const double t = static_cast<double>(k) / static_cast<double>(n);
  const double w = b.winkel0 + b.sweep * t;
  const double r = b.r1 + (b.r2 - b.r1) * t;
  std::array<double, 3> p{};
  p[e.a] = b.mitteA + r * std::cos(w);
  p[e.b] = b.mitteB + r * std::sin(w);
  p[e.n] = b.start[e.n] + (b.ende[e.n] - b.start[e.n]) * t;
  return p;
}
