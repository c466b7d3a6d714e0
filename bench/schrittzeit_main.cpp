// ostrel_schrittzeit: how close the step loop's clock edges come to the
// schedule it intends, on this PC.
//
// Moves run on the simulated card with the monotonic counter, through
// lptStartVektorfahrt, so each runs on a fresh motion worker with the
// scheduling that worker takes. A recording back end stamps every X clock
// edge (schrittzeit_aufnahme.h); the figures hold them against the move's
// plan (schrittzeit_auswertung.h says what each figure means). It prints a
// table, writes JSON and draws a PNG of the lateness with gnuplot.

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "lpt_echtzeit.h"
#include "schrittzeit_bild.h"
#include "schrittzeit_kosten.h"
#include "schrittzeit_lauf.h"
#include "schrittzeit_maschine.h"
#include "schrittzeit_optionen.h"
#include "schrittzeit_zykluskosten.h"
#include "zeko_lpt.h"

using json = nlohmann::ordered_json;

int main(int argc, char** argv) {
  TOptionen o;
  if (auto fehler = optionenLesen(argc, argv, o)) {
    std::fprintf(stderr, "ostrel_schrittzeit: %s\n", fehler->c_str());
    return 2;
  }
  if (o.hilfe) {
    std::fputs(kHilfe, stdout);
    return 0;
  }
  const std::filesystem::path programm = std::filesystem::read_symlink("/proc/self/exe");
  const std::filesystem::path neben = programm.parent_path();
  // The trace of a traced run is written as it would be and removed after it.
  const std::string spurDatei =
      (std::filesystem::temp_directory_path() / ("ostrel_schrittzeit_" + std::to_string(getpid()) + ".vcd")).string();
  std::string fehler;
  // Says why the benchmark cannot go on (unless the port library has) and
  // gives the exit status for it.
  auto abbruch = [&fehler] {
    if (!fehler.empty()) std::fprintf(stderr, "ostrel_schrittzeit: %s\n", fehler.c_str());
    return 1;
  };
  if (o.nurKosten) {  // the part callgrind counts; traced only when asked for alone
    const bool spur = o.spuren == std::vector<bool>{true};
    TAufnahmeTreiber* ohne = nullptr;
    if (!schrittzeitEinrichten(spur, false, spurDatei, ohne, fehler)) return abbruch();
    schrittzeitKostenLauf(o.zyklen);
    lptExit();
    if (spur) std::filesystem::remove(spurDatei);
    return 0;
  }
  if (o.json.empty()) o.json = (neben / "schrittzeit.json").string();
  if (o.png.empty()) o.png = (neben / "schrittzeit.png").string();

  json bericht;
  bericht["machine"] = maschine();
  const json& m = bericht["machine"];
  std::printf("machine: %s, %d CPUs online, kernel %s%s, clocksource %s, load %.2f\n",
              m["cpu"].get<std::string>().c_str(), m["cpus_online"].get<int>(),
              m["kernel"].get<std::string>().c_str(), m["virtual_machine"].get<bool>() ? ", virtual machine" : "",
              m["clocksource"].get<std::string>().c_str(), m["load_average"][0].get<double>());
  std::printf("sched_rt_runtime_us=%s: the worker's automatic choice here is %s\n",
              m["sched_rt_runtime_us"].get<std::string>().c_str(), m["auto_scheduling"].get<std::string>().c_str());
  std::fflush(stdout);

  TZugriffsKosten simZugriff;
  double schleifeNs = 0;
  const auto kosten = kostenMessen(o, programm.string(), spurDatei, simZugriff, schleifeNs, fehler);
  if (!kosten) return abbruch();
  bericht["cycle_cost"] = *kosten;
  if (o.treiberGefragt && o.start.treiber != TTreiberArt::Sim) bericht["port"] = treiberMessen(o, schleifeNs);

  std::printf("\nlateness: how much later than one planned period after the previous edge an edge came\n");
  std::printf("%-14s %-6s %-5s %8s %8s %8s %8s %9s %10s %5s %17s %s\n", "rate", "sched", "trace", "steps",
              "err %", "p50 us", "p99 us", "p99.9 us", "max us", ">1ms", "pulse us", "worker");
  std::vector<TLauf> laeufe;
  for (bool spur : o.spuren) {
    for (TEchtzeitWahl w : o.wahlen)
      for (const std::string& r : o.raten) {
        std::optional<TLauf> l = schrittzeitLauf(r, w, spur, o.sekunden, spurDatei, fehler);
        if (!l) return abbruch();
        laeufe.push_back(std::move(*l));
        zeileDrucken(laeufe.back());
      }
  }
  lptSetEchtzeitWahl(TEchtzeitWahl::Automatisch);

  json runs = json::array();
  for (const TLauf& l : laeufe) runs.push_back(laufJson(l));
  bericht["runs"] = runs;
  {
    std::ofstream f(o.json);
    f << bericht.dump(2) << "\n";
  }
  std::printf("\nJSON: %s\n", o.json.c_str());
  const std::string daten = (std::filesystem::path(o.png).replace_extension(".dat")).string();
  datenSchreiben(daten, laeufe);
  bildZeichnen(o, laeufe, daten, o.png);
  return 0;
}
