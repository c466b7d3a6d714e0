#pragma once
// Running a checked G-code program on the machine. The interpreter's run
// pass streams on a thread of its own, through the plan stage, into a short
// queue; this thread takes the actions from it in order and does them:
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

#include <ostream>
#include <string>

#include "ctl_befehle.h"
#include "gcode_leser.h"
#include "gcode_programm.h"

struct TMaschine;

struct TGcodeLaufAuftrag {
  TGcodeLeser* leser = nullptr;
  std::string datei;           // how messages name the program
  TGcodeOptionen optionen;     // start position and resume line
  bool optionalerHalt = false; // M1 pauses (--optional-stop)
  bool enterWeiter = false;    // a pause also ends with Enter on standard input (a terminal)
  double geplantS = 0;         // the planned time of the whole program, for the progress
  std::ostream* meldungen = nullptr;  // what the operator must see at once (pauses, notes)
};

// Runs the program; the exit status as ostrelctl gives it (0, 1 the store
// could not be written or the run pass failed, 3 an E1 wait timed out, 4 the
// reference input stopped a move). The lines of the report go to aus.
int gcodeMaschineLaufen(TMaschine& m, const TGcodeLaufAuftrag& auftrag, TCtlAusgabe& aus);
