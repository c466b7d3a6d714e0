/*
 * Turns the command line into a TOptionen, or into a message saying what is wrong. Each argument
 * is offered first to the benchmark's own table, then to the shared start options, and is refused
 * if neither knows it. The first error ends the parsing, and o may by then be partly changed, so
 * it is to be used only when no message comes back. List options are split by liste and checked
 * part by part.
 */
#include "schrittzeit_optionen.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "lpt_rampe.h"
#include "optionen.h"
#include "zahlen.h"

namespace {

// One table serves both reading --sched and printing names, so a choice added here is accepted and
// labelled alike.
constexpr TWahlName kWahlen[] = {
    {TEchtzeitWahl::Fifo, "fifo"}, {TEchtzeitWahl::Nice, "nice"}, {TEchtzeitWahl::Unveraendert, "as-is"}};

// Splits at commas and keeps empty parts: "a,b" gives "a" and "b", "a," gives "a" and "", and an
// empty text gives one empty part. The result is thus never empty, and the callers' checks refuse
// the empty parts.
std::vector<std::string> liste(std::string_view text) {
  std::vector<std::string> teile;
  size_t a = 0;
  // The <= lets the empty part after a trailing comma through; a passes size() only once the last
  // part is taken.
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
  // Only the plain spelling counts, so "064" is refused. Rates are later compared as text when the
  // picture looks for its runs, and two spellings of one rate would not match.
  return z && *z >= 1 && *z <= kMaxFreq && std::to_string(*z) == r;
}

}  // namespace

const char* wahlName(TEchtzeitWahl w) {
  for (const TWahlName& n : kWahlen)
    if (n.wahl == w) return n.name;
  // The automatic choice is not in the table, so --sched does not take it, but it still gets a
  // name here.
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
  // The benchmark's own options; the start's (--driver, ...) after them.
  using TAntwort = std::optional<std::string>;
  const std::vector<TOption> optionen{
      schalterOption("--help", o.hilfe, "-h"),
      TOption{"--no-callgrind", {}, [&o] { o.callgrind = false; }},
      schalterOption("--cost-only", o.nurKosten),
      wertOption("--seconds",
                 [&o](std::string_view w) -> TAntwort {
                   const auto z = kommazahlLesen(w);
                   // Written as a negated range so that a NaN, for which every comparison is
                   // false, is refused too.
                   if (!z || !(*z >= 0.001 && *z <= kMaxSekunden))
                     return "--seconds needs a number of seconds from 0.001 to 60, not '" + std::string(w) + "'";
                   o.sekunden = *z;
                   return std::nullopt;
                 }),
      wertOption("--rates",
                 [&o](std::string_view w) -> TAntwort {
                   o.raten = liste(w);
                   for (const std::string& r : o.raten)
                     if (!istRate(r)) return "--rates takes rates 1..64000 and ramp, not '" + r + "'";
                   return std::nullopt;
                 }),
      wertOption("--sched",
                 [&o](std::string_view w) -> TAntwort {
                   // The list replaces the defaults or an earlier --sched instead of adding to
                   // them. Order and repeats are kept: "nice,nice" runs each rate twice.
                   o.wahlen.clear();
                   for (const std::string& teil : liste(w)) {
                     const TWahlName* gefunden = nullptr;
                     for (const TWahlName& n : kWahlen)
                       if (teil == n.name) gefunden = &n;
                     if (!gefunden) return "--sched takes fifo, nice and as-is, not '" + teil + "'";
                     o.wahlen.push_back(gefunden->wahl);
                   }
                   return std::nullopt;
                 }),
      wertOption("--tracing",
                 [&o](std::string_view w) -> TAntwort {
                   o.spuren.clear();
                   for (const std::string& teil : liste(w)) {
                     if (teil != "on" && teil != "off") return "--tracing takes off and on, not '" + teil + "'";
                     o.spuren.push_back(teil == "on");
                   }
                   return std::nullopt;
                 }),
      wertOption("--address",
                 [&o](std::string_view w) -> TAntwort {
                   const auto adresse = hexAdresseLesen(w);
                   if (!adresse) return "--address needs a hexadecimal port address, not '" + std::string(w) + "'";
                   o.adresse = *adresse;
                   return std::nullopt;
                 }),
      wertOption("--json",
                 [&o](std::string_view w) -> TAntwort {
                   o.json = std::string(w);
                   return std::nullopt;
                 }),
      wertOption("--png",
                 [&o](std::string_view w) -> TAntwort {
                   o.png = std::string(w);
                   return std::nullopt;
                 }),
      wertOption("--plot-rate",
                 [&o](std::string_view w) -> TAntwort {
                   // Checks the form only. A rate that was not run is accepted here, and
                   // bildZeichnen then reports that it has no run to show.
                   if (!istRate(std::string(w))) return "--plot-rate takes a rate or ramp, not '" + std::string(w) + "'";
                   o.bildRate = std::string(w);
                   return std::nullopt;
                 }),
      wertOption("--cycles",
                 [&o](std::string_view w) -> TAntwort {
                   const auto z = ganzzahlLesen(w);
                   // The lower limit keeps the count fit as a divisor, and the upper one keeps it
                   // well inside the int32_t that the cost run passes on as steps.
                   if (!z || *z < 100 || *z > 10'000'000) return "--cycles needs a count from 100 to 10000000";
                   o.zyklen = static_cast<uint32_t>(*z);
                   return std::nullopt;
                 }),
  };
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    std::string fehler;
    switch (optionLesen(optionen, arg, fehler)) {
      case TOptionErgebnis::Gelesen:
        // Goes on to the next argument, whereas the break under Fremd leaves only this switch and
        // lets the start options have a try.
        continue;
      case TOptionErgebnis::Fehler:
        return fehler;
      case TOptionErgebnis::Fremd:
        break;
    }
    switch (startOptionLesen(arg, o.start, fehler)) {
      case TOptionErgebnis::Gelesen:
        // Remembers that a driver was named outright, and a later option does not clear it. Main
        // measures a port's access cost only then, and not for the simulated card.
        o.treiberGefragt = o.treiberGefragt || arg.starts_with("--driver=");
        break;
      case TOptionErgebnis::Fehler:
        return fehler;
      case TOptionErgebnis::Fremd:
        return "unknown option '" + std::string(arg) + "' (try --help)";
    }
  }
  if (o.raten.empty() || o.wahlen.empty() || o.spuren.empty()) return "nothing selected";
  return std::nullopt;
}
