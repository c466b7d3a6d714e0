#pragma once
// Probing (G38.2-G38.5) in the interpreter: what each code asks of the move,
// and the probed position the program keeps (what the parameters #5061 to
// #5063 and #5070 read).

#include <array>

#include "gcode_senke.h"

// A G38 code (382 ... 385, the code of its word): the move's ending.
struct TGcodeAntastArt {
  bool bisKontakt = true;     // G38.2, G38.3: until contact; G38.4, G38.5: until it is lost
  bool mussAusloesen = true;  // G38.2, G38.4: an error when the input does not change
};
inline bool gcodeIstAntasten(int code) { return code >= 382 && code <= 385; }
inline TGcodeAntastArt gcodeAntastArt(int code) { return {code == 382 || code == 383, code == 382 || code == 384}; }
// "G38.2" ... "G38.5" for a probing move, as messages name it.
inline const char* gcodeAntastName(const TGcodeAntasten& a) {
  return a.bisKontakt ? (a.mussAusloesen ? "G38.2" : "G38.3") : (a.mussAusloesen ? "G38.4" : "G38.5");
}

// The last probed position, in the program's coordinates at the moment of
// probing (the work system, the G92 offset and the tool length then in
// force, as RS274/NGC keeps #5061-#5063), and whether the input changed
// (#5070). Unknown (gemessen false) in a pass before motion, which assumes
// the target reached in contact.
struct TGcodeTastpunkt {
  std::array<double, 3> programmMm{};
  bool ausgeloest = false;
  bool gemessen = false;
};

// The record of a probing move's result; versatz is what the offsets in
// force add to a program point.
TGcodeTastpunkt gcodeTastpunkt(const TGcodeTastErgebnis& e, const std::array<double, 3>& versatz);

// The note a program's first probing move gives.
inline constexpr const char* kGcodeTastHinweis =
    "probing: the check before motion takes every probing move as reaching its target in contact; "
    "the run goes on from where the probe really stopped and checks the rest of the program again from there "
    "before it moves on";
