/*
 * Times busy waits of one step period and turns their lateness into the highest step rate this PC
 * can hold. latenzPruefen checks the call and returns a closure; when run, it enters latenzLaufen,
 * which starts a TLatenzThread and polls its atomics for the progress line. The thread first times
 * port reads, then fills the bins of its TMessung, which must not be read before WaitFor has
 * joined. Percentiles, cycle work and two rates are then worked out in microseconds and written to
 * both the JSON tree and the text lines.
 */
#include "ctl_latenz.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include "lpt_abbruch.h"
#include "lpt_echtzeit.h"
#include "lpt_rampe.h"
#include "lpt_thread.h"
#include "lpt_zaehler.h"
#include "zahlen.h"
#include "zeko_lpt.h"
#include "zitat.h"

namespace {

constexpr int32_t kSekundenMax = 3600;
constexpr int64_t kRate = kMaxFreq;  // the fastest step rate: the shortest period
constexpr double kDehnung = 0.25;  // a period may stretch by this share of itself

// Buckets of the printed histogram: upper edges in microseconds.
constexpr std::array<double, 16> kFaecher{1,    2,    5,    10,    20,    50,    100,   200,
                                          500,  1000, 2000, 5000, 10000, 20000, 50000, 100000};

// Fine log-scale bins for the percentiles: bin k holds latenesses up to
// 10^(k / 200) ticks, so a percentile is read to about 1.2 %.
constexpr int kFeinProDekade = 200;
// Twelve decades make 2400 bins; feinBin puts anything later than that into the last one.
constexpr int kFeinBins = 12 * kFeinProDekade;

// Rounds up, so the bin's upper edge is never meaningfully below the value: 100 ticks go to bin
// 400 (edge 100), 101 ticks to bin 401 (edge about 101.2). The early return keeps 0 away from the
// logarithm.
int feinBin(int64_t ticks) {
  if (ticks <= 1) return 0;
  const int k = static_cast<int>(std::ceil(kFeinProDekade * std::log10(static_cast<double>(ticks))));
  return std::min(k, kFeinBins - 1);
}

double feinObergrenze(int bin) { return std::pow(10.0, static_cast<double>(bin) / kFeinProDekade); }

struct TMessung {
  std::string scheduling;
  int64_t wartungen = 0;
  int64_t maxTicks = 0;
  std::array<int64_t, kFaecher.size() + 1> faecher{};
  std::array<int64_t, kFeinBins> fein{};
  double refPruefungTicks = 0;  // one reference check
  double zugriffTicks = 0;      // one status read
  double lesungTicks = 0;       // one counter reading

  // Adds up bins until the count reaches the rank: with 250 waits and q = 0.99 that is ceil(247.5)
  // = 248. The bin's upper edge is returned, capped at maxTicks because the edge can lie above the
  // largest lateness seen. With no waits the rank is 0 and the result 0.
  double quantilTicks(double q) const {
    const auto rang = static_cast<int64_t>(std::ceil(q * static_cast<double>(wartungen)));
    int64_t summe = 0;
    for (int k = 0; k < kFeinBins; ++k) {
      summe += fein[static_cast<size_t>(k)];
      if (summe >= rang) return std::min(feinObergrenze(k), static_cast<double>(maxTicks));
    }
    return static_cast<double>(maxTicks);
  }
};

// Runs the measurement on a thread of its own, set up as the motion worker
// sets itself up. The launching thread reads only the atomics until it has
// joined.
class TLatenzThread final : public TArbeitsThread {
 public:
  TLatenzThread(int64_t dauerTicks, int64_t periodeTicks) : dauer_(dauerTicks), periode_(periodeTicks) {}
  // Joins here, not in the base class, because Execute uses m and the atomics, which are destroyed
  // before the base destructor runs.
  ~TLatenzThread() override { WaitFor(); }

  TMessung m;
  std::atomic<int64_t> vergangen{0};  // ticks measured so far
  std::atomic<int64_t> maxBisher{0};
  std::atomic<bool> fertig{false};

 protected:
  void Execute() override {
    // The worker's own set-up, called here rather than through the
    // time-critical priority so that its report can be shown.
    m.scheduling = lptEchtzeitEinrichten();
    // Timed after the scheduling is set up, so the costs apply to the same conditions as the
    // waits, and before beginn, so they take nothing from the measuring time.
    kostenMessen();
    int64_t t = lptZaehlerJetzt();
    const int64_t beginn = t;
    // An abort request (Ctrl-C) ends it at the next period, like a move.
    while (t - beginn < dauer_ && !lptAbbruchAngefordert()) {
      // Each period starts at the reading that ended the last one, so the time spent in eintragen
      // falls inside the next wait. With a period of 15625 ticks, a reading 15700 ticks after t0
      // is entered as 75; the loop leaves only above the period, so the lateness is at least 1.
      const int64_t t0 = t;
      do t = lptZaehlerJetzt();
      while (t - t0 <= periode_);
      eintragen(t - t0 - periode_);
      // Once in 1024 waits, about every 16 ms, to keep the store out of the other periods.
      if ((m.wartungen & 1023) == 0) vergangen.store(t - beginn, std::memory_order_relaxed);
    }
    // The exact final time: the last store in the loop may be up to 1023 waits old, and
    // latenzLaufen reports this value as seconds measured.
    vergangen.store(t - beginn);
    lptEchtzeitBeenden();
    fertig.store(true);
  }

 private:
  void eintragen(int64_t spaet) {
    ++m.wartungen;
    if (spaet > m.maxTicks) {
      m.maxTicks = spaet;
      maxBisher.store(spaet, std::memory_order_relaxed);
    }
    ++m.fein[static_cast<size_t>(feinBin(spaet))];
    const double us = static_cast<double>(spaet) * 1e6 / static_cast<double>(lptFrequenz);
    // Finds the first edge not below the value: 7 us passes 1, 2 and 5 and lands in bucket 3 (up
    // to 10). Above 100000 us f ends at 16, the extra bucket behind the edges.
    size_t f = 0;
    while (f < kFaecher.size() && us > kFaecher[f]) ++f;
    ++m.faecher[f];
  }

  // The part of a step cycle that is not waiting, on the selected port:
  // only reads, so that no line moves.
  void kostenMessen() {
    constexpr int kN = 200;
    int64_t t0 = lptZaehlerJetzt();
    for (int i = 0; i < kN; ++i) lptRefAktiv();
    int64_t t1 = lptZaehlerJetzt();
    m.refPruefungTicks = static_cast<double>(t1 - t0) / kN;
    for (int i = 0; i < kN; ++i) lptGetEingang(kPin10);  // 10 reads each
    t0 = lptZaehlerJetzt();
    m.zugriffTicks = static_cast<double>(t0 - t1) / (10.0 * kN);
    for (int i = 0; i < kN; ++i) lptZaehlerJetzt();
    t1 = lptZaehlerJetzt();
    // Between the two readings lie the 200 calls of the loop and the closing one, hence kN + 1.
    m.lesungTicks = static_cast<double>(t1 - t0) / (kN + 1);
  }

  int64_t dauer_, periode_;
};

std::string zahlText(double v, int stellen) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", stellen, v);
  return text;
}

// f counts buckets, not edges: 0 gives "up to 1 us", 9 gives "500 us - 1 ms", 16 gives "over 100
// ms".
std::string fachName(size_t f) {
  const auto einheit = [](double us) {
    return us >= 1000 ? zahlText(us / 1000, 0) + " ms" : zahlText(us, 0) + " us";
  };
  if (f == 0) return "up to " + einheit(kFaecher[0]);
  if (f == kFaecher.size()) return "over " + einheit(kFaecher.back());
  return einheit(kFaecher[f - 1]) + " - " + einheit(kFaecher[f]);
}

// The highest rate whose period p satisfies spaet <= kDehnung * p and
// arbeit <= p / 2 (both in microseconds), at most kRate.
double hoechsteRate(double spaetUs, double arbeitUs) {
  // Both conditions solved for p, the stricter one wins: 10 us late and 5 us of work need max(40,
  // 10) = 40 us, so 25000 steps/s.
  const double p = std::max(spaetUs / kDehnung, 2.0 * arbeitUs);
  return p > 0 ? std::min(static_cast<double>(kRate), 1e6 / p) : static_cast<double>(kRate);
}

void fortschrittZeigen(const TLatenzThread& t, int64_t dauer) {
  const double s = static_cast<double>(t.vergangen.load(std::memory_order_relaxed)) / static_cast<double>(lptFrequenz);
  const double max = static_cast<double>(t.maxBisher.load(std::memory_order_relaxed)) * 1e6 /
                     static_cast<double>(lptFrequenz);
  std::fprintf(stderr, "\rlatency: %.0f of %.0f s, largest so far %.1f us   ", s,
               static_cast<double>(dauer) / static_cast<double>(lptFrequenz), max);
}

int latenzLaufen(int32_t sekunden, TCtlAusgabe& aus) {
  const int64_t dauer = sekunden * lptFrequenz;
  // Whole ticks, remainder dropped; period_us below therefore reports the period really waited.
  const int64_t periode = lptFrequenz / kRate;
  TLatenzThread t(dauer, periode);
  t.Resume();
  const bool zeigen = isatty(STDERR_FILENO) == 1;
  while (!t.fertig.load()) {
    if (zeigen) fortschrittZeigen(t, dauer);
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  t.WaitFor();
  if (zeigen) std::fprintf(stderr, "\r%60s\r", "");
  const TMessung& m = t.m;

  const double tickUs = 1e6 / static_cast<double>(lptFrequenz);
  const double p50 = m.quantilTicks(0.5) * tickUs, p99 = m.quantilTicks(0.99) * tickUs,
               p999 = m.quantilTicks(0.999) * tickUs, max = static_cast<double>(m.maxTicks) * tickUs;
  const double arbeit = (m.refPruefungTicks + 10 * m.zugriffTicks + 6 * m.lesungTicks) * tickUs;
  const double rate = hoechsteRate(p999, arbeit), rateJede = hoechsteRate(max, arbeit);

  const double gemessen = static_cast<double>(t.vergangen.load()) / static_cast<double>(lptFrequenz);
  const bool abgebrochen = lptAbbruchAngefordert();
  auto& j = aus.json["latency"];
  j["seconds"] = sekunden;
  j["seconds_measured"] = gemessen;
  j["aborted"] = abgebrochen;
  j["period_us"] = static_cast<double>(periode) * tickUs;
  j["scheduling"] = m.scheduling;
  const TKernelArt kernel = lptKernelArt();
  j["kernel"] = {{"release", kernel.release}, {"preempt_rt", kernel.preemptRt}};
  j["waits"] = m.wartungen;
  j["lateness_us"] = {{"p50", p50}, {"p99", p99}, {"p99_9", p999}, {"max", max}};
  auto& hist = j["histogram"];
  hist = nlohmann::ordered_json::array();
  // The last bucket has no upper edge and is marked by -1.
  for (size_t f = 0; f < m.faecher.size(); ++f)
    hist.push_back({{"up_to_us", f < kFaecher.size() ? kFaecher[f] : -1.0}, {"waits", m.faecher[f]}});
  j["cycle_work_us"] = arbeit;
  j["reference_check_us"] = m.refPruefungTicks * tickUs;
  j["highest_rate"] = std::lround(rate);
  j["highest_rate_every_period"] = std::lround(rateJede);

  auto& z = aus.zeilen;
  z.push_back("latency: " + (abgebrochen ? zahlText(gemessen, 1) + " of " : "") + std::to_string(sekunden) +
              " s of busy waits of " + zahlText(static_cast<double>(periode) * tickUs, 1) +
              " us (64000 steps/s)" + (abgebrochen ? ", aborted" : "") + "; " + m.scheduling);
  z.push_back(lptKernelBericht());
  z.push_back("lateness of a wait    waits");
  for (size_t f = 0; f < m.faecher.size(); ++f) {
    // Empty buckets stay in the JSON only. Skipping them also keeps the percentage from dividing
    // by zero when no wait was recorded.
    if (m.faecher[f] == 0) continue;
    std::string zeile = "  " + fachName(f);
    zeile.resize(22, ' ');
    const std::string n = std::to_string(m.faecher[f]);
    zeile += std::string(n.size() < 10 ? 10 - n.size() : 0, ' ') + n + "  " +
             zahlText(100.0 * static_cast<double>(m.faecher[f]) / static_cast<double>(m.wartungen), 3) + " %";
    z.push_back(zeile);
  }
  z.push_back("lateness: p50 " + zahlText(p50, 1) + " us, p99 " + zahlText(p99, 1) + " us, p99.9 " +
              zahlText(p999, 1) + " us, max " + zahlText(max, 1) + " us");
  z.push_back("cycle work on this port: " + zahlText(arbeit, 2) + " us (reference check " +
              zahlText(m.refPruefungTicks * tickUs, 2) + " us)");
  z.push_back("highest step rate: " + std::to_string(std::lround(rate)) +
              " steps/s (99.9 % of periods stretched by at most 25 %, a cycle's work within half a period)");
  z.push_back("every period within 25 %: " + std::to_string(std::lround(rateJede)) + " steps/s");
  return kCtlOk;
}

}  // namespace

TCtlLauf latenzPruefen(const TCtlAufruf& a, std::string& fehler) {
  if (!a.operanden.empty()) {
    fehler = "latency takes no operands, got " + std::to_string(a.operanden.size());
    return {};
  }
  if (!ctlOptionenPruefen(a, {"seconds"}, fehler)) return {};
  int32_t sekunden = 10;
  for (const auto& [name, wert] : a.optionen) {
    const auto z = ganzzahlLesen(wert);
    if (!z || *z < 1 || *z > kSekundenMax) {
      fehler = "--seconds needs a whole number of seconds from 1 to " + std::to_string(kSekundenMax) +
               ", not " + zitat(wert);
      return {};
    }
    sekunden = *z;
  }
  // Captured by value, so the run does not depend on a still existing.
  return [sekunden](TCtlAusgabe& aus) { return latenzLaufen(sekunden, aus); };
}
