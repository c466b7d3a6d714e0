#pragma once
// The geometry of one move, worked out before its first step: which axis
// leads, how the rates are clamped, how long the ramp is. Kept apart from
// the step loop so that it can be checked without running a move.

#include <cmath>
#include <cstdint>

#include "bahn_grenzen.h"

enum class TlptAchse : uint8_t { X, Y, Z };

struct TlptAchsenWahl {
  TlptAchse haupt, neben1, neben2;
  uint32_t n;   // steps of the leading axis
  uint32_t d1;  // steps of minor axis 1
  uint32_t d2;  // steps of minor axis 2
};

// |count| as unsigned: |INT32_MIN| is 2^31 and fits.
constexpr uint32_t lptBetrag(int32_t schritte) {
  return schritte < 0 ? 0u - static_cast<uint32_t>(schritte) : static_cast<uint32_t>(schritte);
}

// The leading axis has the most steps; ties go to X before Y before Z.
TlptAchsenWahl lptAchsenWaehlen(int32_t x, int32_t y, int32_t z);

// Error accumulator of a minor axis: over n steps of the leading axis it
// steps d times, evenly spread. It starts at d, so the first step comes in
// the first cycle k with (k + 1) * d >= n. 64 bits: with n = d = 2^31 a
// 32-bit sum would wrap to 0 and lose the step.
struct TlptNebenachse {
  uint64_t acc;
  uint32_t d;
  uint32_t n;
  explicit TlptNebenachse(uint32_t schritte, uint32_t haupt) : acc(schritte), d(schritte), n(haupt) {}
  // One cycle of the leading axis; true when this axis steps in it.
  bool takt() {
    acc += d;
    if (acc < n) return false;
    acc -= n;
    return true;
  }
};

struct TlptRampe {
  int32_t startFreq;    // after clamping to 1 .. 64000
  int32_t arbeitsFreq;  // after clamping, never below startFreq
  uint32_t r;           // ramp length in steps, at most n / 2
  double steilheit;     // rate change per step
};

// The step rate ceiling: the one the path planner holds every axis to.
inline constexpr int32_t kMaxFreq = static_cast<int32_t>(kBahnMaxSchrittrate);
inline constexpr int32_t kMaxRampeMs = 60000;

// Clamps the rates and the ramp length (in that order), then works out the
// ramp in steps for a move whose leading axis makes n steps.
TlptRampe lptRampeBerechnen(int32_t startFreq, int32_t arbeitsFreq, int32_t rampenLaenge, uint32_t n);

// The schedule of one move, cycle by cycle: the rate of the current cycle
// and its period in counter ticks. The step loop and the benchmark's plan
// both walk a move with it, so that the plan is the loop's own rule.
class TlptTaktPlan {
 public:
  TlptTaktPlan(const TlptRampe& rampe, uint32_t n) : rampe_(rampe), n_(n), f_(rampe.startFreq) {}

  // The rate of the current cycle, in steps per second.
  double freq() const { return f_; }
  // frequenz / freq() as a tick count, truncated. Saturates instead of
  // overflowing, which only a counter faster than 2^31 ticks per
  // step-second could reach.
  int32_t periodeTicks(int64_t frequenz) const {
    const double p = static_cast<double>(frequenz) / f_;
    if (!(p < 2147483647.0)) return INT32_MAX;
    return static_cast<int32_t>(p);
  }
  // After a cycle, with rest steps of the leading axis still to come: the
  // change applies to the next cycle. The first r cycles speed up, the last
  // r + 1 slow down (the very last change comes after the last step).
  void weiter(uint32_t rest) {
    if (bremst_)
      f_ = f_ - rampe_.steilheit > rampe_.startFreq ? f_ - rampe_.steilheit : rampe_.startFreq;
    else if (n_ - rampe_.r <= rest)
      f_ += rampe_.steilheit;
    else if (rest <= rampe_.r)
      f_ -= rampe_.steilheit;
  }
  // A stop asked before the current cycle: from here on the rate falls by
  // the ramp's own step per cycle, as at the move's end, down to the start
  // rate. Returns the steps still to make, this cycle's included, until the
  // rate is back at the start rate (at most rest); none when it is there.
  uint32_t bremsen(uint32_t rest) {
    bremst_ = true;
    if (!(f_ > rampe_.startFreq) || !(rampe_.steilheit > 0)) return 0;
    const double k = std::ceil((f_ - rampe_.startFreq) / rampe_.steilheit);
    return k < static_cast<double>(rest) ? static_cast<uint32_t>(k) : rest;
  }

 private:
  TlptRampe rampe_;
  uint32_t n_;
  double f_;
  bool bremst_ = false;
};
