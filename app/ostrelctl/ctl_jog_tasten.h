#pragma once
// ostrelctl jog --keys: jogging from the terminal's keys. The arrows move X
// and Y, PgUp/PgDn Z; 0 chooses continuous jogging, 1, 2 and 3 steps of 1,
// 0.1 and 0.01 mm; + and - the speed; q or Esc ends.
//
// The moves run as one G-code job fed line by line (G91 moves through a
// TZeilenQuelle, the plan stage looking ahead over kPlanFenster lines): a
// step is one line; continuous jogging gives short lines of kStueckNs worth
// of motion each (at least kStueckSchritte steps), no more than kVorlaufNs
// (at least kVorlaufStuecke lines) ahead of the machine, for as long as the
// key repeats (a key counts as held for kGedruecktNs after it came: longer
// than a terminal's repeat interval). When it stops repeating the source
// has no line ready, so the run's plan stage ends what it holds at rest:
// the axis decelerates and stops within kGedruecktNs + the lines ahead +
// the time to stop from the jog's speed, which is capped at kBremsS: about
// 150 ms. Every move is cut at the soft limits: a jog stops
// at the travel's end instead of being refused. The positions are kept in
// tenths of a micrometre relative to the start, so steps never drift.

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "ctl_befehle.h"

// What the jog source needs of an axis: its travel and top speed.
struct TJogAchse {
  double startMm = 0;  // machine position at the start
  double minMm = 0, maxMm = 0;
  double vMaxMmS = 0;  // the continuous jog's top speed (see jogHoechstMmS)
  double schritteProMm = 1;
};

// The top speed of continuous jogging on an axis: its rate limit, but no
// faster than it can stop from in kBremsS.
double jogHoechstMmS(double maxRateMmMin, double beschleunigungMmS2);

// The pacing of the jog's lines, on a clock given by the caller (ns), so
// that it is exact under test. Not thread-safe: TJogQuelle guards it.
class TJogGeber {
 public:
  static constexpr int64_t kGedruecktNs = 50'000'000;
  static constexpr int64_t kVorlaufNs = 60'000'000;
  static constexpr int64_t kVorlaufStuecke = 4;
  static constexpr int64_t kStueckNs = 5'000'000;
  static constexpr double kStueckSchritte = 2;
  static constexpr size_t kPlanFenster = 2;
  static constexpr double kBremsS = 0.03;
  static constexpr size_t kSchritteHoechst = 3;  // steps waiting beyond these are dropped
  static constexpr int64_t kEinheitenJeMm = 10000;

  explicit TJogGeber(const std::array<TJogAchse, 3>& achsen) : achsen_(achsen) {}

  // The speed as a fraction of the top speed (0 < f <= 1).
  void setAnteil(double f) { anteil_ = f; }
  double anteil() const { return anteil_; }
  // A key of continuous jogging: axis (0 X, 1 Y, 2 Z), direction +1 or -1.
  void taste(size_t achse, int richtung, int64_t jetzt);
  // A step of mm along the axis, cut at the travel. False when nothing is
  // left to move there (at the limit) or too many steps wait.
  bool schritt(size_t achse, int richtung, double mm);
  // Stops continuous jogging at once (what is given still runs).
  void loslassen() { bis_ = 0; }

  // Whether a line is ready or is coming soon (a key is held).
  bool bereit(int64_t jetzt) const;
  // The next line, if one is due at jetzt. None with weckenNs set: ask
  // again then (0: only after the next key).
  std::optional<std::string> naechste(int64_t jetzt, int64_t& weckenNs);

  // Whether the last piece was cut at the travel's end.
  bool amEnde() const { return amEnde_; }
  // The position all lines given so far lead to, machine mm.
  double zielMm(size_t achse) const;

 private:
  // Up to e units along the axis within the travel (e signed).
  int64_t kappen(size_t achse, int64_t e) const;
  std::string zeile(size_t achse, int64_t e);

  std::array<TJogAchse, 3> achsen_;
  std::array<int64_t, 3> rel_{};  // units from the start, given so far
  double anteil_ = 0.5;
  size_t achse_ = 0;
  int richtung_ = 1;
  int64_t bis_ = 0;   // the key counts as held until then
  int64_t ende_ = 0;  // when the machine is through what was given, at the jog's speed
  bool offen_ = false;  // continuous lines given since the last rest
  bool amEnde_ = false;
  std::deque<std::string> schritte_;
};

TCtlLauf ctlJogTastenPruefen(const TCtlAufruf& a, std::string& fehler);
