#pragma once
// The dry run: what a program would do, printed instead of done. Plain text
// for a person, or JSON Lines (one object per action) for a script, ending
// in a summary. And the preview: the tool path as an SVG picture.

#include <array>
#include <optional>
#include <ostream>
#include <vector>

#include "gcode_leser.h"
#include "gcode_maschine.h"
#include "gcode_programm.h"
#include "gcode_senke.h"

struct TGcodeZusammenfassung {
  long segmente = 0;
  double laengeMm = 0;
  double dauerS = 0;                    // at full rate without ramps, or as planned; dwells, no pauses or waits
  bool leer = true;                     // no segment: no bounds
  std::array<double, 3> minMm{}, maxMm{};  // bounds of the segment ends, program coordinates
};

// A segment's planned speeds along the path (mm/min) and how long it takes,
// from the path planner of the machine that runs it.
struct TGcodePlanWerte {
  double einMmMin = 0, reiseMmMin = 0, ausMmMin = 0;
  double dauerS = 0;
};

// Writes every action as it comes. Positions are the program's, in mm
// ("to_mm"), and the machine's steps ("to_steps"); "feed_mm_min" is the
// rate the segment runs at.
class TGcodeTrockenlauf : public TGcodeSenke {
 public:
  enum class Format { Text, Json };
  TGcodeTrockenlauf(std::ostream& aus, Format format) : aus_(aus), format_(format) {}

  void aktion(const TGcodeAktion& a) override;
  // The segment with its plan: the speeds are printed, and the summary's
  // time is the planned one.
  void geplant(const TGcodeSegment& s, const TGcodePlanWerte& w);

  const TGcodeZusammenfassung& zusammenfassung() const { return z_; }
  void zusammenfassungSchreiben();

 private:
  // art: how the move is named ("rapid" or "feed" when none).
  void schreiben(const TGcodeSegment& s, const TGcodePlanWerte* w, const char* art = nullptr);
  std::ostream& aus_;
  Format format_;
  TGcodeZusammenfassung z_;
};

// The preview: XY from above, the travel as a frame, rapids dashed, feeds
// solid. Streams: the picture's frame is the travel, so nothing is held.
class TGcodeSvg : public TGcodeSenke {
 public:
  TGcodeSvg(std::ostream& aus, const TGcodeMaschine& m);
  // Draws the segments; every other action leaves the picture as it is.
  void aktion(const TGcodeAktion& a) override;
  // Closes the picture; call once after the pass.
  void abschliessen();

 private:
  void segment(const TGcodeSegment& s);
  void pfadSchliessen();
  std::ostream& aus_;
  double yOben_, strich_ = 1;
  bool offen_ = false, eilgang_ = false;
  long punkte_ = 0;
};

// Hands every action to several sinks.
class TGcodeVerteiler : public TGcodeSenke {
 public:
  void dazu(TGcodeSenke& s) { senken_.push_back(&s); }
  void aktion(const TGcodeAktion& a) override {
    for (auto* x : senken_) x->aktion(a);
  }
  // Every sink is told; the first one answers.
  TGcodeTastErgebnis antasten(const TGcodeAntasten& a) override {
    std::optional<TGcodeTastErgebnis> e;
    for (auto* x : senken_) {
      const TGcodeTastErgebnis r = x->antasten(a);
      if (!e) e = r;
    }
    return e ? *e : gcodeTastAnnahme(a);
  }

 private:
  std::vector<TGcodeSenke*> senken_;
};

// Checks the program whole, then (only when it is sound) runs it into the
// printer `aus` (may be null) and the preview `svg` (may be null). The
// summary comes last in `aus`.
TGcodeErgebnis gcodeTrockenlauf(TGcodeLeser& leser, const TGcodeMaschine& m, const TGcodeOptionen& o,
                                std::ostream* aus, TGcodeTrockenlauf::Format format, std::ostream* svg);
