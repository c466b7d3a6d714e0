#pragma once
// Holds recorded clock edges against the intended schedule.
//
// Each period of the step loop is measured from its own start, so a late
// edge is never caught up: the next period simply starts late. The figures
// therefore look at one cycle at a time. For the rising edges s_0, s_1, ...
// of a move and the intended periods P_0, P_1, ... (schrittzeit_plan.h):
//
//   cycle length   L_k = s_(k+1) - s_k
//   lateness       V_(k+1) = s_(k+1) - (s_k + P_k) = L_k - P_k
//                  how much later than one intended period after the
//                  previous edge an edge came; negative when early
//   period error   (sum L_k - sum P_k) / sum P_k, in percent: how much
//                  longer the move took than its schedule
//   pulse width    f_k - s_k, with f_k the falling edge of cycle k
//
// The last cycle of a move has no following edge and is not compared; nor
// is anything across two moves.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// Lateness histogram on a log scale: bin 0 takes everything up to 0.1 us
// (early edges too); bin k > 0 takes (10^((k-1)/20), 10^(k/20)] * 0.1 us;
// the last bin everything above.
inline constexpr int kHistogrammBins = 141;
double histogrammObergrenzeUs(int bin);

struct TSchrittzeitErgebnis {
  uint64_t schritte = 0;     // rising edges recorded
  uint64_t verglichen = 0;   // cycles compared
  uint64_t abweichend = 0;   // moves whose edge count differed from the plan
  double dauerS = 0;         // from the first edge to the last
  double periodenFehlerProzent = 0;
  double spaetMinUs = 0, spaetP50Us = 0, spaetP99Us = 0, spaetP999Us = 0, spaetMaxUs = 0;
  uint64_t ueber1ms = 0;     // edges more than 1 ms late: holes, not jitter
  double pulsMinUs = 0, pulsMaxUs = 0;

  // Lateness over time: the largest lateness in each millisecond of the
  // run that has edges, as (seconds since the first edge, us).
  std::vector<std::array<double, 2>> verlauf;
  std::array<uint64_t, kHistogrammBins> histogramm{};
};

class TSchrittzeitAuswertung {
 public:
  // frequenz: counter ticks per second.
  explicit TSchrittzeitAuswertung(int64_t frequenz) : frequenz_(frequenz) {}

  // One move: its plan and its recorded edges (as many as there are).
  void fahrt(const std::vector<int32_t>& plan, const int64_t* steigend, size_t nSteigend,
             const int64_t* fallend, size_t nFallend);

  TSchrittzeitErgebnis ergebnis();

 private:
  double us(int64_t ticks) const { return static_cast<double>(ticks) * 1e6 / static_cast<double>(frequenz_); }

  int64_t frequenz_;
  TSchrittzeitErgebnis e_;
  bool erste_ = true;
  int64_t beginn_ = 0, ende_ = 0;
  long double summeL_ = 0, summeP_ = 0;
  std::vector<int64_t> spaet_;           // lateness of every compared edge, ticks
  std::vector<int64_t> spaetZeit_;       // and the edge's time
  int64_t pulsMin_ = INT64_MAX, pulsMax_ = INT64_MIN;
};
