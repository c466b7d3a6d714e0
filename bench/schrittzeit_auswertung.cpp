/*
 * Compares recorded step edges with the planned periods and condenses them into figures. Each call
 * of fahrt adds one move's edges to running sums and to a list of latenesses in counter ticks;
 * ergebnis then turns these into microseconds, a histogram, a course over time and percentiles.
 * Latenesses are differences within one move, so pauses between moves do not enter them, though
 * they do count in the duration.
 */
#include "schrittzeit_auswertung.h"

#include <algorithm>
#include <cmath>

double histogrammObergrenzeUs(int bin) {
  if (bin >= kHistogrammBins - 1) return INFINITY;
  return 0.1 * std::pow(10.0, bin / 20.0);
}

namespace {

// Inverse of histogrammObergrenzeUs, 20 bins per decade: 0.5 us gives ceil(13.98) = 14, whose
// upper bound is 0.501 us. The negated test also sends early (negative) steps and NaN to bin 0.
int histogrammBin(double us) {
  if (!(us > 0.1)) return 0;
  const int k = static_cast<int>(std::ceil(20.0 * std::log10(us / 0.1)));
  return std::clamp(k, 0, kHistogrammBins - 1);
}

}  // namespace

void TSchrittzeitAuswertung::fahrt(const std::vector<int32_t>& plan, const int64_t* steigend,
                                   size_t nSteigend, const int64_t* fallend, size_t nFallend) {
  if (nSteigend != plan.size()) ++e_.abweichend;
  e_.schritte += nSteigend;
  if (nSteigend == 0) return;
  if (erste_) {
    beginn_ = steigend[0];
    erste_ = false;
  }
  ende_ = steigend[nSteigend - 1];

  const size_t n = std::min(nSteigend, plan.size());
  // plan[k] is the period from edge k to edge k + 1, so the last edge's period has no end to
  // measure.
  for (size_t k = 0; k + 1 < n; ++k) {
    const int64_t laenge = steigend[k + 1] - steigend[k];
    summeL_ += laenge;
    summeP_ += plan[k];
    spaet_.push_back(laenge - plan[k]);
    spaetZeit_.push_back(steigend[k + 1]);
  }
  const size_t nPuls = std::min(nSteigend, nFallend);
  for (size_t k = 0; k < nPuls; ++k) {
    const int64_t b = fallend[k] - steigend[k];
    pulsMin_ = std::min(pulsMin_, b);
    pulsMax_ = std::max(pulsMax_, b);
  }
}

TSchrittzeitErgebnis TSchrittzeitAuswertung::ergebnis() {
  TSchrittzeitErgebnis e = e_;
  e.verglichen = spaet_.size();
  e.dauerS = static_cast<double>(ende_ - beginn_) / static_cast<double>(frequenz_);
  if (summeP_ > 0) e.periodenFehlerProzent = static_cast<double>((summeL_ - summeP_) / summeP_ * 100.0L);
  if (pulsMin_ <= pulsMax_) {
    e.pulsMinUs = us(pulsMin_);
    e.pulsMaxUs = us(pulsMax_);
  }
  if (spaet_.empty()) return e;

  // Over time, per millisecond of the run.
  const int64_t ms = std::max<int64_t>(1, frequenz_ / 1000);
  int64_t fenster = -1;
  for (size_t i = 0; i < spaet_.size(); ++i) {
    const int64_t f = (spaetZeit_[i] - beginn_) / ms;
    const double v = us(spaet_[i]);
    // Edges come in time order, so a new window opens a new entry, which keeps that millisecond's
    // worst lateness.
    if (f != fenster) {
      e.verlauf.push_back({static_cast<double>(f) / 1000.0, v});
      fenster = f;
    } else {
      e.verlauf.back()[1] = std::max(e.verlauf.back()[1], v);
    }
    ++e.histogramm[static_cast<size_t>(histogrammBin(v))];
    if (v > 1000.0) ++e.ueber1ms;
  }

  // Sorted as a copy, because spaet_ has to stay index for index with spaetZeit_.
  std::vector<int64_t> s = spaet_;
  // Nearest rank: for 5 values q = 0.5 gives ceil(2.5) - 1 = 2, the middle one.
  const auto rang = [&s](double q) {
    const auto i = static_cast<size_t>(std::ceil(q * static_cast<double>(s.size()))) - 1;
    return std::min(i, s.size() - 1);
  };
  std::sort(s.begin(), s.end());
  e.spaetMinUs = us(s.front());
  e.spaetP50Us = us(s[rang(0.5)]);
  e.spaetP99Us = us(s[rang(0.99)]);
  e.spaetP999Us = us(s[rang(0.999)]);
  e.spaetMaxUs = us(s.back());
  return e;
}
