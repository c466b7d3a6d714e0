#pragma once
// Checking and running a G-code program: the language, its modal state, arcs
// as chords, soft limits. Each pass streams the program once through the
// interpreter; nothing of it is kept between lines, so memory does not grow
// with its length. The same pass checks (into TGcodeNullSenke) and runs (into
// the sink that moves the machine or prints the dry run), so both see the
// same actions.

#include <array>
#include <string>

#include "gcode_leser.h"
#include "gcode_maschine.h"
#include "gcode_senke.h"
#include "lpt_pins.h"

struct TGcodeOptionen {
  std::array<double, 3> startMm{};  // where the machine stands, machine mm
  // Resume: above 1, the modal state is rebuilt from the lines before this
  // one, the tool travels there over the safe Z, and the program runs on from it.
  long abZeile = 0;
  // The path mode in force until the program sets one (G61, G61.1, G64):
  // the machine profile's path_mode.
  TBahnModus startModus = TBahnModus::Genau;
};

struct TGcodeFehler {
  long zeile = 0;   // 0: not tied to a line (file cannot be opened, machine)
  int spalte = 0;
  std::string text;
};

struct TGcodeErgebnis {
  bool ok = true;
  TGcodeFehler fehler;
  long zeilen = 0;  // lines read
  // "FILE:LINE:COLUMN: message" (or "FILE: message" without a line).
  std::string meldung(const std::string& datei) const;
};

// One pass: every action goes to `senke` as soon as its block is read. Stops
// at the first error, so a run pass may have sent part of the program: check
// with gcodePruefen first.
TGcodeErgebnis gcodeLauf(TGcodeLeser& leser, const TGcodeMaschine& m, const TGcodeOptionen& o,
                         TGcodeSenke& senke);

// The check pass: everything a run does, with nothing sent anywhere.
TGcodeErgebnis gcodePruefen(TGcodeLeser& leser, const TGcodeMaschine& m, const TGcodeOptionen& o);

// The output pins of M62-M65 P0..P3.
inline constexpr std::array<int, 4> kGcodeAusgangsPins = kLptAusgangsPins;
