/*
 * Measures the work in one step cycle in three ways: by time, by port access and by instruction
 * count. The cycle runs against a counter that jumps far ahead at each reading, so waits cost
 * nothing, while the real counter's reading is timed separately. For the instruction count the
 * program starts itself again under callgrind, which counts inside schrittzeitKostenLauf only.
 * Back end and port must be set up before the timing calls.
 */
#include "schrittzeit_kosten.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include "lpt_treiber.h"
#include "lpt_zaehler.h"
#include "prozess.h"
#include "uhr.h"
#include "zeko_lpt.h"

namespace {

int64_t ns() { return monotonNs(); }

// Each reading is 2^20 ticks after the one before: every wait of the loop
// (at most 15625 ticks at 64000 steps/s) is over at its first look, and the
// second wait, asked for a negative count, returns after one reading.
class TAbgelaufenZaehler final : public TZaehler {
 public:
  int64_t frequenz() const override { return 1'000'000'000; }
  int64_t jetzt() override {
    ++lesungen;
    // One jump is 1048576 ticks, against the 15625 of a whole period at 64000 steps/s. The stand
    // carries on from run to run, as only differences matter.
    return stand += int64_t{1} << 20;
  }
  int64_t stand = 0;
  uint64_t lesungen = 0;
};

TAbgelaufenZaehler gAbgelaufen;

}  // namespace

// Counter and tick rate are swapped together and put back together, since the move's periods are
// reckoned in ticks of lptFrequenz.
extern "C" [[gnu::noinline]] void schrittzeitKostenLauf(uint32_t n) {
  lptSetZaehler(&gAbgelaufen);
  const int64_t frequenz = lptFrequenz;
  lptFrequenz = gAbgelaufen.frequenz();
  lptFahrt(static_cast<int32_t>(n), 0, 0, 64000, 64000, 0);
  lptFrequenz = frequenz;
  lptSetZaehler(nullptr);
}

TZyklusKosten zyklusKostenMessen(uint32_t n) {
  TZyklusKosten k;
  schrittzeitKostenLauf(n / 10 + 1);  // warm: caches, branch predictors
  // Drops the warm run's readings, so that the count divided by n below belongs to the timed run
  // alone.
  gAbgelaufen.lesungen = 0;
  const int64_t t0 = ns();
  schrittzeitKostenLauf(n);
  const int64_t t1 = ns();
  k.nsProZyklus = static_cast<double>(t1 - t0) / n;
  k.lesungenProZyklus = static_cast<double>(gAbgelaufen.lesungen) / n;

  constexpr int kLesungen = 1'000'000;
  const int64_t l0 = ns();
  for (int i = 0; i < kLesungen; ++i) lptZaehlerJetzt();  // an opaque call: never left out
  const int64_t l1 = ns();
  k.nsProLesung = static_cast<double>(l1 - l0) / kLesungen;
  return k;
}

TZugriffsKosten zugriffsKostenMessen(uint32_t n) {
  TZugriffsKosten k;
  uint32_t wert = 0;
  const int64_t t0 = ns();
  for (uint32_t i = 0; i < n; ++i) GetPortVal(lptStatusPort, &wert, 1);
  const int64_t t1 = ns();
  for (uint32_t i = 0; i < n; ++i) SetPortVal(lptDatenPort, 0, 1);
  const int64_t t2 = ns();
  k.lesenNs = static_cast<double>(t1 - t0) / n;
  k.schreibenNs = static_cast<double>(t2 - t1) / n;
  return k;
}

// A cycle of 5000 ns gives 1e9 / 10000 = 100000 steps/s; zero or less gives 0 instead of a
// division by zero.
double hoechsteRate(double zyklusNs) { return zyklusNs > 0 ? 1e9 / (2.0 * zyklusNs) : 0; }

double callgrindInstruktionen(const std::string& programm, uint32_t n, bool spur, std::string& grund) {
  char vorlage[] = "/tmp/ostrel_callgrind_XXXXXX";
  const int fd = mkstemp(vorlage);
  if (fd < 0) {
    grund = "no temporary file";
    return 0;
  }
  close(fd);
  const std::string datei = vorlage;
  const std::string zyklen = "--cycles=" + std::to_string(n);
  // Collection starts switched off and is toggled on entering and leaving the named function, so
  // start-up is not counted. The name matches because the function has C linkage. The child calls
  // it once, without a warm run, which makes n the right divisor.
  std::vector<std::string> args{"valgrind",
                                "--tool=callgrind",
                                "--callgrind-out-file=" + datei,
                                "--collect-atstart=no",
                                "--toggle-collect=schrittzeitKostenLauf",
                                programm,
                                "--cost-only",
                                zyklen};
  if (spur) args.push_back("--tracing=on");
  pid_t pid = 0;
  const int fehler = prozessStarten(args, {{1}, {2}}, pid);
  if (fehler != 0 || !prozessErfolgreich(pid)) {
    grund = fehler != 0 ? "valgrind not found (apt-get install valgrind)" : "the callgrind run failed";
    std::remove(datei.c_str());
    return 0;
  }
  // The totals line: "totals: <instructions>" (older versions: "summary:").
  std::ifstream f(datei);
  std::string zeile;
  double ir = 0;
  while (std::getline(f, zeile)) {
    if (zeile.rfind("totals:", 0) == 0 || zeile.rfind("summary:", 0) == 0) {
      // Takes the first number after the colon: "totals: 1250000" with n = 20000 comes out as 62.5
      // per cycle.
      std::istringstream(zeile.substr(zeile.find(':') + 1)) >> ir;
    }
  }
  std::remove(datei.c_str());
  if (ir <= 0) {
    grund = "no totals in the callgrind output";
    return 0;
  }
  return ir / n;
}
