#pragma once
// Running a checked G-code program on the machine. The interpreter's run
// pass streams on a thread of its own, through the plan stage, into a short
// queue; the calling thread takes the actions from it in order and does them:
//
// - a blended chain of segments (G64) runs as one path move (lptStartBahn):
//   the motion worker takes its segments from the queue as the planner asks
//   for them, up to the first action that needs the machine at rest, a
//   segment under exact stop, or the program's end;
// - a segment under exact stop (G61, G61.1) is one vector move through the
//   machine layer, its rates from the feed as in goto;
// - outputs, dwells, pauses and the E1 wait happen at rest, in their place.
//
// The store is marked "moving" around every move and holds the exact
// position after it, also when an abort or the reference input ended it.
// What happens is told to the observer; the result says how it ended, and
// the presentation words it.

#include <string>
#include <vector>

#include "gcode_leser.h"
#include "gcode_programm.h"
#include "kern_beobachter.h"

struct TMaschine;

// One program run: the job.
struct TAuftrag {
  TGcodeLeser* leser = nullptr;
  TGcodeOptionen optionen;      // start position and resume line
  bool optionalerHalt = false;  // M1 pauses
  double geplantS = 0;          // the planned time of the whole program (from the check pass)
};

struct TAuftragErgebnis {
  TKernZustand ende = TKernZustand::Fertig;
  long zeile = 0;           // the line it ended in
  std::string fehler;       // Fehler: the store's or the path move's reason, or the run pass's message
  bool laufFehler = false;  // Fehler came from the run pass (the program changed since its check)
  bool pfadFehler = false;  // Fehler came from the path move
  bool e1Zeitlimit = false; // Angehalten by an E1 wait that timed out (not by the reference input)
  double e1Sekunden = 0;    // that wait's limit
  std::vector<int> ausgeschaltet;  // spindle and coolant pins switched off after a run that did not end
};

// Runs the job on m from where it stands. `name` is how run-pass errors name
// the program.
TAuftragErgebnis auftragLaufen(TMaschine& m, const TAuftrag& a, const std::string& name, TKernBeobachter& b);
