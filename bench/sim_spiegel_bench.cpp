// What publishing the simulated card to the simulator view costs the step
// loop. Runs X-only moves at 64000 steps/s with every wait taken out (a
// counter that says each wait is over at its first look), once on the card
// alone and once with the mirror writing into a shared Tafel, and prints
// the cost per cycle and per register access against the 15.6 us period.
//
//   ostrel_sim_spiegel_bench [CYCLES]   (default 1000000)
//   ostrel_sim_spiegel_bench CYCLES with|without
//                                       one run of one kind only, for
//                                       counting instructions with callgrind

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lpt_treiber.h"
#include "lpt_zaehler.h"
#include "optionen.h"
#include "sim_veroeffentlichung.h"
#include "treiber_sim.h"
#include "uhr.h"
#include "zahlen.h"
#include "zeko_lpt.h"

namespace {

// Each reading jumps 2^20 ticks (about a millisecond, far over a half
// period at 64000 steps/s, far under the 2^31 where tick differences wrap):
// every wait ends at its first look.
class TSofortZaehler final : public TZaehler {
 public:
  int64_t frequenz() const override { return 1'000'000'000; }
  int64_t jetzt() override { return stand_ += int64_t{1} << 20; }

 private:
  int64_t stand_ = 0;
};

// Counts the card's register accesses.
class TZaehlTreiber final : public TPortTreiber {
 public:
  explicit TZaehlTreiber(std::unique_ptr<TPortTreiber> innen) : innen_(std::move(innen)) {}
  const char* name() const override { return innen_->name(); }
  bool starten(std::string& grund) override { return innen_->starten(grund); }
  void beenden() override { innen_->beenden(); }
  bool waehleBasis(uint16_t basis, std::string& grund) override { return innen_->waehleBasis(basis, grund); }
  void keineBasis() override { innen_->keineBasis(); }
  bool lesen(uint16_t port, uint8_t& wert) override {
    ++zugriffe;
    return innen_->lesen(port, wert);
  }
  bool schreiben(uint16_t port, uint8_t wert) override {
    ++zugriffe;
    return innen_->schreiben(port, wert);
  }
  uint64_t zugriffe = 0;

 private:
  std::unique_ptr<TPortTreiber> innen_;
};

constexpr int kRunden = 7;

struct TLauf {
  double nsProZyklus;
  double zugriffeProZyklus;
};

// One run of n cycles.
TLauf messen(uint32_t n, bool spiegeln) {
  TLauf lauf{};
  {
    auto karte = std::make_shared<sim::TSimKarte>();
    auto treiber = std::make_unique<TZaehlTreiber>(std::make_unique<TSimTreiber>(karte));
    TZaehlTreiber* zaehlung = treiber.get();
    WinIoSetTreiber(std::move(treiber));
    std::unique_ptr<TSimVeroeffentlichung> veroeffentlichung;
    if (spiegeln) {
      std::string grund;
      veroeffentlichung = simVeroeffentlichen(karte, true, grund);
      if (!veroeffentlichung) {
        std::fprintf(stderr, "no segment: %s\n", grund.c_str());
        std::exit(1);
      }
    }
    TSofortZaehler zaehler;
    lptSetZaehler(&zaehler);
    if (!lptInit() || !lptTimerInit()) std::exit(1);
    lptSetAdresse("0xDF88");
    lptSetRefStop(false);
    zaehlung->zugriffe = 0;
    const int64_t t0 = monotonNs();
    lptFahrt(static_cast<int32_t>(n), 0, 0, 64000, 64000, 0);
    const int64_t t1 = monotonNs();
    lauf = {static_cast<double>(t1 - t0) / n,
            static_cast<double>(zaehlung->zugriffe) / n};
    lptExit();
    lptSetZaehler(nullptr);
    veroeffentlichung.reset();
    WinIoSetTreiber(nullptr);
  }
  return lauf;
}

}  // namespace

int main(int argc, char** argv) {
  // Operands only, read as the shared reader reads them: no option.
  const std::vector<std::string_view> operanden(argv + 1, argv + argc);
  const bool nurOperanden = std::all_of(operanden.begin(), operanden.end(), istOperand);
  const std::optional<int32_t> zyklen = operanden.empty() ? 1'000'000 : ganzzahlLesen(operanden[0]);
  const uint32_t n = zyklen && *zyklen > 0 ? static_cast<uint32_t>(*zyklen) : 0;
  const std::string art(operanden.size() > 1 ? operanden[1] : "");
  if (!nurOperanden || n == 0 || operanden.size() > 2 || (operanden.size() > 1 && art != "with" && art != "without")) {
    std::fprintf(stderr, "usage: ostrel_sim_spiegel_bench [CYCLES > 0 [with|without]]\n");
    return 2;
  }
  if (art != "") {
    const TLauf l = messen(n, art == "with");
    std::printf("%u cycles %s publishing: %.1f ns per cycle\n", n, art.c_str(), l.nsProZyklus);
    return 0;
  }
  // Alternating, and the best of each kind: the runs least disturbed by
  // other work, and drifts of the clock rate hit both alike.
  TLauf ohne{1e300, 0}, mit{1e300, 0};
  for (int runde = 0; runde < kRunden; ++runde) {
    const TLauf a = messen(n, false);
    const TLauf b = messen(n, true);
    if (a.nsProZyklus < ohne.nsProZyklus) ohne = a;
    if (b.nsProZyklus < mit.nsProZyklus) mit = b;
  }
  const double periode = 1e9 / 64000;
  const double mehr = mit.nsProZyklus - ohne.nsProZyklus;
  std::printf("step cycles at 64000 steps/s, waits taken out, best of %d runs of %u cycles\n", kRunden, n);
  std::printf("  register accesses per cycle:   %.1f\n", mit.zugriffeProZyklus);
  std::printf("  card alone:                    %8.1f ns per cycle\n", ohne.nsProZyklus);
  std::printf("  card publishing to the view:   %8.1f ns per cycle\n", mit.nsProZyklus);
  std::printf("  cost of publishing:            %8.1f ns per cycle, %.2f ns per access\n", mehr,
              mehr / mit.zugriffeProZyklus);
  std::printf("  share of the %.1f ns period:  %8.2f %%\n", periode, 100.0 * mehr / periode);
  return 0;
}
