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
// A chain of short chords that turn a little each is a curve: each corner
// is also held to the speed at which the circle through its shorter chord
// stays within the acceleration (v^2 / r, with a margin for the jumps in
// which chords turn), so that no axis is driven past its acceleration on a
// row of corners that each pass the corner rule alone.
//
// With eckenRunden (the limits), a blended corner that is no part of a
// curve is rounded: the end of the segment before it and the start of the
// one after it give way to an arc tangent to both, which stays within the
// corner's deviation of the corner point (the arc of the corner rule) and
// takes at most half of what is left of either segment. The arc goes out
// as short chords (verbindung), planned as any curve, so the velocity turns
// within the acceleration. Every piece ends on the step nearest to its
// unrounded end; each segment of the caller still ends exactly on its own
// steps. Exact stop, stop points and reversals stay sharp.
//
// The window looks ahead by distance: it holds at least the number of
// segments asked for, and more where the segments ahead are too short to
// stop in from the speed the first one may reach, up to kBahnFensterGrenze
// segments, so memory stays bounded for any program. Every plan ends at
// rest at the last segment in the window: the planner never hands out a
// speed from which the segments it has seen could not bring the machine to
// a stop. A segment leaves the window, its plan fixed, when nothing pushed
// after it could change its plan, when the window is at its bound, or when
// the program has ended.

#include <cstddef>
#include <cstdint>
#include <limits>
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
  // A chord of a rounded corner that the planner added between two of the
  // caller's segments (its kennung is the one's before the corner). The
  // caller's segments keep their order; those next to a rounded corner are
  // shorter by the arc's share, in steps as in genauMm.
  bool verbindung = false;
  // The feed override its speeds were planned for, as a factor of the
  // programmed feed (at least 1; 1 for a rapid and where the axes' rates
  // already cap the programmed feed): the executor scales the plan by the
  // override asked now against this one, never above the plan.
  double vorschubFaktor = 1.0;
  // The fastest this segment may cruise at a feed override above the one
  // it was planned for, mm/s: the axes' rates along it. 0 where it must
  // not go faster than planned: a rapid, a chord of a curve or of a
  // rounded corner (their acceleration was shared out for the speed they
  // were planned at). The executor may raise the cruise up to it between
  // the plan's own joint speeds, which stay.
  double vAchsen = 0.0;

  // How long the trapezoid takes, in seconds.
  double dauer() const;
  // How far along the segment (mm) the trapezoid is t seconds after its
  // start; the segment's length from dauer() on.
  double wegNach(double t) const;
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
// The same from the segment in mm (as bahnSegmentMm gives it), steps or not.
TBahnLimits bahnLimitsMm(const TBahnGrenzen& g, const TBahnSegment& s, const double mm[3]);

// The segment per axis in mm as the planner takes it: the unrounded figures
// (genauMm) when given and each within a step of the steps, else the steps.
void bahnSegmentMm(const TBahnGrenzen& g, const TBahnSegment& s, double mm[3]);

// The highest speed (mm/s) at which the corner from a segment in direction
// `von` into one in direction `nach` (unit vectors) is passed with the
// deviation abweichungMm. 0 for a reversal; unbounded (infinity) straight on.
double bahnEckGeschwindigkeit(const TBahnGrenzen& g, const double von[3], const double nach[3],
                              double abweichungMm);

// The share of the acceleration a curve of chords may take for turning; the
// rest is left for speeding up and slowing down along it. A chorded circle
// read over 10 ms windows shows a few per cent more than v^2 / r, since its
// chords turn in jumps.
inline constexpr double kBahnBogenAnteil = 0.85;
// The same for the chords of a rounded corner, short in time (see below).
inline constexpr double kBahnRundungBogenAnteil = 0.98;

// The centripetal limit at the joint of two chords (unit vectors, lengths
// in mm): the speed at which the circle through the shorter chord, turning
// as the joint does, stays at a share (anteil) of the acceleration the axes
// have along the change of direction. Unbounded straight on.
double bahnBogenGeschwindigkeit(const TBahnGrenzen& g, const double von[3], const double nach[3],
                                double laengeVonMm, double laengeNachMm, double anteil = kBahnBogenAnteil);

// The largest turn of one chord of a rounded corner (radians), the longest
// time one takes at the arc's speed (s), and the most chords of one arc.
inline constexpr double kBahnRundungSehnenWinkel = 0.1;
inline constexpr double kBahnRundungSehnenZeit = 0.002;
inline constexpr size_t kBahnRundungSehnenMax = 64;
// A joint of a curve that turns more than this (radians) is rounded as a
// corner: the circle through it is too coarse a guide.
inline constexpr double kBahnRundungKurveBis = 0.5;
// A joint of a curve whose velocity jumps by more than the acceleration
// gives in this time (s) is rounded too.
inline constexpr double kBahnRundungSprungZeit = 0.01;
// Turns below this (radians) are not rounded: the velocity's jump there
// is far below what an axis feels.
inline constexpr double kBahnRundungMinWinkel = 1e-3;
// The share of what is left of a segment that the arc of a rounded corner
// may take at either end.
inline constexpr double kBahnRundungAnteil = 0.5;

// The most segments the window ever holds.
inline constexpr size_t kBahnFensterGrenze = 32768;

class TBahnPlaner {
 public:
  // fenster: how many segments the planner looks ahead at least (at least
  // 1); more as the stopping distance needs (above). The limits must be
  // valid (bahnGrenzenFehler empty).
  TBahnPlaner(const TBahnGrenzen& g, size_t fenster);

  // The window holds enough to fix the first segment's plan (or is at its
  // bound): take that one out before pushing more.
  bool voll() const;
  size_t anzahl() const { return anzahl_; }

  // The feed override to plan for (a factor of the programmed feeds, at
  // least 1; rapids keep theirs). Segments pushed from now on take it; a
  // higher one also replans the window's straight segments (not yet taken
  // out) at it, each capped at its axes' rates. Curves and corners keep
  // their own limits, and what the window promises to stop within stays:
  // the speeds only rise where nothing but the feed held them. A lower one
  // leaves the window as planned (the executor slows down below a plan).
  void setzeVorschub(double faktor);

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
    double bogen2 = std::numeric_limits<double>::infinity();  // highest peak speed^2 on a curve
    double einMax2 = -1.0;  // highest entry speed^2 from which what follows can stop (-1: not yet)
    // einMax2 comes from the window's end at rest: pushing more may raise it.
    bool endGebunden = true;
    bool haltDanach = false;
    bool verbindung = false;
    double faktor = 1.0;        // the feed override its vNenn is planned for
    double nennDavor = 0.0;     // the nominal speed of the piece before it
    double eckeOhneNenn = 0.0;  // the corner's speed limit but for the two nominal speeds (0: from rest)
  };

  TEintrag& an(size_t i) { return fenster_[(kopf_ + i) % fenster_.size()]; }
  const TEintrag& an(size_t i) const { return fenster_[(kopf_ + i) % fenster_.size()]; }
  // ganz: every limit again (a stop point changed one), not only the ones a
  // push raised.
  void planen(bool ganz);
  bool ersterFest() const;
  void wachsen();
  // Appends one piece (mm: its unrounded line) after the pieces before it:
  // the corner or curve at its start, then the backward pass.
  // False when it has no length (a chord of a rounded corner too short to
  // plan); its steps count all the same. kurveV: the piece is a curve's
  // chord whose start joint was rounded, held to this speed (mm/s) as the
  // curve's other chords are.
  bool anhaengen(const TBahnSegment& s, bool verbindung,
                 double kurveV = std::numeric_limits<double>::infinity());
  // Rounds the corner between the last piece in the window and s (genauMm
  // filled in) when it should and can be; then appends s, shortened by the arc.
  void rundenUndAnhaengen(const TBahnSegment& s);

  TBahnGrenzen g_;
  std::vector<TEintrag> fenster_;  // ring; grows (doubling) up to kBahnFensterGrenze
  size_t mindestens_;
  size_t kopf_ = 0;
  size_t anzahl_ = 0;
  bool abgeschlossen_ = false;

  // The piece pushed last, for the corner to the next one, and where it
  // ends from the planner's start: in steps, and unrounded (in steps too,
  // each axis in its motor's sense).
  struct TVorgaenger {
    bool hat = false;
    double richtung[3] = {0.0, 0.0, 0.0};
    double nenn = 0.0;
    double laenge = 0.0;
    double toleranz = 0.0;
    bool halt = true;
    bool eilgang = false;
    double vorschub = 0.0;
    uint32_t kennung = 0;
    bool verbindung = false;
    // The joint at the start of the caller's last segment is one of a curve.
    bool kurve = false;
    int64_t sEnde[3] = {0, 0, 0};
    double uEnde[3] = {0.0, 0.0, 0.0};
  };
  TVorgaenger vor_;
  // The end speed^2 of the segment handed out last: the window's start.
  double fest2_ = 0.0;
  double faktor_ = 1.0;  // the feed override pushes are planned for
  // The segment as its limits take it: its feed scaled by the override.
  TBahnSegment mitVorschub(const TBahnSegment& s, double faktor) const;
};
