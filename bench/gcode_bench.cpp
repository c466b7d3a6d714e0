// What checking and planning a long G-code program costs: lines per second
// of each pass, and the peak memory after a program ten times shorter and
// after the full one (equal when memory is flat in the program's length).
//
//   ostrel_gcode_bench [--lines=N] [--keep=FILE]

#include <sys/resource.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "bench_optionen.h"
#include "gcode_programm.h"

namespace {

// Counts what a run pass sends, so that nothing is optimised away. With
// `kontakt`, a probing move touches 2 mm before its target (as a machine
// would answer), so the run checks the rest of the program again after it.
class Zaehler : public TGcodeNullSenke {
 public:
  long segmente = 0;
  double laenge = 0;
  bool kontakt = false;
  void aktion(const TGcodeAktion& a) override {
    if (const auto* s = std::get_if<TGcodeSegment>(&a)) {
      ++segmente;
      laenge += s->laengeMm;
    }
  }
  TGcodeTastErgebnis antasten(const TGcodeAntasten& a) override {
    TGcodeTastErgebnis e = gcodeTastAnnahme(a);
    if (!kontakt) return e;
    e.angenommen = false;
    e.tastMm[2] = e.endeMm[2] = a.bahn.zielMm[2] + 2;
    e.endeSchritte[2] += 800;
    return e;
  }
};

// A program as CAM tools write it: pockets of feed moves, with arcs at the
// corners and rapids between them.
// With `tastungen`, a loop probing that many times comes first (six lines).
void schreiben(const std::string& pfad, long zeilen, long tastungen = 0) {
  FILE* f = std::fopen(pfad.c_str(), "w");
  if (!f) {
    std::perror(pfad.c_str());
    std::exit(1);
  }
  std::fprintf(f, "%%\n(generated)\nG21 G90 G17 G94 G54\nG0 Z5\nG0 X10 Y10 F1200\n");
  long n = 5;
  if (tastungen > 0) {
    std::fprintf(f, "#1=0\no1 repeat [%ld]\nG0 Z5\nG38.2 Z-5 F100\n#1=[#1+#5063]\no1 endrepeat\n", tastungen);
    n += 6;
  }
  double x = 10, y = 10;
  while (n < zeilen - 2) {
    const long i = n % 20;
    if (i == 0) {
      std::fprintf(f, "G0 Z5\n");
    } else if (i == 1) {
      x = 10 + static_cast<double>(n % 1000) * 0.1;
      y = 10 + static_cast<double>(n % 777) * 0.1;
      std::fprintf(f, "G0 X%.3f Y%.3f\n", x, y);
    } else if (i == 2) {
      std::fprintf(f, "G1 Z-1.5\n");
    } else if (i % 5 == 0) {
      // A quarter circle of radius 2.
      std::fprintf(f, "G3 X%.3f Y%.3f I-2 J0\n", x - 2, y + 2);
      x -= 2;
      y += 2;
    } else {
      x += (i % 2) ? 1.25 : -0.75;
      y += (i % 3) ? 0.5 : -0.25;
      std::fprintf(f, "G1 X%.4f Y%.4f\n", x, y);
    }
    ++n;
  }
  std::fprintf(f, "M2\n%%\n");
  std::fclose(f);
}

// The same number of executed lines from a loop of six lines: the
// expressions, the parameters and the jump back are what it costs.
void schreibenSchleife(const std::string& pfad, long zeilen) {
  FILE* f = std::fopen(pfad.c_str(), "w");
  if (!f) {
    std::perror(pfad.c_str());
    std::exit(1);
  }
  std::fprintf(f, "G21 G90 G17 G94 G54 F1200\n#1=0\no100 while [#1 LT %ld]\n", zeilen / 6);
  std::fprintf(f, "G1 X[10 + [#1 MOD 1000] * 0.1] Y[10 + [#1 MOD 777] * 0.1]\n");
  std::fprintf(f, "#1=[#1+1]\n#<z>=[-1.5 * [#1 MOD 2]]\nG1 Z#<z>\no100 endwhile\nM2\n");
  std::fclose(f);
}

// CPU time of this process: on a busy machine the wall clock also counts
// the time other programs ran.
double cpuSekunden() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

long maxRssKiB() {
  rusage r{};
  getrusage(RUSAGE_SELF, &r);
  return r.ru_maxrss;
}

TGcodeMaschine maschine() {
  TGcodeMaschine m;
  m.taster = true;
  for (auto& a : m.achsen) a = {400, -10, 400, 3000};
  m.achsen[2] = {400, -50, 50, 600};
  m.bogenToleranzMm = 0.01;
  return m;
}

void messen(const std::string& pfad, long zeilen) {
  TGcodeLeser leser = TGcodeLeser::datei(pfad);
  const TGcodeMaschine m = maschine();
  using Uhr = std::chrono::steady_clock;
  const auto t0 = Uhr::now();
  const double c0 = cpuSekunden();
  const TGcodeErgebnis p = gcodePruefen(leser, m, {});
  const double c1 = cpuSekunden();
  Zaehler z;
  const TGcodeErgebnis l = gcodeLauf(leser, m, {}, z);
  const auto t2 = Uhr::now();
  const double c2 = cpuSekunden();
  if (!p.ok || !l.ok) {
    std::fprintf(stderr, "%s\n", (p.ok ? l : p).meldung(pfad).c_str());
    std::exit(1);
  }
  const double wand = std::chrono::duration<double>(t2 - t0).count();
  const double zl = static_cast<double>(zeilen);
  std::printf("%9ld lines, %ld segments: check %.2f M lines/s, plan %.2f M lines/s, both passes %.2f M lines/s "
              "(CPU time; wall clock %.3f s), peak memory %ld KiB\n",
              zeilen, z.segmente, zl / (c1 - c0) / 1e6, zl / (c2 - c1) / 1e6, zl / (c2 - c0) / 1e6, wand,
              maxRssKiB());
}

// The run pass of a program that probes `tastungen` times at its start,
// once answered as the check assumes and once with real contacts: the
// difference is what checking the rest again after each probe costs.
void messenTasten(const std::string& pfad, long zeilen, long tastungen) {
  TGcodeLeser leser = TGcodeLeser::datei(pfad);
  const TGcodeMaschine m = maschine();
  Zaehler angenommen, gemessen;
  gemessen.kontakt = true;
  const double c0 = cpuSekunden();
  const TGcodeErgebnis a = gcodeLauf(leser, m, {}, angenommen);
  const double c1 = cpuSekunden();
  const TGcodeErgebnis g = gcodeLauf(leser, m, {}, gemessen);
  const double c2 = cpuSekunden();
  if (!a.ok || !g.ok) {
    std::fprintf(stderr, "%s\n", (a.ok ? g : a).meldung(pfad).c_str());
    std::exit(1);
  }
  const double jeTastung = ((c2 - c1) - (c1 - c0)) / static_cast<double>(tastungen);
  std::printf("%9ld lines, %ld probes: run pass %.3f s as assumed, %.3f s with real contacts: %.3f s per check of "
              "the rest (%.2f M lines/s), peak memory %ld KiB\n",
              zeilen, tastungen, c1 - c0, c2 - c1, jeTastung, static_cast<double>(zeilen) / jeTastung / 1e6,
              maxRssKiB());
}

}  // namespace

int main(int argc, char** argv) {
  long zeilen = 1'000'000;
  std::string behalten;
  const TOption keep = wertOption("--keep", [&](std::string_view w) -> std::optional<std::string> {
    behalten = std::string(w);
    return std::nullopt;
  });
  if (!benchOptionenLesen("ostrel_gcode_bench", "[--lines=N] [--keep=FILE]",
                          {benchZahlOption("--lines", 100, INT32_MAX, zeilen), keep}, argc, argv))
    return 2;
  const auto ordner = std::filesystem::temp_directory_path();
  const std::string klein = (ordner / "ostrel_gcode_bench_klein.ngc").string();
  const std::string gross = behalten.empty() ? (ordner / "ostrel_gcode_bench.ngc").string() : behalten;
  schreiben(klein, zeilen / 10);
  schreiben(gross, zeilen);
  std::printf("G-code check and plan (two passes over the file), %ld lines\n", zeilen);
  messen(klein, zeilen / 10);
  messen(gross, zeilen);
  std::printf("The same number of lines run by a loop of six lines (while, two moves, two assignments, endwhile)\n");
  const std::string schleife = (ordner / "ostrel_gcode_bench_schleife.ngc").string();
  schreibenSchleife(schleife, zeilen);
  messen(schleife, zeilen / 6 * 6);
  std::filesystem::remove(schleife);
  std::printf("A probing loop of 10 probes before the same program: the rest checked again after each probe\n");
  const std::string tasten = (ordner / "ostrel_gcode_bench_tasten.ngc").string();
  schreiben(tasten, zeilen, 10);
  messenTasten(tasten, zeilen, 10);
  std::filesystem::remove(tasten);
  std::filesystem::remove(klein);
  if (behalten.empty()) std::filesystem::remove(gross);
  return 0;
}
