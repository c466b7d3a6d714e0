// ostrel_schrittzeit: how close the step loop's clock edges come to the
// schedule it intends, on this PC.
//
// Moves run on the simulated card with the monotonic counter, through
// lptStartVektorfahrt, so each runs on a fresh motion worker with the
// scheduling that worker takes. A recording back end stamps every X clock
// edge (schrittzeit_aufnahme.h); the figures hold them against the move's
// plan (schrittzeit_auswertung.h says what each figure means). It prints a
// table, writes JSON and draws a PNG of the lateness with gnuplot.

#include <spawn.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "lpt_echtzeit.h"
#include "lpt_meldung.h"
#include "lpt_rampe.h"
#include "lpt_treiber.h"
#include "schrittzeit_aufnahme.h"
#include "schrittzeit_auswertung.h"
#include "schrittzeit_kosten.h"
#include "schrittzeit_plan.h"
#include "schrittzeit_spur.h"
#include "start_optionen.h"
#include "treiber_sim.h"
#include "zahlen.h"
#include "zeko_lpt.h"

extern char** environ;

namespace {

using json = nlohmann::ordered_json;

// The default ramped move: what the window starts with.
constexpr int32_t kRampeSchritte = 1000, kRampeStart = 400, kRampeArbeit = 1200, kRampeMs = 200;
constexpr double kMaxSekunden = 60;

struct TWahlName {
  TEchtzeitWahl wahl;
  const char* name;
};
constexpr TWahlName kWahlen[] = {
    {TEchtzeitWahl::Fifo, "fifo"}, {TEchtzeitWahl::Nice, "nice"}, {TEchtzeitWahl::Unveraendert, "as-is"}};

const char* wahlName(TEchtzeitWahl w) {
  for (const TWahlName& n : kWahlen)
    if (n.wahl == w) return n.name;
  return "auto";
}

struct TOptionen {
  double sekunden = 10;
  std::vector<std::string> raten{"1000", "10000", "32000", "64000", "ramp"};
  std::vector<TEchtzeitWahl> wahlen{TEchtzeitWahl::Fifo, TEchtzeitWahl::Nice, TEchtzeitWahl::Unveraendert};
  std::vector<bool> spuren{false, true};
  TStartOptionen start;
  bool treiberGefragt = false;
  uint16_t adresse = 0xDF88;
  std::string json, png;
  std::string bildRate = "64000";
  uint32_t zyklen = 20000;
  bool callgrind = true;
  bool nurKosten = false;
  bool hilfe = false;
};

const char* kHilfe =
    "usage: ostrel_schrittzeit [OPTIONS]\n\n"
    "Step timing on the simulated card with the real counter and the motion worker.\n"
    "Without options: every rate under every scheduling, tracing off and on, 10 s each.\n\n"
    "  --seconds=S            length of each run (default 10; up to 60; 0.05 for a smoke run)\n"
    "  --rates=LIST           of 1000,10000,32000,64000 (any rate 1..64000) and ramp\n"
    "  --sched=LIST           of fifo,nice,as-is (the worker's scheduling choices)\n"
    "  --tracing=LIST         of off,on\n"
    "  --driver=NAME          also measure the access cost of this back end (ppdev, direct, auto)\n"
    "  --address=HEX          its port (default 0xDF88)\n"
    "  --json=FILE            figures as JSON (default schrittzeit.json beside the program)\n"
    "  --png=FILE             lateness picture (default schrittzeit.png beside the program)\n"
    "  --plot-rate=RATE       the rate the picture shows (default 64000)\n"
    "  --cycles=N             cycles of the cost measurement (default 20000)\n"
    "  --no-callgrind         skip the instruction count\n";

std::vector<std::string> liste(std::string_view text) {
  std::vector<std::string> teile;
  size_t a = 0;
  while (a <= text.size()) {
    const size_t e = std::min(text.find(',', a), text.size());
    teile.emplace_back(text.substr(a, e - a));
    a = e + 1;
  }
  return teile;
}

bool istRate(const std::string& r) {
  if (r == "ramp") return true;
  const auto z = ganzzahlLesen(r);
  return z && *z >= 1 && *z <= 64000 && std::to_string(*z) == r;
}

std::optional<std::string> optionenLesen(int argc, char** argv, TOptionen& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const size_t gleich = arg.find('=');
    const std::string_view name = arg.substr(0, gleich);
    const std::string wert(gleich == std::string_view::npos ? std::string_view{} : arg.substr(gleich + 1));
    if (arg == "--help" || arg == "-h") {
      o.hilfe = true;
    } else if (arg == "--no-callgrind") {
      o.callgrind = false;
    } else if (arg == "--cost-only") {
      o.nurKosten = true;
    } else if (name == "--seconds") {
      char* ende = nullptr;
      o.sekunden = std::strtod(wert.c_str(), &ende);
      if (wert.empty() || *ende != '\0' || !(o.sekunden >= 0.001 && o.sekunden <= kMaxSekunden))
        return "--seconds needs a number of seconds from 0.001 to 60, not '" + wert + "'";
    } else if (name == "--rates") {
      o.raten = liste(wert);
      for (const std::string& r : o.raten)
        if (!istRate(r)) return "--rates takes rates 1..64000 and ramp, not '" + r + "'";
    } else if (name == "--sched") {
      o.wahlen.clear();
      for (const std::string& w : liste(wert)) {
        const TWahlName* gefunden = nullptr;
        for (const TWahlName& n : kWahlen)
          if (w == n.name) gefunden = &n;
        if (!gefunden) return "--sched takes fifo, nice and as-is, not '" + w + "'";
        o.wahlen.push_back(gefunden->wahl);
      }
    } else if (name == "--tracing") {
      o.spuren.clear();
      for (const std::string& s : liste(wert)) {
        if (s != "on" && s != "off") return "--tracing takes off and on, not '" + s + "'";
        o.spuren.push_back(s == "on");
      }
    } else if (name == "--address") {
      const auto a = hexAdresseLesen(wert);
      if (!a) return "--address needs a hexadecimal port address, not '" + wert + "'";
      o.adresse = *a;
    } else if (name == "--json") {
      o.json = wert;
    } else if (name == "--png") {
      o.png = wert;
    } else if (name == "--plot-rate") {
      if (!istRate(wert)) return "--plot-rate takes a rate or ramp, not '" + wert + "'";
      o.bildRate = wert;
    } else if (name == "--cycles") {
      const auto z = ganzzahlLesen(wert);
      if (!z || *z < 100 || *z > 10'000'000) return "--cycles needs a count from 100 to 10000000";
      o.zyklen = static_cast<uint32_t>(*z);
    } else {
      std::string fehler;
      switch (startOptionLesen(arg, o.start, fehler)) {
        case TOptionErgebnis::Gelesen:
          o.treiberGefragt = o.treiberGefragt || name == "--driver";
          break;
        case TOptionErgebnis::Fehler:
          return fehler;
        case TOptionErgebnis::Fremd:
          return "unknown option '" + std::string(arg) + "' (try --help)";
      }
    }
  }
  if (o.raten.empty() || o.wahlen.empty() || o.spuren.empty()) return "nothing selected";
  return std::nullopt;
}

// ------------------------------------------------------------ the machine ----

std::string dateiZeile(const char* pfad, std::string_view schluessel = {}) {
  std::ifstream f(pfad);
  std::string z;
  while (std::getline(f, z)) {
    if (schluessel.empty()) return z;
    if (z.rfind(schluessel, 0) == 0) {
      const size_t p = z.find(':');
      return p == std::string::npos ? z : z.substr(z.find_first_not_of(" \t", p + 1));
    }
  }
  return "";
}

json maschine() {
  utsname u{};
  uname(&u);
  const std::string flags = dateiZeile("/proc/cpuinfo", "flags");
  double last[3] = {0, 0, 0};
  getloadavg(last, 3);
  const std::string rt = dateiZeile("/proc/sys/kernel/sched_rt_runtime_us");
  return json{{"cpu", dateiZeile("/proc/cpuinfo", "model name")},
              {"cpus_online", sysconf(_SC_NPROCESSORS_ONLN)},
              {"kernel", std::string(u.release) + " " + u.version},
              {"virtual_machine", flags.find(" hypervisor") != std::string::npos},
              {"clocksource", dateiZeile("/sys/devices/system/clocksource/clocksource0/current_clocksource")},
              {"sched_rt_runtime_us", rt},
              {"auto_scheduling", rt == "-1" ? "fifo" : "nice"},
              {"load_average", {last[0], last[1], last[2]}}};
}

// --------------------------------------------------------------- the runs ----

// Puts the simulated card (traced or not, recorded or not) in as the back end
// and selects its port. Returns the recorder, or nullptr without one.
TAufnahmeTreiber* einrichten(bool spur, bool aufnehmen, const std::string& spurDatei) {
  lptExit();
  std::unique_ptr<TPortTreiber> t = std::make_unique<TSimTreiber>(std::make_shared<sim::TSimKarte>());
  if (spur) {
    std::string grund;
    t = spurUmlegen(std::move(t), spurDatei, grund);
    if (!t) {
      std::fprintf(stderr, "ostrel_schrittzeit: no trace: %s\n", grund.c_str());
      std::exit(1);
    }
  }
  TAufnahmeTreiber* aufnahme = nullptr;
  if (aufnehmen) {
    auto a = std::make_unique<TAufnahmeTreiber>(std::move(t));
    aufnahme = a.get();
    t = std::move(a);
  }
  WinIoSetTreiber(std::move(t));
  if (!lptInit() || !lptTimerInit()) std::exit(1);
  lptSetAdresse("0xDF88");
  if (!lptPortVorhanden()) std::exit(1);
  return aufnahme;
}

struct TFahrt {
  int32_t x, start, arbeit, rampe;
};

struct TLauf {
  std::string rate;
  TEchtzeitWahl wahl;
  bool spur;
  TThreadLage lage;
  size_t fahrten = 0;
  TSchrittzeitErgebnis e;
};

TLauf laufen(const std::string& rate, TEchtzeitWahl wahl, bool spur, double sekunden,
             const std::string& spurDatei) {
  TLauf l{rate, wahl, spur, {}, 0, {}};
  lptSetEchtzeitWahl(wahl);
  TAufnahmeTreiber* a = einrichten(spur, true, spurDatei);

  std::vector<TFahrt> fahrten;
  if (rate == "ramp") {
    // The default move, back and forth, as often as the run's length takes.
    const std::vector<int32_t> p =
        schrittzeitPlan(kRampeSchritte, 0, 0, kRampeStart, kRampeArbeit, kRampeMs, lptFrequenz);
    double dauer = 0;
    for (int32_t t : p) dauer += static_cast<double>(t) / static_cast<double>(lptFrequenz);
    const auto n = static_cast<size_t>(std::max(1.0, std::ceil(sekunden / dauer)));
    for (size_t i = 0; i < n; ++i)
      fahrten.push_back({i % 2 == 0 ? kRampeSchritte : -kRampeSchritte, kRampeStart, kRampeArbeit, kRampeMs});
  } else {
    const int32_t f = *ganzzahlLesen(rate);
    fahrten.push_back({std::max<int32_t>(2, static_cast<int32_t>(std::llround(f * sekunden))), f, f, 0});
  }
  size_t kanten = 0;
  for (const TFahrt& f : fahrten) kanten += lptBetrag(f.x);
  a->reservieren(kanten + 16);

  TSchrittzeitAuswertung auswertung(lptFrequenz);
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
  l.lage = a->lage();
  l.e = auswertung.ergebnis();
  lptExit();
  WinIoSetTreiber(nullptr);
  if (spur) std::filesystem::remove(spurDatei);
  return l;
}

std::string rateText(const std::string& r) { return r == "ramp" ? "ramp 400-1200" : r + "/s"; }

void zeileDrucken(const TLauf& l) {
  const TSchrittzeitErgebnis& e = l.e;
  std::printf("%-14s %-6s %-5s %8llu %+8.3f %8.2f %8.2f %9.2f %10.1f %5llu %7.2f..%-8.2f %s\n",
              rateText(l.rate).c_str(), wahlName(l.wahl), l.spur ? "on" : "off",
              static_cast<unsigned long long>(e.schritte), e.periodenFehlerProzent, e.spaetP50Us, e.spaetP99Us,
              e.spaetP999Us, e.spaetMaxUs, static_cast<unsigned long long>(e.ueber1ms), e.pulsMinUs, e.pulsMaxUs,
              l.lage.text().c_str());
  if (e.abweichend != 0) std::printf("  (%llu moves had another edge count than planned)\n",
                                     static_cast<unsigned long long>(e.abweichend));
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

// ------------------------------------------------------------------ costs ----

json kostenMessen(const TOptionen& o, const std::string& programm, const std::string& spurDatei,
                  TZugriffsKosten& simZugriff, double& schleifeNs) {
  json j = json::array();
  for (bool spur : {false, true}) {
    if (spur && !spurVorhanden()) continue;
    // Accesses counted with the recorder; timed without it.
    TAufnahmeTreiber* a = einrichten(spur, true, spurDatei);
    a->leeren();
    schrittzeitKostenLauf(1000);
    TZyklusKosten k;
    k.zugriffeProSchritt = static_cast<double>(a->zugriffe()) / 1000;
    einrichten(spur, false, spurDatei);
    const TZyklusKosten t = zyklusKostenMessen(o.zyklen);
    k.lesungenProZyklus = t.lesungenProZyklus;
    k.nsProZyklus = t.nsProZyklus;
    k.nsProLesung = t.nsProLesung;
    const TZugriffsKosten z = zugriffsKostenMessen(200000);
    if (!spur) {
      simZugriff = z;
      schleifeNs = k.nsGesamt() - z.zyklusPortNs();
    }
    std::string grund;
    const double ir = o.callgrind ? callgrindInstruktionen(programm, o.zyklen, spur, grund) : 0;
    if (!o.callgrind) grund = "skipped (--no-callgrind)";
    std::printf(
        "cycle cost, tracing %-3s: %.1f port accesses per step, %.1f counter readings; "
        "%.0f ns per cycle (%.0f ns work + %.1f x %.1f ns readings); ",
        spur ? "on" : "off", k.zugriffeProSchritt, k.lesungenProZyklus, k.nsGesamt(), k.nsProZyklus,
        k.lesungenProZyklus, k.nsProLesung);
    if (ir > 0)
      std::printf("%.0f instructions per cycle (callgrind)\n", ir);
    else
      std::printf("instructions: %s\n", grund.c_str());
    std::printf("  sim access: read %.1f ns, write %.1f ns; highest rate the cycle's work allows: %.0f steps/s\n",
                z.lesenNs, z.schreibenNs, hoechsteRate(k.nsGesamt()));
    json e{{"tracing", spur},
           {"port_accesses_per_step", k.zugriffeProSchritt},
           {"counter_readings_per_cycle", k.lesungenProZyklus},
           {"ns_per_cycle", k.nsGesamt()},
           {"ns_work", k.nsProZyklus},
           {"ns_per_counter_reading", k.nsProLesung},
           {"sim_read_ns", z.lesenNs},
           {"sim_write_ns", z.schreibenNs},
           {"highest_rate", hoechsteRate(k.nsGesamt())}};
    if (ir > 0)
      e["instructions_per_cycle"] = ir;
    else
      e["instructions_per_cycle"] = grund;
    j.push_back(e);
  }
  lptExit();
  WinIoSetTreiber(nullptr);
  std::filesystem::remove(spurDatei);
  return j;
}

// The real back end asked for with --driver: the cost of one access on its
// port and the rate its cycle allows.
json treiberMessen(const TOptionen& o, double schleifeNs) {
  std::string meldung;
  lptSetMeldungsZiel([&meldung](std::string_view text, std::string_view) {
    meldung += (meldung.empty() ? "" : "; ") + std::string(text);
  });
  const TEingerichtet e = treiberEinrichten(o.start);
  json j{{"driver", lptTreiberName(o.start.treiber)}, {"reason", e.grund}};
  char adresse[8];
  std::snprintf(adresse, sizeof adresse, "0x%04X", o.adresse);
  if (lptInit() && lptTimerInit()) {
    lptSetAdresse(adresse);
    if (lptPortVorhanden()) {
      const TZugriffsKosten z = zugriffsKostenMessen(20000);
      const double rate = hoechsteRate(z.zyklusPortNs() + schleifeNs);
      std::printf("%s at %s: read %.0f ns, write %.0f ns; one cycle with the 30-read reference check %.1f us; "
                  "highest rate %.0f steps/s\n",
                  WinIoTreiber()->name(), adresse, z.lesenNs, z.schreibenNs, (z.zyklusPortNs() + schleifeNs) / 1000,
                  rate);
      j["address"] = adresse;
      j["read_ns"] = z.lesenNs;
      j["write_ns"] = z.schreibenNs;
      j["cycle_us"] = (z.zyklusPortNs() + schleifeNs) / 1000;
      j["highest_rate"] = rate;
    }
  }
  if (!j.contains("read_ns")) {
    std::string warum = WinIoGrund().empty() ? meldung : WinIoGrund();
    for (char& c : warum)
      if (c == '\n') c = ' ';
    std::printf("%s: no port here (%s)\n", lptTreiberName(o.start.treiber), warum.c_str());
    j["no_port"] = warum;
  }
  lptExit();
  WinIoSetTreiber(nullptr);
  lptSetMeldungsZiel(nullptr);
  return j;
}

// --------------------------------------------------------------- outputs ----

// gnuplot data: for run i, block 2i is the lateness over time and block
// 2i + 1 its histogram (upper bin edge in us, count).
void datenSchreiben(const std::string& pfad, const std::vector<TLauf>& laeufe) {
  std::ofstream f(pfad);
  for (const TLauf& l : laeufe) {
    f << "# " << l.rate << " " << wahlName(l.wahl) << " tracing " << (l.spur ? "on" : "off") << "\n";
    for (const auto& [t, v] : l.e.verlauf) f << t << " " << v << "\n";
    f << "\n\n# histogram\n";
    for (int b = 0; b + 1 < kHistogrammBins; ++b)
      f << histogrammObergrenzeUs(b) << " " << l.e.histogramm[static_cast<size_t>(b)] << "\n";
    f << "\n\n";
  }
}

bool gnuplot(const std::vector<std::string>& args) {
  std::vector<std::string> a = args;
  std::vector<char*> argv;
  for (std::string& s : a) argv.push_back(s.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int status = 0;
  return posix_spawnp(&pid, "gnuplot", nullptr, nullptr, argv.data(), environ) == 0 &&
         waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void bildZeichnen(const TOptionen& o, const std::vector<TLauf>& laeufe, const std::string& daten,
                  const std::string& png) {
  // The chosen rate, tracing off where it ran, one curve per scheduling.
  std::string indizes, titel;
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

}  // namespace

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
  if (o.nurKosten) {  // the part callgrind counts; traced only when asked for alone
    const bool spur = o.spuren == std::vector<bool>{true};
    einrichten(spur, false, spurDatei);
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
  if (!spurVorhanden()) std::printf("tracing: not in this build; runs with tracing on are skipped\n");
  std::fflush(stdout);

  TZugriffsKosten simZugriff;
  double schleifeNs = 0;
  bericht["cycle_cost"] = kostenMessen(o, programm.string(), spurDatei, simZugriff, schleifeNs);
  if (o.treiberGefragt && o.start.treiber != TTreiberArt::Sim) bericht["port"] = treiberMessen(o, schleifeNs);

  std::printf("\nlateness: how much later than one planned period after the previous edge an edge came\n");
  std::printf("%-14s %-6s %-5s %8s %8s %8s %8s %9s %10s %5s %17s %s\n", "rate", "sched", "trace", "steps",
              "err %", "p50 us", "p99 us", "p99.9 us", "max us", ">1ms", "pulse us", "worker");
  std::vector<TLauf> laeufe;
  for (bool spur : o.spuren) {
    if (spur && !spurVorhanden()) continue;
    for (TEchtzeitWahl w : o.wahlen)
      for (const std::string& r : o.raten) {
        laeufe.push_back(laufen(r, w, spur, o.sekunden, spurDatei));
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
