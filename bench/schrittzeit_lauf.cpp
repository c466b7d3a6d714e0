/*
 * Sets up the simulated card and runs moves on it, then turns the recorded edges into one TLauf.
 * schrittzeitLauf chooses the moves for a rate, runs them one by one and hands each one's new
 * edges with its plan to a single TSchrittzeitAuswertung, which gathers the figures over the run.
 * Each run builds its back end anew and takes it out at the end. The two output functions read a
 * finished TLauf and change nothing.
 */
#include "schrittzeit_lauf.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "lpt_rampe.h"
#include "lpt_treiber.h"
#include "schrittzeit_optionen.h"
#include "schrittzeit_plan.h"
#include "treiber_sim.h"
#include "treiber_spur.h"
#include "zahlen.h"
#include "zeko_lpt.h"

using json = nlohmann::ordered_json;

namespace {

// The default ramped move: what the window starts with.
constexpr int32_t kRampeSchritte = 1000, kRampeStart = 400, kRampeArbeit = 1200, kRampeMs = 200;

}  // namespace

// Builds the back end from the inside out: the card, then the trace around it, then the recorder
// outermost. An earlier session is closed first. An empty fehler with a false result means the
// port library's own steps failed, not the trace.
bool schrittzeitEinrichten(bool spur, bool aufnehmen, const std::string& spurDatei, TAufnahmeTreiber*& aufnahme,
                           std::string& fehler) {
  lptExit();
  aufnahme = nullptr;
  fehler.clear();
  std::unique_ptr<TPortTreiber> t = std::make_unique<TSimTreiber>(std::make_shared<sim::TSimKarte>());
  if (spur) {
    std::string grund;
    t = TSpurTreiber::oeffnen(std::move(t), spurDatei, "ostrel_schrittzeit", grund);
    if (!t) {
      fehler = "no trace: " + grund;
      return false;
    }
  }
  if (aufnehmen) {
    auto a = std::make_unique<TAufnahmeTreiber>(std::move(t));
    // The plain pointer is taken before ownership moves on. It does not own the recorder and must
    // not be used once the back end is replaced.
    aufnahme = a.get();
    t = std::move(a);
  }
  WinIoSetTreiber(std::move(t));
  if (!lptInit() || !lptTimerInit()) return false;
  lptSetAdresse("0xDF88");
  return lptPortVorhanden();
}

namespace {

struct TFahrt {
  int32_t x, start, arbeit, rampe;
};

}  // namespace

std::optional<TLauf> schrittzeitLauf(const std::string& rate, TEchtzeitWahl wahl, bool spur, double sekunden,
                                     const std::string& spurDatei, std::string& fehler) {
  TLauf l{rate, wahl, spur, {}, 0, {}};
  // The choice outlives the run; the caller sets it back when all runs are done.
  lptSetEchtzeitWahl(wahl);
  TAufnahmeTreiber* a = nullptr;
  if (!schrittzeitEinrichten(spur, true, spurDatei, a, fehler)) return std::nullopt;

  std::vector<TFahrt> fahrten;
  if (rate == "ramp") {
    // The default move, back and forth, as often as the run's length takes.
    const std::vector<int32_t> p =
        schrittzeitPlan(kRampeSchritte, 0, 0, kRampeStart, kRampeArbeit, kRampeMs, lptFrequenz);
    double dauer = 0;
    for (int32_t t : p) dauer += static_cast<double>(t) / static_cast<double>(lptFrequenz);
    // Rounds up to whole moves, at least one: a plan of 0.9 s and a run of 10 s give ceil(11.1) =
    // 12 moves.
    const auto n = static_cast<size_t>(std::max(1.0, std::ceil(sekunden / dauer)));
    // Even moves go forward and odd ones back, so the axis stays between 0 and 1000 steps however
    // long the run is.
    for (size_t i = 0; i < n; ++i)
      fahrten.push_back({i % 2 == 0 ? kRampeSchritte : -kRampeSchritte, kRampeStart, kRampeArbeit, kRampeMs});
  } else {
    // Dereferenced unchecked: rate must already have passed the option check, which lets through
    // only "ramp" and whole numbers.
    const int32_t f = *ganzzahlLesen(rate);
    // 64000 steps/s for 10 s make 640000 steps. At least 2 are needed, since one edge alone has no
    // cycle length: 1 step/s for 0.05 s would round to 0. Start and working rate are equal, so
    // there is no ramp.
    fahrten.push_back({std::max<int32_t>(2, static_cast<int32_t>(std::llround(f * sekunden))), f, f, 0});
  }
  size_t kanten = 0;
  for (const TFahrt& f : fahrten) kanten += lptBetrag(f.x);
  // Asks for room before the first move, so that storage need not grow while edges are being
  // timed; 16 are to spare.
  a->reservieren(kanten + 16);

  TSchrittzeitAuswertung auswertung(lptFrequenz);
  // The recorder gathers the edges of all moves in one list. These offsets mark where the current
  // move begins, so cycles are never compared across two moves.
  size_t s0 = 0, f0 = 0;
  for (const TFahrt& f : fahrten) {
    lptStartVektorfahrt(f.x, 0, 0, f.start, f.arbeit, f.rampe);
    const auto& s = a->steigend();
    const auto& fa = a->fallend();
    auswertung.fahrt(schrittzeitPlan(f.x, 0, 0, f.start, f.arbeit, f.rampe, lptFrequenz), s.data() + s0,
                     s.size() - s0, fa.data() + f0, fa.size() - f0);
    s0 = s.size();
    f0 = fa.size();
  }
  l.fahrten = fahrten.size();
  // Worker state and figures are fetched while the recorder is still installed; after
  // WinIoSetTreiber below, a is no longer valid.
  l.lage = a->lage();
  l.e = auswertung.ergebnis();
  lptExit();
  WinIoSetTreiber(nullptr);
  if (spur) std::filesystem::remove(spurDatei);
  return l;
}

// The ramp's text repeats kRampeStart and kRampeArbeit and has to change with them.
std::string rateText(const std::string& r) { return r == "ramp" ? "ramp 400-1200" : r + "/s"; }

void zeileDrucken(const TLauf& l) {
  const TSchrittzeitErgebnis& e = l.e;
  // The column widths follow the table heading printed in main; change both together.
  std::printf("%-14s %-6s %-5s %8llu %+8.3f %8.2f %8.2f %9.2f %10.1f %5llu %7.2f..%-8.2f %s\n",
              rateText(l.rate).c_str(), wahlName(l.wahl), l.spur ? "on" : "off",
              static_cast<unsigned long long>(e.schritte), e.periodenFehlerProzent, e.spaetP50Us, e.spaetP99Us,
              e.spaetP999Us, e.spaetMaxUs, static_cast<unsigned long long>(e.ueber1ms), e.pulsMinUs, e.pulsMaxUs,
              l.lage.text().c_str());
  if (e.abweichend != 0) std::printf("  (%llu moves had another edge count than planned)\n",
                                     static_cast<unsigned long long>(e.abweichend));
  // Shows each row as soon as its run ends, even when the output goes to a pipe.
  std::fflush(stdout);
}

json laufJson(const TLauf& l) {
  const TSchrittzeitErgebnis& e = l.e;
  return json{{"rate", l.rate},
              {"scheduling", wahlName(l.wahl)},
              {"tracing", l.spur},
              {"worker", l.lage.text()},
              {"moves", l.fahrten},
              {"steps", e.schritte},
              {"cycles_compared", e.verglichen},
              {"seconds", e.dauerS},
              {"period_error_percent", e.periodenFehlerProzent},
              {"lateness_us",
               {{"min", e.spaetMinUs}, {"p50", e.spaetP50Us}, {"p99", e.spaetP99Us}, {"p99_9", e.spaetP999Us},
                {"max", e.spaetMaxUs}}},
              {"edges_over_1ms_late", e.ueber1ms},
              {"pulse_width_us", {{"min", e.pulsMinUs}, {"max", e.pulsMaxUs}}},
              {"moves_off_plan", e.abweichend}};
}
