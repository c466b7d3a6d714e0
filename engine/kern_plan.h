#pragma once
// G-code on a machine with a profile: the interpreter's machine record and
// the path planner's limits taken from the profile, a program segment as the
// planner's segment, and the plan stage that gives every segment its planned
// speeds before it goes on (to the dry run's printer, the check pass, or the
// run). The plan stage looks ahead over the same window as the path move.

#include <deque>
#include <functional>
#include <string>

#include "bahn_planer.h"
#include "gcode_maschine.h"
#include "gcode_programm.h"
#include "gcode_senke.h"
#include "gcode_trockenlauf.h"
#include "profil.h"
#include "umrechnung.h"

// Axes (steps/mm, travel, max rate), arc tolerance, safe Z and output pins.
// The offsets come with the options (kern_versatz).
TGcodeMaschine gcodeMaschineAusProfil(const TProfil& p);
// Steps/mm, max rate and acceleration per axis, and the junction deviation;
// blended corners rounded (TBahnGrenzen::eckenRunden).
TBahnGrenzen bahnGrenzenAusProfil(const TProfil& p);

// The options a program starts with from the machine steps start: the
// position in mm, the resume line and the profile's path mode.
TGcodeOptionen gcodeOptionen(const TProfil& p, const TAchsWerte& start, long abZeile);

// The segment from the machine steps von to its end, in motor steps (the
// sign of an inverted axis flipped), with its feed and mode.
TBahnSegment gcodeBahnSegment(const TProfil& p, const TGcodeSegment& s, const TAchsWerte& von);

// A probing move's time when it runs to its target at its rate (no ramps).
inline double gcodeAntastDauerS(const TGcodeSegment& s) { return s.bahnMmMin > 0 ? s.laengeMm / s.bahnMmMin * 60 : 0; }

// Plans the segments as the run will move them: blended chains through the
// look-ahead planner, the other segments each from rest to rest. A segment
// leaves with its plan once the planner has fixed it; every other action
// first flushes the planner (the machine is at rest for it), so the order of
// actions is kept. Holds at most the planner's window.
class TGcodePlanStufe : public TGcodeSenke {
 public:
  using TWeiter = std::function<void(const TGcodeSegment&, const TGcodePlanWerte&)>;
  // fenster: the segments the planner looks ahead at least; 0 takes the
  // path move's window.
  TGcodePlanStufe(const TProfil& p, const TAchsWerte& start, TGcodeSenke& danach, TWeiter segmentWeiter,
                  size_t fenster = 0);

  void aktion(const TGcodeAktion& a) override;
  // A probing move needs the machine at rest: what the planner holds goes
  // first; the segments after it start where it ended.
  TGcodeTastErgebnis antasten(const TGcodeAntasten& a) override;

  // The chords of a rounded corner (TGeplantesSegment::verbindung), each as
  // the planner fixed it, between the segment before the corner and the one
  // after it: the run moves them. Without a receiver (the dry run, the
  // check pass) a chord's time counts with the segment after it.
  using TSehne = std::function<void(const TGeplantesSegment&)>;
  void sehnenWeiter(TSehne s) { sehne_ = std::move(s); }

  // The feed override asked while the program runs (percent): above 100 %
  // what the planner holds is replanned at it and the segments after it
  // planned at it (TBahnPlaner::setzeVorschub). None: planned at 100 %.
  void vorschubQuelle(std::function<int()> prozent) { vorschub_ = std::move(prozent); }

  // Hands on everything still in the planner.
  void leeren();
  // The planned time of the segments handed on so far, seconds.
  double dauerS() const { return dauerS_; }
  // During segmentWeiter: the segment as the planner fixed it (its steps
  // from where the one before ended, and its speeds), for the executor;
  // nullptr for a segment that moves nothing or that the planner refused.
  const TGeplantesSegment* geplant() const { return geplant_; }

 private:
  void segment(const TGcodeSegment& s);
  void hinweis(const TGcodeHinweis& h);
  void eines();
  void vorschubFolgen();

  const TProfil& p_;
  TBahnPlaner planer_;
  TGcodeSenke& danach_;
  TWeiter weiter_;
  TSehne sehne_;
  std::function<int()> vorschub_;
  TAchsWerte pos_;
  struct TWartend {
    TGcodeSegment s;
    bool leer;  // moves nothing (or a note): the planner does not hold it
    bool istHinweis = false;
    TGcodeHinweis hinweis;
  };
  std::deque<TWartend> wartend_;
  double dauerS_ = 0;
  double rundungS_ = 0;  // chords of a rounded corner taken out, for the segment after them
  const TGeplantesSegment* geplant_ = nullptr;
};
