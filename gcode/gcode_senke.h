#pragma once
// What a G-code program asks the machine to do, in the order it asks it:
// the canonical actions. Positions are machine coordinates; every action
// carries the program line it comes from (1-based, physical lines).
//
// An action is a value (TGcodeAktion, a variant of small structs) and a sink
// takes them one at a time. A new kind of action is one struct and one entry
// in the variant's list; a sink that handles every kind by name (the dry
// run's printer, the run) then fails to compile until it handles the new one
// too, and a sink with a catch-all (`[](const auto&) {}`) needs no change.

#include <array>
#include <cstdint>
#include <string>
#include <variant>

#include "bahn_modus.h"
#include "gcode_versatz.h"

// One straight move: a rapid, a feed, or one chord of an arc.
struct TGcodeSegment {
  long zeile = 0;
  bool eilgang = false;
  bool bogen = false;                   // a chord of a G2/G3
  std::array<double, 3> vonMm{};        // machine mm where it starts
  std::array<double, 3> zielMm{};       // machine mm where it ends
  std::array<double, 3> programmMm{};   // the end in the program's coordinates, in mm
  // Steps from machine zero, rounded from the absolute target: rounding never
  // accumulates over chords and segments.
  std::array<std::int64_t, 3> zielSchritte{};
  double laengeMm = 0;
  double vorschubMmMin = 0;   // F in force (0 for a rapid)
  double bahnMmMin = 0;       // the path rate it runs at: F or rapid, limited by every axis's maximum
  TBahnModus modus = TBahnModus::Genau;
  double toleranzMm = 0;      // G64 P (0: none given)
};

// G4: stand still this long.
struct TGcodeVerweilen {
  long zeile = 0;
  double sekunden = 0;
};

// M3-M9, M62-M65: one output pin on or off.
struct TGcodeAusgang {
  long zeile = 0;
  int pin = 0;
  bool an = false;
};

// The spindle's speed on a machine that sets it (PWM): an S word while the
// spindle turns, M3/M4 (the S in force) and M5 (0) change it.
struct TGcodeDrehzahl {
  long zeile = 0;
  double s = 0;        // the S in force (per minute)
  double anteil = 0;   // the PWM duty it maps to, 0 to 1; 0 while the spindle is off
};

// M0, M1 (optional: only when optional stops are on), M6: wait for the operator.
struct TGcodePause {
  long zeile = 0;
  std::string text;
  bool optional = false;
};

// M66 P0 L3 Q: wait for E1 high, at most zeitlimitS seconds.
struct TGcodeWartenE1 {
  long zeile = 0;
  double zeitlimitS = 0;
};

// Said once, changes nothing.
struct TGcodeHinweis {
  long zeile = 0;
  std::string text;
};

// M2, M30 or the end of the file.
struct TGcodeEnde {
  long zeile = 0;
};

// The offsets, stored positions or tool changed (G10, G92, G28.1, G54 ...,
// G43, M6): the whole new state, for the offset store. Moves nothing.
struct TGcodeVersatzAktion {
  long zeile = 0;
  TGcodeVersatz versatz;
};

// G38.2-G38.5: a move at F toward the target that ends when the probe
// input changes. It reaches the sink through TGcodeSenke::antasten, which
// answers where it ended; the program goes on from there.
struct TGcodeAntasten {
  long zeile = 0;
  TGcodeSegment bahn;          // the move to the target, as a feed
  bool bisKontakt = true;      // G38.2, G38.3: until contact; G38.4, G38.5: until contact is lost
  bool mussAusloesen = true;   // G38.2, G38.4: reaching the target unchanged is an error
};

// How a probing move ended, machine coordinates.
struct TGcodeTastErgebnis {
  bool ausgeloest = false;          // the input changed on the way
  std::array<double, 3> tastMm{};   // where it changed (the end when it did not)
  std::array<double, 3> endeMm{};   // where the machine came to rest
  std::array<std::int64_t, 3> endeSchritte{};
  // Not measured: a pass before motion (the check, the dry run) takes every
  // probing move as reaching its target in contact.
  bool angenommen = false;
  // The move did not run to its end (an abort, the E-stop, the store): the
  // pass ends here.
  bool abgebrochen = false;
};

// What a pass before motion assumes of a probing move.
inline TGcodeTastErgebnis gcodeTastAnnahme(const TGcodeAntasten& a) {
  return {true, a.bahn.zielMm, a.bahn.zielMm, a.bahn.zielSchritte, true, false};
}

using TGcodeAktion = std::variant<TGcodeSegment, TGcodeVerweilen, TGcodeAusgang, TGcodePause, TGcodeWartenE1,
                                  TGcodeHinweis, TGcodeEnde, TGcodeVersatzAktion, TGcodeDrehzahl,
                                  TGcodeAntasten>;

// The program line of any action.
inline long gcodeZeile(const TGcodeAktion& a) {
  return std::visit([](const auto& x) { return x.zeile; }, a);
}

// A set of lambdas as one visitor: std::visit(TUeberladen{[](const TGcodeSegment&) {...}, ...}, a).
template <class... F>
struct TUeberladen : F... {
  using F::operator()...;
};
// Spelled out for compilers without aggregate deduction (clang before 17).
template <class... F>
TUeberladen(F...) -> TUeberladen<F...>;

class TGcodeSenke {
 public:
  virtual ~TGcodeSenke() = default;
  virtual void aktion(const TGcodeAktion& a) = 0;
  // A probing move: the sink that moves the machine runs it and answers how
  // it ended. Any other sink takes it as an action and answers the
  // assumption of a pass before motion.
  virtual TGcodeTastErgebnis antasten(const TGcodeAntasten& a) {
    aktion(a);
    return gcodeTastAnnahme(a);
  }
};

// Takes every action and does nothing: the check pass.
class TGcodeNullSenke : public TGcodeSenke {
 public:
  void aktion(const TGcodeAktion&) override {}
};
