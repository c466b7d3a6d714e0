// The path move's figures on a fixed machine (100 steps/mm, 3000 mm/min,
// 200 mm/s^2 on every axis, 0.01 mm corner deviation, arcs as chords within
// 0.002 mm): the job time of a spiral of arcs planned as exact stop, blended,
// and the feed's lower bound; then a stretch of it run blended on the
// simulated card with the real counter on the motion worker, with each
// step's lateness next to a bare busy wait over the same intervals on a
// thread set up the same way, in the same run.
//
// The spiral is the one of LinuxCNC's arcspiral.ngc, made here: 1000
// clockwise arcs of 0.1 rad each about the origin, the radius shrinking
// from 2 in by 0.002 in per arc, at 24 in/min.
//
//   ostrel_bahn_bench [--seconds=S] [--feed=MM_PER_MIN] [--no-run]
//   ostrel_bahn_bench --cost=N
//
// --cost=N runs N cycles of the vector move and of the path move (one
// straight X segment) with a counter that ends every wait at its first look,
// for callgrind to count what a cycle's work is:
//   valgrind --tool=callgrind --toggle-collect='lptFahrt*' ostrel_bahn_bench --cost=N
//   valgrind --tool=callgrind --toggle-collect='lptBahn*' ostrel_bahn_bench --cost=N

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bahn_planer.h"
#include "bench_optionen.h"
#include "lpt_bahn.h"
#include "lpt_echtzeit.h"
#include "lpt_treiber.h"
#include "lpt_zaehler.h"
#include "mm_schritte.h"
#include "schritt_zeiten.h"
#include "sim_karte.h"
#include "treiber_sim.h"
#include "zeko_lpt.h"

namespace {

constexpr double kToleranzMm = 0.002;

TBahnGrenzen maschine() {
  TBahnGrenzen g;
  for (TAchsGrenze& a : g.achse) a = {100.0, 3000.0, 200.0};
  g.abweichungMm = 0.01;
  return g;
}

// The spiral as chords in steps, each arc cut into as many equal chords as
// keep them within the tolerance of it.
std::vector<TBahnSegment> spirale(double vorschub, TBahnModus modus) {
  constexpr double kZoll = 25.4;
  std::vector<TBahnSegment> p;
  double w = std::atan2(-1.012731, 1.724638);
  double r = 1.998 * kZoll;
  auto schritte = [](double mm) { return schritteGerundet(mm, 100.0); };
  int64_t x = schritte(r * std::cos(w)), y = schritte(r * std::sin(w));
  for (int bogen = 0; bogen < 999; ++bogen) {
    const double rEnde = r - 0.002 * kZoll;
    const double winkel = 2.0 * std::acos(1.0 - kToleranzMm / std::max(rEnde, kToleranzMm));
    const int n = std::max(1, static_cast<int>(std::ceil(0.1 / winkel)));
    for (int i = 1; i <= n; ++i) {
      const double t = static_cast<double>(i) / n;
      const double ri = r + (rEnde - r) * t, wi = w - 0.1 * t;
      const int64_t xi = schritte(ri * std::cos(wi)), yi = schritte(ri * std::sin(wi));
      TBahnSegment s;
      s.dx = static_cast<int32_t>(xi - x);
      s.dy = static_cast<int32_t>(yi - y);
      s.vorschubMmMin = vorschub;
      s.modus = modus;
      if (s.dx != 0 || s.dy != 0) p.push_back(s);
      x = xi;
      y = yi;
    }
    r = rEnde;
    w -= 0.1;
  }
  return p;
}

std::vector<TGeplantesSegment> planen(const std::vector<TBahnSegment>& p) {
  TBahnPlaner planer(maschine(), TlptBahnTakt{}.fenster);
  std::vector<TGeplantesSegment> plan;
  for (const TBahnSegment& s : p) {
    while (planer.voll()) plan.push_back(planer.entnehmen());
    planer.schieben(s);
  }
  planer.abschliessen();
  while (planer.bereit()) plan.push_back(planer.entnehmen());
  return plan;
}

double dauer(const std::vector<TGeplantesSegment>& plan) {
  double t = 0.0;
  for (const TGeplantesSegment& s : plan) t += s.dauer();
  return t;
}

struct TVerteilung {
  double p50 = 0, p99 = 0, max = 0;  // us
};

TVerteilung verteilung(std::vector<int64_t> v) {
  TVerteilung d;
  if (v.empty()) return d;
  std::sort(v.begin(), v.end());
  const double us = 1e6 / static_cast<double>(lptFrequenz);
  auto bei = [&](double q) { return static_cast<double>(v[static_cast<size_t>(q * static_cast<double>(v.size() - 1))]) * us; };
  d.p50 = bei(0.5);
  d.p99 = bei(0.99);
  d.max = static_cast<double>(v.back()) * us;
  return d;
}

// The floor: the same intervals waited out back to back, each from the
// reading that ended the wait before, with nothing else in the loop.
std::vector<int64_t> boden(const std::vector<TSchrittZeit>& z) {
  std::vector<int64_t> spaet(z.size());
  std::thread t([&] {
    lptEchtzeitEinrichten();
    int64_t ist = lptZaehlerJetzt();
    for (size_t i = 0; i < z.size(); ++i) {
      const int64_t ziel = ist + z[i].abstand;
      int64_t jetzt;
      while ((jetzt = lptZaehlerJetzt()) < ziel) {
      }
      spaet[i] = jetzt - ziel;
      ist = jetzt;
    }
    lptEchtzeitBeenden();
  });
  t.join();
  return spaet;
}

// Every reading a second after the one before: no wait ever holds.
class TSofortZaehler final : public TZaehler {
 public:
  int64_t frequenz() const override { return 1'000'000'000; }
  int64_t jetzt() override { return stand_ += 1'000'000'000; }

 private:
  int64_t stand_ = 0;
};

int kosten(uint32_t n) {
  TSofortZaehler z;
  lptSetZaehler(&z);
  WinIoSetTreiber(std::make_unique<TSimTreiber>(std::make_shared<sim::TSimKarte>()));
  if (!lptInit() || !lptTimerInit()) return 1;
  lptSetAdresse("0xDF88");
  lptSetRefStop(false);
  lptFahrt(static_cast<int32_t>(n), 0, 0, 64000, 64000, 0);
  bool gegeben = false;
  TBahnGrenzen g = maschine();
  for (TAchsGrenze& a : g.achse) a.maxRateMmMin = 38400.0;  // 64000 steps/s
  const TlptBahnErgebnis e = lptBahn(
      [&](TBahnSegment& s) {
        if (gegeben) return false;
        s = {};
        s.dx = static_cast<int32_t>(n);
        s.eilgang = true;
        gegeben = true;
        return true;
      },
      g);
  std::printf("%u cycles each: vector move, path move (%llu cycles)\n", n,
              static_cast<unsigned long long>(e.zyklen));
  lptExit();
  WinIoSetTreiber(nullptr);
  lptSetZaehler(nullptr);
  return e.zyklen == n ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  double sekunden = 5.0, vorschub = 24.0 * 25.4;
  long kostenZyklen = 0;
  bool ohneLauf = false;
  if (!benchOptionenLesen("ostrel_bahn_bench", "[--seconds=S] [--feed=MM_PER_MIN] [--no-run] | --cost=N",
                          {benchPositivOption("--seconds", sekunden), benchPositivOption("--feed", vorschub),
                           benchZahlOption("--cost", 1, INT32_MAX, kostenZyklen), schalterOption("--no-run", ohneLauf)},
                          argc, argv))
    return 2;
  if (kostenZyklen > 0) return kosten(static_cast<uint32_t>(kostenZyklen));
  const bool laufen = !ohneLauf;

  const auto blendProgramm = spirale(vorschub, TBahnModus::Ueberschleifen);
  double untergrenze = 0.0;
  for (const TBahnSegment& s : blendProgramm) untergrenze += bahnLimits(maschine(), s).laengeMm / (vorschub / 60.0);
  const auto blendPlan = planen(blendProgramm);
  const double genau = dauer(planen(spirale(vorschub, TBahnModus::Genau)));
  const double blend = dauer(blendPlan);
  std::printf("spiral of 999 arcs as %zu chords (tolerance %.3f mm) at F%.1f mm/min\n", blendProgramm.size(),
              kToleranzMm, vorschub);
  std::printf("  lower bound (length / feed)  %9.2f s\n", untergrenze);
  std::printf("  exact stop                   %9.2f s  %5.2f x lower bound\n", genau, genau / untergrenze);
  std::printf("  blended                      %9.2f s  %5.2f x lower bound, %.2f x faster than exact stop\n", blend,
              blend / untergrenze, genau / blend);
  if (!laufen) return 0;

  // The run: the spiral's start, as many chords as take about the seconds asked.
  std::vector<TBahnSegment> stueck;
  double t = 0.0;
  for (size_t i = 0; i < blendProgramm.size() && t < sekunden; ++i) {
    stueck.push_back(blendProgramm[i]);
    t += blendPlan[i].dauer();
  }
  WinIoSetTreiber(std::make_unique<TSimTreiber>(std::make_shared<sim::TSimKarte>()));
  if (!lptInit() || !lptTimerInit()) return 1;
  lptSetAdresse("0xDF88");
  lptSetRefStop(false);
  const auto zeiten = bahnSchrittZeiten(maschine(), lptFrequenz, planen(stueck));
  std::vector<int64_t> spaet(zeiten.size() + 16);
  TlptBahnTakt takt;
  takt.spaet = spaet.data();
  takt.spaetPlatz = spaet.size();

  const auto vorher = boden(zeiten);
  size_t i = 0;
  const int64_t t0 = lptZaehlerJetzt();
  const TlptBahnErgebnis erg = lptStartBahn(
      [&](TBahnSegment& s) {
        if (i == stueck.size()) return false;
        s = stueck[i++];
        return true;
      },
      maschine(), takt);
  const double gelaufen = static_cast<double>(lptZaehlerJetzt() - t0) / static_cast<double>(lptFrequenz);
  const auto nachher = boden(zeiten);
  spaet.resize(std::min<size_t>(erg.zyklen, spaet.size()));
  std::vector<int64_t> bodenBeide = vorher;
  bodenBeide.insert(bodenBeide.end(), nachher.begin(), nachher.end());

  double geplant = 0.0;
  for (const TSchrittZeit& z : zeiten) geplant += static_cast<double>(z.abstand) / static_cast<double>(lptFrequenz);
  const TVerteilung s = verteilung(spaet), b = verteilung(bodenBeide);
  std::printf("run on the simulated card, real counter, motion worker: %zu chords, %llu steps\n", stueck.size(),
              static_cast<unsigned long long>(erg.zyklen));
  std::printf("  planned %.3f s, ran %.3f s (launch included)%s%s\n", geplant, gelaufen,
              erg.fehler.empty() ? "" : ", error: ", erg.fehler.c_str());
  std::printf("  step lateness       p50 %7.3f us  p99 %7.3f us  max %9.3f us\n", s.p50, s.p99, s.max);
  std::printf("  busy-wait floor     p50 %7.3f us  p99 %7.3f us  max %9.3f us  (before and after the run)\n", b.p50,
              b.p99, b.max);
  std::printf("  p99 ratio %.2f\n", b.p99 > 0.0 ? s.p99 / b.p99 : 0.0);
  lptExit();
  WinIoSetTreiber(nullptr);
  return erg.fehler.empty() && erg.zyklen == zeiten.size() ? 0 : 1;
}
