/*
 * Writes the runs' figures to a gnuplot data file and has gnuplot draw one rate from it. The two
 * steps are tied by the order of laeufe: a run's position fixes both its blocks in the file and
 * the index handed to the script. Both calls therefore need the same list, data file first.
 */
#include "schrittzeit_bild.h"

#include <cstdio>
#include <fstream>

#include "prozess.h"

void datenSchreiben(const std::string& pfad, const std::vector<TLauf>& laeufe) {
  std::ofstream f(pfad);
  for (const TLauf& l : laeufe) {
    f << "# " << l.rate << " " << wahlName(l.wahl) << " tracing " << (l.spur ? "on" : "off") << "\n";
    for (const auto& [t, v] : l.e.verlauf) f << t << " " << v << "\n";
    // Two blank lines end a gnuplot data block; the numbering by 2i and 2i + 1 rests on them.
    f << "\n\n# histogram\n";
    // The last bin is open above and has no edge to print, so 140 of the 141 are written.
    for (int b = 0; b + 1 < kHistogrammBins; ++b)
      f << histogrammObergrenzeUs(b) << " " << l.e.histogramm[static_cast<size_t>(b)] << "\n";
    f << "\n\n";
  }
}

namespace {

bool gnuplot(const std::vector<std::string>& args) {
  pid_t pid = 0;
  return prozessStarten(args, {}, pid) == 0 && prozessErfolgreich(pid);
}

}  // namespace

void bildZeichnen(const TOptionen& o, const std::vector<TLauf>& laeufe, const std::string& daten,
                  const std::string& png) {
  // The chosen rate, tracing off where it ran, one curve per scheduling.
  std::string indizes, titel;
  // Traced runs are drawn only when the first pass finds no untraced one, so the two never mix.
  for (bool spur : {false, true}) {
    for (size_t i = 0; i < laeufe.size(); ++i) {
      if (laeufe[i].rate != o.bildRate || laeufe[i].spur != spur) continue;
      indizes += std::to_string(i) + " ";
      titel += std::string(wahlName(laeufe[i].wahl)) + " ";
    }
    if (!indizes.empty()) {
      titel += spur ? "(tracing)" : "";
      break;
    }
  }
  if (indizes.empty()) {
    std::printf("picture: no run at %s\n", rateText(o.bildRate).c_str());
    return;
  }
  const std::string rate = rateText(o.bildRate);
  const std::string e = "daten='" + daten + "'; bild='" + png + "'; laeufe='" + indizes + "'; titel='" + titel +
                        "'; rate='" + rate + "'";
  if (gnuplot({"gnuplot", "-e", e, OSTREL_SCHRITTZEIT_GP}))
    std::printf("picture: %s\n", png.c_str());
  else
    std::printf("picture: not drawn (gnuplot missing or failed; apt-get install gnuplot-nox)\n");
}
