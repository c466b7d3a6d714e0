#pragma once
// Running a G-code program on the machine. The interpreter's run pass
// streams on a thread of its own through the plan stage, which fixes every
// segment's speeds once, into two lines in the same order: a wait-free ring
// (kern_ring.h) that the motion worker takes planned segments and stop
// points from, and a queue of the same actions with what the observer is
// told, which the calling thread reports from as the motion reaches them:
//
// - a chain runs as one path move (lptStartBahnGeplant): segments, outputs
//   (written by the worker once the segment before them is done, at rest),
//   dwells (timed on the counter) and notes, up to the first action that
//   ends it: a pause, an E1 wait, the program's end. Blended segments (G64)
//   pass their corners on an arc, whose chords the worker moves as pieces
//   of their own, told under the line before the corner; exact-stop
//   segments (G61, G61.1) and the segment before a stop point end at rest,
//   as the plan stage planned them;
// - pauses and the E1 wait happen at rest between chains.
//
// The worker never waits for the run pass: a ring with nothing in it means
// the run pass is behind, and since the plan stage ends what it has handed
// over at rest whenever it must wait for a line, the machine waits there at
// rest. Lines that come one at a time (TAuftrag::zeilen) are checked as they
// come; a refused line is answered and sends nothing.
//
// The store is marked "moving" before the first move and holds the exact
// position wherever the machine may rest a while (a dwell, a pause, an E1
// wait, a stream waiting for its next line) and at the run's end, also when
// an abort or the reference input ended it; at outputs and notes it stays
// "moving" (no disk writes there). A dwell holds the machine until its
// position is written.
// The control block (TAuftrag::steuerung) reaches the motion worker inside a
// chain: a hold decelerates along the path and rests there, the store then
// holding the exact position (not "moving") until the resume, with spindle
// and coolant left on; a hold asked at rest holds before the next move; a
// stop decelerates and ends the run as an abort does; a feed override below
// 100 % slows the rest of the plan down, one above it plans what comes at
// it and raises the cruise of what was handed out already (between its
// planned joints); a rapid override slows rapids. A stop asked by a signal (lptStoppen)
// does the same. An abort that cut an axis off above its start rate leaves
// that axis no longer homed.
// What happens is told to the observer; the result says how it ended, and
// the presentation words it.

#include <string>
#include <vector>

#include "gcode_leser.h"
#include "gcode_programm.h"
#include "kern_beobachter.h"
#include "kern_steuerung.h"
#include "kern_zeilen.h"

struct TMaschine;

// One program run: the job.
struct TAuftrag {
  // The program: a file or text checked before (pruefen), or, when zeilen
  // is set, lines that come one at a time, each checked as it arrives (the
  // answer goes to the observer: zeileAngenommen, zeileAbgelehnt). The run
  // ends at the stream's end, at M2/M30, or on stop (which also stops the
  // stream).
  TGcodeLeser* leser = nullptr;
  TZeilenQuelle* zeilen = nullptr;
  TGcodeOptionen optionen;      // start position and resume line
  bool optionalerHalt = false;  // M1 pauses
  double geplantS = 0;          // the planned time of the whole program (from the check pass)
  std::string programm;         // identifies the program in the run-start record (for a resume)
  // Live control (hold, resume, stop, overrides) and the figures read back;
  // none: the job runs as planned and only an abort stops it.
  TKernSteuerung* steuerung = nullptr;
  // A jog: the feed override does not act on it (as a sender expects of a
  // jog, and so that a continuous jog stops as soon as it was planned to);
  // hold and stop do.
  bool ohneVorschubKorrektur = false;
  // The segments the plan stage looks ahead at least (it takes more where
  // stopping needs them); 0: the path move's window. A short one lets a
  // stream of short lines that stops coming (a jog) stop soon after.
  size_t planFenster = 0;
};

struct TAuftragErgebnis {
  TKernZustand ende = TKernZustand::Fertig;
  long zeile = 0;           // the line it ended in
  std::string fehler;       // Fehler: the store's or the path move's reason, or the run pass's message
  bool laufFehler = false;  // Fehler came from the run pass (the program changed since its check)
  bool pfadFehler = false;  // Fehler came from the path move
  bool e1Zeitlimit = false; // Angehalten by an E1 wait that timed out (not by the reference input)
  double e1Sekunden = 0;    // that wait's limit
  // Fehler came from a probing move's input: it read so at the start
  // (nothing moved), or it did not change before the target (G38.2, G38.4).
  enum class TTastFehler { Keiner, SchonDa, NichtAusgeloest } tastFehler = TTastFehler::Keiner;
  std::vector<int> ausgeschaltet;  // spindle and coolant pins switched off after a run that did not end
  // Times the motion found no planned segment where the plan went on at
  // speed (the run pass fell behind): it stopped there without a ramp.
  uint64_t leerInFahrt = 0;
};

// Runs the job on m from where it stands. `name` is how run-pass errors name
// the program.
TAuftragErgebnis auftragLaufen(TMaschine& m, const TAuftrag& a, const std::string& name, TKernBeobachter& b);
