#pragma once
// The path move: a program of segments run as one blended motion. The
// planner (ostrel_planer) looks ahead over a window of segments; the step
// times of each planned segment are worked out ahead of the step loop into
// a bounded buffer, while the loop waits for a step with time to spare. The
// loop itself only waits for the next step's time and writes the lines,
// through the same signal functions as the vector move: direction lines
// first, then the clock lines of the axes that step in the cycle, the
// reference check, and the clocks cleared after their high time.
//
// Timing follows the vector move's rule: each step comes its planned
// interval after the previous step as it actually happened. A late cycle
// delays the rest; nothing crowds to make it up, so no axis steps sooner
// after its previous step than its maximum rate allows. "As it happened" is
// the first counter reading after the clock write: the clock line's high
// time and the next interval both count from there, so a delay between the
// wait and the write never shortens a pulse or an interval.
//
// The vector move stays as it is; this is a second way to move.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "bahn_grenzen.h"

// Gives the next segment of the program; false at its end. Called on the
// motion worker while the move runs.
using TlptBahnQuelle = std::function<bool(TBahnSegment&)>;

struct TlptBahnTakt {
  double taktHochUs = 5.0;         // how long a clock line stays high
  double richtungVorlaufUs = 5.0;  // direction set-up before the next step
  // The loop works out further steps only while the next step is more than
  // this far away, so that working them out never makes it late.
  double reserveUs = 20.0;
  size_t fenster = 64;  // segments the planner looks ahead at least (more as stopping needs)
  // For measurements only: when set, the loop notes each cycle's lateness
  // (counter ticks from its target to the reading it stepped at) into the
  // first spaetPlatz entries.
  int64_t* spaet = nullptr;
  size_t spaetPlatz = 0;
};

struct TlptBahnErgebnis {
  uint8_t abbruch = 0;        // 1 when lptAbbrechen ended the move
  bool refStopp = false;      // the reference input stopped it (lptFlags)
  std::array<int64_t, 3> schritte{};  // steps made per axis, signed: where the machine is
  uint64_t zyklen = 0;        // cycles run
  uint64_t segmente = 0;      // segments taken from the program
  // Why the move did not start, or why the program ended early: limits that
  // are not usable, or a segment the planner refused (then everything before
  // it ran and stopped at rest). Empty when all went as asked.
  std::string fehler;
};

// Runs the program on the calling thread, timed by the counter. Stops at the
// next cycle when an abort is requested, and after the cycle in which the
// reference input stops it as lptFlags say (RefStop), with its clock lines
// cleared either way.
TlptBahnErgebnis lptBahn(const TlptBahnQuelle& quelle, const TBahnGrenzen& g, const TlptBahnTakt& takt = {});

// The same on a fresh time-critical worker, as lptStartVektorfahrt runs a
// vector move: returns when the move is done.
TlptBahnErgebnis lptStartBahn(TlptBahnQuelle quelle, const TBahnGrenzen& g, const TlptBahnTakt& takt = {});

// The job the worker runs for lptStartBahn.
struct TlptBahnAuftrag {
  TlptBahnQuelle quelle;
  TBahnGrenzen grenzen;
  TlptBahnTakt takt;
  TlptBahnErgebnis ergebnis;
};
