#include "schrittzeit_optionen.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "zahlen.h"

namespace {

constexpr TWahlName kWahlen[] = {
    {TEchtzeitWahl::Fifo, "fifo"}, {TEchtzeitWahl::Nice, "nice"}, {TEchtzeitWahl::Unveraendert, "as-is"}};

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

}  // namespace

const char* wahlName(TEchtzeitWahl w) {
  for (const TWahlName& n : kWahlen)
    if (n.wahl == w) return n.name;
  return "auto";
}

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
