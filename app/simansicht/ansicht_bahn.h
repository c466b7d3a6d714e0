#pragma once
// The path the simulated machine has travelled, as the view sees it: the
// axes' positions (in steps) taken as the view polls them, kept as a
// polyline of bounded length, and the colour that shows a point's Z.
//
// Points on one straight line merge: while a new position stays within
// kBahnToleranz steps of the line the current stretch started on, it
// replaces the stretch's end instead of adding a point, so a long straight
// move costs two points however often it was polled. When the path holds
// more than its capacity, every second point of its older half goes: the
// start of a long job grows coarser, the part being made stays sharp, and
// memory stays flat.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

struct TBahnPunkt {
  int64_t x = 0, y = 0, z = 0;
  bool operator==(const TBahnPunkt&) const = default;
};

// Positions beyond this (in steps, either sign) are no machine's: the
// record is not trusted, and such a reading is dropped.
inline constexpr int64_t kBahnHoechstwert = int64_t{1} << 40;
inline constexpr double kBahnToleranz = 1.0;  // steps
inline constexpr size_t kBahnPunkte = 20000;

class TGefahreneBahn {
 public:
  // hoechstens: points kept (at least 4).
  explicit TGefahreneBahn(size_t hoechstens = kBahnPunkte);

  // A position as polled. False when it was dropped as out of range.
  bool aufnehmen(const std::array<int64_t, 3>& position);
  void leeren();

  const std::vector<TBahnPunkt>& punkte() const { return punkte_; }
  bool leer() const { return punkte_.empty(); }
  // The least and greatest of every axis over all positions taken since
  // the path was last emptied (thinned points included). Only when !leer().
  const TBahnPunkt& kleinste() const { return min_; }
  const TBahnPunkt& groesste() const { return max_; }
  // Counts the changes, so that a picture redraws only when it must.
  uint64_t stand() const { return stand_; }
  // Counts the changes to points before the last (thinning, emptying): a
  // picture that drew the path up to its last point can draw on from
  // there while this stays the same.
  uint64_t umbau() const { return umbau_; }

 private:
  bool verlaengert(const TBahnPunkt& p) const;
  void ausduennen();

  size_t hoechstens_;
  std::vector<TBahnPunkt> punkte_;
  // The direction the last stretch started in (from the point before it);
  // zero when the last point begins a new stretch.
  std::array<double, 3> richtung_{};
  TBahnPunkt min_, max_;
  uint64_t stand_ = 0;
  uint64_t umbau_ = 0;
};

struct TRgb {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const TRgb&) const = default;
};

// Where z lies between zMin and zMax, from 0 to 1 (0.5 when they are equal,
// clamped outside).
double zAnteil(int64_t z, int64_t zMin, int64_t zMax);
// The colour ramp for Z: dark blue at the lowest (deepest), through teal
// and green to yellow at the highest. anteil outside 0..1 (or NaN) is
// clamped.
TRgb zFarbe(double anteil);
