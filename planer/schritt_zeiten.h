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
//
// Live requests (wunsch: a hold, feed and rapid factors) change the speed
// profile from the last step worked out on; what was worked out stays. The
// profile driven is, in v^2 over the path, min(max(T, D), A, B): T the
// target (the plan scaled by the factor squared, or 0 for a hold; above the
// override a feed segment was planned for, its trapezoid with the cruise
// raised between the plan's own joint speeds), D and A
// a deceleration and an acceleration from the speed at the point of change
// at a share of the segment's own path acceleration, carried over the
// joints ahead, and B the bound max(P, a full deceleration from that
// speed) within the highest trapezoid driven in the segment, P the plan or
// its raised trapezoid. Each keeps
// the acceleration, and min and max of profiles that keep it keep it too;
// B never rises above the plan's joint speeds or the axes' rates, so
// corners, rates and the plan's promise to stop within what it has seen
// all hold. Where a hold's
// profile reaches 0 the generator stands (steht); no step beyond it comes
// until a resume accelerates from there. The steps stay the same: only
// their times change.

#include <cstdint>
#include <vector>

#include "bahn_grenzen.h"
#include "bahn_planer.h"

// The share of a segment's acceleration that D and A above take.
inline constexpr double kSchrittWechselAnteil = 0.95;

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

  // Follows a live request from the next step not yet worked out: halten
  // decelerates to a stop on the path, vorschub and eilgang scale the plan
  // of feed and rapid segments (factors above 0). A feed segment is driven
  // at vorschub against the override it was planned for (its
  // vorschubFaktor), a rapid at eilgang, neither above its plan's joint
  // speeds: above the planned override only a feed segment's cruise rises
  // (up to its vAchsen); faster joints need a plan made for them.
  // Nothing changes while the request stays the same.
  void wunsch(bool halten, double vorschub, double eilgang);
  // Held at rest on the path: the segment has steps left, but none comes
  // until the request lets the motion go on.
  bool steht() const;
  // The segment ends at speed as it is driven (not at rest).
  bool endetInFahrt() const { return wEnde_ < 0.0 ? vAus_ > 0.0 : wEnde_ > 0.0; }

 private:
  double zeitBis(double s) const;  // seconds from the segment start to path position s
  void vorausrechnen(size_t achse);  // the tick of the axis's next step in the segment
  // The profile driven from path position s on, from v^2 w there (the rule above).
  void uebergang(double s, double w);
  double faktor() const;  // the request's factor for the segment
  // The cruise the request asks of a feed segment above the override it
  // was planned for: up to the programmed feed times the request, the
  // axes' rates (vAchsen) and what the ramps from the plan's joint speeds
  // reach; vc_ where it stays as planned.
  double reiseZiel() const;
  // The segment's trapezoid at cruise v (its own joint speeds and acceleration).
  void trapez(double v, std::vector<double>& s, std::vector<double>& w) const;
  double planW(double s) const;  // the plan's v^2 at s
  double eigenW(double s) const;  // the profile's v^2 at s
  double dauerSekunden() const;  // the segment's time as driven (to its stop when held)

  int64_t frequenz_;
  int64_t buendel_ = 0;
  int64_t minAbstand_[3];
  double schritteProMm_[3];


  // The segment.
  double v0_ = 0, vc_ = 0, vAus_ = 0, a_ = 0, laenge_ = 0;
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

  // The profile driven, when it is not the plan (eigen_): v^2 at path
  // positions, linear in between, and the seconds to each point.
  bool eigen_ = false;
  std::vector<double> pS_, pW_, pT_;
  bool eilgang_ = false;
  double naechstS_[3] = {0, 0, 0};  // path position of each axis's next step
  double sZuletzt_ = 0;             // of the last step worked out (the furthest)
  double wEnde_ = -1;  // v^2 at the segment's end as driven (-1: as planned)
  bool halten_ = false;
  double kVorschub_ = 1, kEilgang_ = 1;
  double planFaktor_ = 1;  // the override the segment was planned for
  double vAchsen_ = 0;     // its cruise's ceiling above that (0: none)
  double vorschub_ = 0;    // its programmed feed, mm/s
  double vGrenze_ = 0;     // the highest cruise driven in it so far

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
