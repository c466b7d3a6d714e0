#pragma once
// Step times worked out ahead of the step loop: from a planned segment, one
// entry per cycle of its leading axis, saying how many counter ticks after
// the previous step it comes and which axes step. The minor axes follow the
// leading one by the same error accumulation as the vector move, so each
// cycle steps the leading axis and any minor axis whose turn it is.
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

  // Starts the next segment. Only when fertig().
  void beginnen(const TGeplantesSegment& s);
  bool fertig() const { return k_ >= n_; }
  // The next cycle of the segment. Only when !fertig().
  TSchrittZeit naechster();

  // The least ticks between two steps of an axis at its maximum rate.
  int64_t minAbstand(size_t achse) const { return minAbstand_[achse]; }

 private:
  double zeitBis(double s) const;  // seconds from the segment start to path position s

  int64_t frequenz_;
  int64_t minAbstand_[3];

  // The segment.
  double v0_ = 0, vc_ = 0, a_ = 0, laenge_ = 0;
  double dHoch_ = 0, dRunter_ = 0, tHoch_ = 0, tReise_ = 0;
  uint32_t n_ = 0, k_ = 0;  // leading-axis steps, cycles done
  uint32_t d_[3] = {0, 0, 0};
  uint64_t acc_[3] = {0, 0, 0};
  uint8_t achsenMaske_ = 0;  // axes that move in this segment
  uint8_t vorwaerts_ = 0;
  bool richtungNeu_ = false;

  // The planned time line, in ticks from the first segment's start.
  int64_t beginn_ = 0;     // the segment's start (its first step's reference)
  int64_t zuletzt_ = 0;    // the previous step
  int64_t letzter_[3];     // each axis's previous step
  bool richtungBekannt_ = false;
  uint8_t leitungen_ = 0;  // the direction lines as the last cycle left them
};

// Every cycle of a whole planned program, for tests and figures (the
// executor takes them one at a time instead).
std::vector<TSchrittZeit> bahnSchrittZeiten(const TBahnGrenzen& g, int64_t frequenz,
                                            const std::vector<TGeplantesSegment>& plan);
