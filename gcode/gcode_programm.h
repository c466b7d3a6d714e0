#pragma once
// Checking and running a G-code program: the language, its modal state, arcs
// as chords, soft limits. Each pass streams the program once through the
// interpreter; nothing of it is kept between lines, so memory does not grow
// with its length. The same pass checks (into TGcodeNullSenke) and runs (into
// the sink that moves the machine or prints the dry run), so both see the
// same actions.

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gcode_hoechstwerte.h"
#include "gcode_leser.h"
#include "gcode_maschine.h"
#include "gcode_senke.h"
#include "gcode_versatz.h"
#include "gcode_werkzeuge.h"
#include "lpt_pins.h"

struct TGcodeOptionen {
  std::array<double, 3> startMm{};  // where the machine stands, machine mm
  // Resume: above 1, the modal state is rebuilt from the lines before this
  // one, the tool travels there over the safe Z, and the program runs on from it.
  long abZeile = 0;
  // The path mode in force until the program sets one (G61, G61.1, G64):
  // the machine profile's path_mode.
  TBahnModus startModus = TBahnModus::Genau;
  // The offsets, stored positions and tool the program starts with (from
  // the offset store; all zero without one).
  TGcodeVersatz versatz;
  // The tool table; none: T takes any number and G43 H is refused.
  std::shared_ptr<const TWerkzeugTabelle> werkzeuge;
  // Resume: where the interrupted run started (machine mm), with versatz
  // as it was then, so that the lines before abZeile rebuild the state the
  // uninterrupted run had (G92 and G10 L20 against the same positions).
  // None: not on record; a line before abZeile that sets an offset from the
  // position is then refused rather than replayed against the wrong one.
  std::optional<std::array<double, 3>> laufStartMm;
  // Resume: the offsets stored now; a note warns when the state at abZeile
  // differs from them.
  std::optional<TGcodeVersatz> gespeichert;
  // Folders where "o<name> call" looks for name.ngc when the program does
  // not define the subroutine itself (the profile's subroutine_path).
  std::vector<std::string> subSuchpfad;
  // The lines loops and calls may run again (gcode::kMaxWiederholteZeilen;
  // smaller for a test or a fuzzer).
  long wiederholteZeilenHoechstens = gcode::kMaxWiederholteZeilen;
  // What the run's own check before motion adds for each move (the engine:
  // the homed axes), for where a run checks the rest of the program again
  // after a probe: a text refuses the move (empty: fine). None: nothing more.
  std::function<std::string(const TGcodeSegment&)> restSegmentPruefen;
};

struct TGcodeFehler {
  long zeile = 0;   // 0: not tied to a line (file cannot be opened, machine)
  int spalte = 0;
  std::string text;
  std::string datei = {};  // a subroutine file the line is in; empty: the program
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
// with gcodePruefen first. When the sink answers a probing move with a result
// other than a pass before motion assumes, the rest of the program is checked
// again from the end of that line (with the result, sending nothing, with
// o.restSegmentPruefen too) before the pass reads on; refused, the pass ends
// there with the error of the rest.
TGcodeErgebnis gcodeLauf(TGcodeLeser& leser, const TGcodeMaschine& m, const TGcodeOptionen& o,
                         TGcodeSenke& senke);

// The check pass: everything a run does, with nothing sent anywhere.
TGcodeErgebnis gcodePruefen(TGcodeLeser& leser, const TGcodeMaschine& m, const TGcodeOptionen& o);

// The output pins of M62-M65 P0..P3.
inline constexpr std::array<int, 4> kGcodeAusgangsPins = kLptAusgangsPins;

// A program that arrives one line at a time (a sender streaming it): each
// line is checked and run when it comes. A refused line sends nothing and
// leaves the state as it was, so the lines after it run on from the state
// before it; the lines already accepted are not touched.
class TGcodeZeilenLauf {
 public:
  // senke must outlive this. A machine record that is not usable refuses
  // every line with its error. segmentPruefen, when given, may refuse a
  // line for one of its segments (a text, at column 1; empty: fine).
  using TSegmentPruefung = std::function<std::string(const TGcodeSegment&)>;
  TGcodeZeilenLauf(const TGcodeMaschine& m, const TGcodeOptionen& o, TGcodeSenke& senke,
                   TSegmentPruefung segmentPruefen = {});
  ~TGcodeZeilenLauf();
  TGcodeZeilenLauf(const TGcodeZeilenLauf&) = delete;
  TGcodeZeilenLauf& operator=(const TGcodeZeilenLauf&) = delete;

  // Line nr (its number, as errors name it): ok, or refused with the error
  // (the line and column in fehler). After the program's end (M2, M30)
  // every line is refused.
  TGcodeErgebnis zeile(long nr, std::string_view text);
  // No more lines: the program's end as at the end of a file.
  TGcodeErgebnis ende(long nr);
  bool beendet() const;

 private:
  struct TInnen;
  std::unique_ptr<TInnen> innen_;
};
