#pragma once
// The path planner: a velocity profile along a program's segments, planned
// over a bounded window of segments ahead.
//
// Each segment gets its limits from the axes it moves (the highest path
// speed and acceleration at which no axis exceeds its own), and its feed.
// A corner between two segments is passed at the speed at which a virtual
// arc, tangent to both and staying within the corner deviation of the
// corner point, could be driven at the acceleration limit (the junction
// deviation model); a reversal, an exact-stop segment and a stop point
// end at rest. The profile of each segment is a trapezoid: accelerate,
// cruise, decelerate.
//
// The window holds a fixed number of segments, so memory stays flat for any
// program. Every plan ends at rest at the last segment in the window: the
// planner never hands out a speed from which the segments it has seen could
// not bring the machine to a stop. A segment leaves the window, its plan
// fixed, when the window is full or the program has ended.

#include <cstddef>
#include <vector>

#include "bahn_grenzen.h"

struct TGeplantesSegment {
  TBahnSegment segment;
  double laengeMm = 0.0;
  // Speeds along the path, mm/s: at the start, the highest in between, at
  // the end. vReise is below the nominal speed when the segment is too short
  // to reach it.
  double vEin = 0.0, vReise = 0.0, vAus = 0.0;
  double beschleunigung = 0.0;  // along the path, mm/s^2
  double vNenn = 0.0;           // the segment's highest allowed speed, mm/s

  // How long the trapezoid takes, in seconds.
  double dauer() const;
};

// The path limits of one segment from the axes it moves: nominal speed
// (mm/s, feed included unless rapid) and acceleration (mm/s^2).
struct TBahnLimits {
  double laengeMm = 0.0;
  double richtung[3] = {0.0, 0.0, 0.0};  // unit vector in mm
  double vNenn = 0.0;
  double beschleunigung = 0.0;
};
TBahnLimits bahnLimits(const TBahnGrenzen& g, const TBahnSegment& s);

// The highest speed (mm/s) at which the corner from a segment in direction
// `von` into one in direction `nach` (unit vectors) is passed with the
// deviation abweichungMm. 0 for a reversal; unbounded (infinity) straight on.
double bahnEckGeschwindigkeit(const TBahnGrenzen& g, const double von[3], const double nach[3],
                              double abweichungMm);

class TBahnPlaner {
 public:
  // fenster: how many segments the planner looks ahead (at least 1).
  // The limits must be valid (bahnGrenzenFehler empty).
  TBahnPlaner(const TBahnGrenzen& g, size_t fenster);

  bool voll() const { return anzahl_ == fenster_.size(); }
  size_t anzahl() const { return anzahl_; }

  // Takes the next segment into the window and plans again. False, and
  // nothing taken, when the window is full or the segment is not valid
  // (bahnSegmentFehler). A segment without steps moves nothing; its stop
  // point still ends the segment before it at rest.
  bool schieben(const TBahnSegment& s);

  // The program has ended: what is in the window may all leave it now.
  // Pushing again afterwards continues the program.
  void abschliessen() { abgeschlossen_ = true; }

  // Whether the first segment in the window has its final plan: the window
  // is full or the program has ended.
  bool bereit() const { return anzahl_ > 0 && (voll() || abgeschlossen_); }

  // Takes the first segment out of the window with its plan. Only when
  // bereit(); its end speed binds the plans that follow.
  TGeplantesSegment entnehmen();

 private:
  struct TEintrag {
    TBahnSegment segment;
    TBahnLimits limits;
    double ecke2 = 0.0;     // highest entry speed^2 from the corner at its start
    double einMax2 = 0.0;   // highest entry speed^2 from which what follows can stop
    double ein2 = 0.0;      // planned entry speed^2
    double aus2 = 0.0;      // planned end speed^2
    bool haltDanach = false;
  };

  TEintrag& an(size_t i) { return fenster_[(kopf_ + i) % fenster_.size()]; }
  void planen();

  TBahnGrenzen g_;
  std::vector<TEintrag> fenster_;  // ring, capacity fixed at construction
  size_t kopf_ = 0;
  size_t anzahl_ = 0;
  bool abgeschlossen_ = false;

  // The segment pushed last, for the corner to the next one.
  bool hatVorgaenger_ = false;
  double vorRichtung_[3] = {0.0, 0.0, 0.0};
  double vorNenn_ = 0.0;
  double vorToleranz_ = 0.0;
  bool vorHalt_ = true;
  // The end speed^2 of the segment handed out last: the window's start.
  double fest2_ = 0.0;
};
