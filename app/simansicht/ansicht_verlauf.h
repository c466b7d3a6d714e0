#pragma once
// The step rate of each axis over the current or last move, worked out from
// the card's step samples: what the view plots and shows as "now".
//
// A move is a run of steps without a pause longer than kFahrtPause; the
// first step after such a pause starts a new one and the old curves go.
// The rate at a sample is the steps since an earlier sample of the same axis
// over the time between them, taken over at least kFensterSchritte steps and
// kFensterSekunden where the move has them: steady for a minor axis, whose
// steps come at uneven intervals, and through the odd late step of a busy
// machine, yet short beside any ramp. After the axis stood
// still for over 50 ms (and four of its last intervals) its rate starts over,
// and its curve drops to 0 there.
//
// A blended run, many segments without a stop, is one move with one
// unbroken curve per axis: the curve breaks only where the axis stood still.
// Where the view lost samples (the ring overran) the gap in time says
// nothing; there the steps made meanwhile say whether the axis kept going.
//
// The samples come from another process and are not trusted: one of no
// axis, or whose time or step count runs backwards, starts the axis over
// rather than giving a rate.

#include <array>
#include <cstdint>
#include <vector>

#include "sim_abbild.h"

struct TRatenPunkt {
  double zeit;  // seconds since the move's first step
  double rate;  // steps per second
  bool neu = false;  // the axis stood still before this point: the curve breaks here
};

inline constexpr double kFahrtPause = 1.0;  // seconds
inline constexpr uint64_t kFensterSchritte = 8;
inline constexpr double kFensterSekunden = 0.01;
// Points kept per axis; beyond, every second one goes.
inline constexpr size_t kKurvenPunkte = 20000;

class TFahrtVerlauf {
 public:
  // tickProSekunde comes from the record: it is kept within 1 .. 10^12.
  explicit TFahrtVerlauf(int64_t tickProSekunde);

  // Takes new samples, in the order the card wrote them. verlorenDavor:
  // samples were lost just before these.
  void aufnehmen(const std::vector<sim::TSimProbe>& proben, bool verlorenDavor = false);
  void leeren();

  const std::vector<TRatenPunkt>& kurve(sim::TAchse a) const { return achsen_[sim::index(a)].kurve; }
  // Seconds from the move's first to its last sample so far; 0 without one.
  double dauer() const;
  bool leer() const { return !begonnen_; }
  // The rate at the axis's last sample, 0 when it has none in this move.
  double letzteRate(sim::TAchse a) const;

 private:
  struct Roh {
    int64_t zeit;
    uint64_t schritte;
  };
  struct TAchse {
    std::vector<Roh> roh;  // this move's samples
    size_t fenster = 0;    // earliest sample of the current window
    std::vector<TRatenPunkt> kurve;
    bool neu = false;          // the next point of the curve breaks it
    bool nachVerlust = false;  // samples were lost before its next one
  };

  void ausduennen(TAchse& a);

  int64_t tickProSekunde_;
  bool begonnen_ = false;
  int64_t beginn_ = 0;
  int64_t letzte_ = 0;
  std::array<TAchse, 3> achsen_;
};

// The axis's rate now: from the verlauf while the axis is stepping, 0 once
// it has made no step for twice its last interval (and at least 20 ms).
double aktuelleRate(const TFahrtVerlauf& v, const sim::TSimZustand& z, sim::TAchse a, int64_t jetzt,
                    int64_t tickProSekunde);
