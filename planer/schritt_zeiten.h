#pragma once
// Step times worked out ahead of the step loop: from a planned segment, one
// entry per cycle, saying how many counter ticks after the previous cycle
// it comes and which axes step in it.
//
// Each axis is timed on its own: it steps when its position along the
// segment's unrounded line crosses the middle between two of its steps, so
// at every moment it stands on its position rounded to a step. The
// position, and with it where between two steps an axis stands, carries
// from one segment into the next, so a minor axis keeps its even pace
// across the joints of a chain instead of starting afresh at each. Steps of
// different axes that fall closer together than the bundle time (the clock
// pulse) go out in one cycle, at the earlier one's time.
//
// The times follow the segment's trapezoid exactly, rounded to ticks. No
// axis steps sooner after its previous step than its maximum rate allows:
// a cycle that would is pushed back, and everything after it with it.

#include <cstdint>
#include <vector>

#include "bahn_grenzen.h"
#include "bahn_planer.h"

// Bits of TSchrittZeit::achsen and ::vorwaerts.
inline constexpr uint8_t kBahnX = 1, kBahnY = 2, kBahnZ = 4;

struct TSchrittZeit {
  int64_t abstand = 0;       // ticks after the previous step
  uint8_t achsen = 0;        // which axes step in this cycle
  uint8_t vorwaerts = 0;     // direction of every axis from this cycle on
  bool richtungNeu = false;  // a direction line changes before this cycle
};

class TSchrittGenerator {
 public:
  // frequenz: counter ticks per second (positive).
  TSchrittGenerator(const TBahnGrenzen& g, int64_t frequenz);

  // Steps of different axes less than this many ticks apart go out in one
  // cycle (0: only those in the same tick).
  void setzeBuendel(int64_t ticks) { buendel_ = ticks < 0 ? 0 : ticks; }

  // Starts the next segment. Only when fertig().
  void beginnen(const TGeplantesSegment& s);
  bool fertig() const { return rest_ == 0; }
  // The next cycle of the segment. Only when !fertig().
  TSchrittZeit naechster();

  // The least ticks between two steps of an axis at its maximum rate.
  int64_t minAbstand(size_t achse) const { return minAbstand_[achse]; }

 private:
  double zeitBis(double s) const;  // seconds from the segment start to path position s
  void vorausrechnen(size_t achse);  // the tick of the axis's next step in the segment

  int64_t frequenz_;
  int64_t buendel_ = 0;
  int64_t minAbstand_[3];
  double schritteProMm_[3];

  // The segment.
  double v0_ = 0, vc_ = 0, a_ = 0, laenge_ = 0;
  double dHoch_ = 0, dRunter_ = 0, tHoch_ = 0, tReise_ = 0;
  uint32_t d_[3] = {0, 0, 0};  // steps per axis
  uint32_t j_[3] = {0, 0, 0};  // steps made
  uint64_t rest_ = 0;          // steps left, all axes
  // Each axis along the segment, in steps from its start position in the
  // direction it moves: from a_ to b_; step j comes at j - 0.5.
  double von_[3] = {0, 0, 0}, bis_[3] = {0, 0, 0};
  int64_t naechstTick_[3] = {0, 0, 0};  // from beginn_
  uint8_t vorwaerts_ = 0;
  bool richtungNeu_ = false;

  // Where each axis stands between its steps (unrounded minus rounded
  // position, in steps, within half a step), carried across segments.
  double phase_[3] = {0, 0, 0};

  // The planned time line, in ticks from the first segment's start.
  int64_t beginn_ = 0;     // the segment's start
  int64_t dauer_ = 0;      // its planned length in ticks
  int64_t zuletzt_ = 0;    // the previous step
  int64_t letzter_[3];     // each axis's previous step
  bool richtungBekannt_ = false;
  uint8_t leitungen_ = 0;  // the direction lines as the last cycle left them
};

// Every cycle of a whole planned program, for tests and figures (the
// executor takes them one at a time instead). buendel as setzeBuendel.
std::vector<TSchrittZeit> bahnSchrittZeiten(const TBahnGrenzen& g, int64_t frequenz,
                                            const std::vector<TGeplantesSegment>& plan, int64_t buendel = 0);
