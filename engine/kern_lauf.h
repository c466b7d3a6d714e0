#pragma once
// Running a checked G-code program on the machine. The interpreter's run
// pass streams on a thread of its own, through the plan stage, into a short
// queue; the calling thread takes the actions from it in order and does them:
//
// - a chain of segments runs as one path move (lptStartBahn): the motion
//   worker takes its segments from the queue as the planner asks for them,
//   up to the first action that needs the machine at rest or the program's
//   end. Blended segments (G64) pass their corners; under exact stop (G61,
//   G61.1) the planner brings each to rest at its end. So the run moves as
//   the check pass planned it, with one planner and one executor; the
//   vector move stays the executor of the step-mode commands and homing;
// - outputs, dwells, pauses and the E1 wait happen at rest, in their place,
//   where the chain before them ended at rest.
//
// The store is marked "moving" before the first move and holds the exact
// position wherever the machine may rest a while (a dwell, a pause, an E1
// wait) and at the run's end, also when an abort or the reference input
// ended it; between chains split only by outputs or notes it stays
// "moving" (no disk writes there).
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
  std::string programm;         // identifies the program in the run-start record (for a resume)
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
