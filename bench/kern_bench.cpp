// The machine core's figures on the simulated machine (profiles/sim.toml,
// the real counter, the motion worker as in a run): for a program under
// exact stop (G61) and the same program blended (G64), the real run time
// against the plan of its check pass; then what a chain start and an output
// between chains cost beyond the motion: the same moves as one program,
// split into chains by G4 P0, and split by an output (M62/M63 P0).
//
//   ostrel_kern_bench [--chains=N]
//
// Prints figures; exits 1 when the simulated machine cannot be set up, 2 on
// bad usage.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "gcode_leser.h"
#include "hex.h"
#include "kern_plan.h"
#include "lpt_bahn.h"
#include "lpt_zaehler.h"
#include "maschinen_kern.h"
#include "optionen.h"
#include "start_maschine.h"
#include "start_optionen.h"
#include "uhr.h"
#include "zahlen.h"
#include "zeko_lpt.h"

namespace {

struct TMessung {
  double planS = 0, istS = 0;
  std::string fehler;
};

TMessung messen(TMaschinenKern& kern, const std::string& text) {
  TMessung m;
  TGcodeLeser leser = TGcodeLeser::text(text, "bench");
  const TKernPruefung p = kern.pruefen(leser, "bench", 0);
  if (!p.ok) {
    m.fehler = p.fehler;
    return m;
  }
  TAuftrag a;
  a.leser = &leser;
  a.optionen = p.optionen;
  a.geplantS = p.geplantS;
  TKernBeobachter still;
  const int64_t anfang = monotonNs();
  const TAuftragErgebnis e = kern.laufen(a, "bench", still);
  m.istS = static_cast<double>(monotonNs() - anfang) / 1e9;
  m.planS = p.geplantS;
  if (e.ende != TKernZustand::Fertig) m.fehler = "did not run to its end: " + e.fehler;
  return m;
}

// A zigzag of n segments of 2 mm in X and 1 mm in Y at 1200 mm/min.
std::string zickzack(const char* modus, int n) {
  std::string t = std::string("G21 G90 ") + modus + "\nG0 X10 Y10\n";
  for (int i = 1; i <= n; ++i)
    t += "G1 X" + std::to_string(10 + 2 * i) + " Y" + std::to_string(10 + (i % 2)) + " F1200\n";
  return t + "M2\n";
}

// n chains of one 1 mm move each (to and fro in X), blended, split by zwischen.
template <typename F>
std::string ketten(int n, F zwischen) {
  std::string t = "G21 G90 G64\nG0 X10 Y10\nG4 P0\n";
  for (int i = 0; i < n; ++i) {
    t += std::string("G1 X") + (i % 2 == 0 ? "11" : "10") + " F600\n";
    if (i + 1 < n) t += zwischen(i);
  }
  return t + "M2\n";
}

}  // namespace

int main(int argc, char** argv) {
  long anzahl = 30;
  std::string fehler;
  const std::vector<TOption> optionen{wertOption("--chains", [&](std::string_view w) -> std::optional<std::string> {
    const auto n = ganzzahlLesen(w);
    if (!n || *n < 2 || *n > 10000) return "--chains needs a count from 2 to 10000";
    anzahl = *n;
    return std::nullopt;
  })};
  for (int i = 1; i < argc; ++i) {
    if (optionLesen(optionen, argv[i], fehler) != TOptionErgebnis::Gelesen) {
      std::fprintf(stderr, "ostrel_kern_bench: %s\n",
                   fehler.empty() ? ("unknown argument " + std::string(argv[i])).c_str() : fehler.c_str());
      return 2;
    }
  }

  const std::string ordner =
      (std::filesystem::temp_directory_path() / ("ostrel_kern_bench_" + std::to_string(getpid()))).string();
  std::filesystem::create_directories(ordner);
  setenv("XDG_STATE_HOME", ordner.c_str(), 1);

  TStartOptionen o;
  o.treiber = TTreiberArt::Sim;
  o.profil = OSTREL_SOURCE_DIR "/profiles/sim.toml";
  std::optional<TProfil> profil = startProfilLaden(o, fehler);
  const TEingerichtet eingerichtet = profil ? treiberEinrichten(o) : TEingerichtet{};
  if (!profil || !eingerichtet.fehler.empty() || !lptInit() || !lptTimerInit()) {
    std::fprintf(stderr, "ostrel_kern_bench: the simulated machine cannot be set up: %s%s\n", fehler.c_str(),
                 eingerichtet.fehler.c_str());
    return 1;
  }
  lptSetAdresse(hex4(profil->adresse));
  const std::unique_ptr<TMaschinenKern> sitzung = startMaschineOeffnen(*profil, eingerichtet.karte);
  TMaschinenKern& kern = *sitzung;
  TMaschine* maschine = &kern.maschine();
  kern.portGewaehlt();
  maschine->stand.referenziert = {true, true, true};
  maschine->bekannt = true;

  auto zeigen = [&](const char* name, const TMessung& m) {
    if (!m.fehler.empty()) {
      std::printf("%-28s %s\n", name, m.fehler.c_str());
      return;
    }
    std::printf("%-28s plan %7.3f s  ran %7.3f s  %.3f x\n", name, m.planS, m.istS, m.istS / m.planS);
  };
  const TMessung g61 = messen(kern, zickzack("G61", 40));
  zeigen("G61, 40 segments", g61);
  const TMessung g64 = messen(kern, zickzack("G64", 40));
  zeigen("G64, 40 segments", g64);

  // A path move with no segments: what starting and ending the motion
  // worker costs by itself.
  {
    const int64_t anfang = monotonNs();
    for (int i = 0; i < 20; ++i) lptStartBahn([](TBahnSegment&) { return false; }, bahnGrenzenAusProfil(maschine->profil));
    std::printf("%-28s %.2f ms each\n", "empty path move", static_cast<double>(monotonNs() - anfang) / 20 / 1e6);
  }

  const int n = static_cast<int>(anzahl);
  const TMessung eine = messen(kern, ketten(n, [](int) { return std::string(); }));
  const TMessung halt = messen(kern, ketten(n, [](int) { return std::string("G4 P0\n"); }));
  const TMessung aus = messen(kern, ketten(n, [](int i) { return std::string(i % 2 == 0 ? "M62 P0\n" : "M63 P0\n"); }));
  zeigen("one chain", eine);
  zeigen("chains split by G4 P0", halt);
  zeigen("chains split by an output", aus);
  if (eine.fehler.empty() && halt.fehler.empty() && aus.fehler.empty()) {
    const double start = ((halt.istS - halt.planS) - (eine.istS - eine.planS)) / (n - 1) * 1000;
    const double ausgang = ((aus.istS - aus.planS) - (halt.istS - halt.planS)) / (n - 1) * 1000;
    std::printf("chain start: %.2f ms each (target <= 2 ms)\n", start);
    std::printf("output between chains: %.2f ms more each (target <= 2 ms)\n", ausgang);
  }
  lptExit();
  std::filesystem::remove_all(ordner);
  return 0;
}
