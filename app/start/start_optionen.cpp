/*
 * Turns start arguments into a TStartOptionen and then into the process's port back end. A table
 * of options is built whose entries write straight into the caller's struct, and startOptionLesen
 * reads one argument against it. treiberEinrichten takes what then stands in the struct, so all
 * arguments have to be read before it: it makes the simulated card if one is wanted, chooses the
 * driver, wraps it in the trace and installs it. spurSchreibFehler later asks the installed driver
 * how the trace went.
 */
#include "start_optionen.h"

#include <array>
#include <optional>
#include <vector>

#include "lpt_pins.h"
#include "lpt_register.h"
#include "lpt_treiber.h"
#include "treiber_spur.h"
#include "lpt_zaehler.h"
#include "uhr.h"
#include "zahlen.h"
#include "zitat.h"

namespace {

// "NAME needs a decimal integer in the 32-bit range, not 'x'"
TWertLesen ganzzahl(std::string name, int64_t& ziel) {
  // The lambda owns its name but only refers to ziel, so the target must outlive the option made
  // from it.
  return [name = std::move(name), &ziel](std::string_view w) -> std::optional<std::string> {
    const auto z = ganzzahlLesen(w);
    if (!z) return name + " needs a decimal integer in the 32-bit range, not " + zitat(w);
    // Written only once the text has been read: a malformed value leaves the setting as it was.
    ziel = *z;
    return std::nullopt;
  };
}

// The names of the per-axis settings: "--sim-x-start" and its kin.
const std::vector<std::string>& achsNamen() {
  // Built once, at the first call. The order, axis outside and setting inside, is a contract with
  // startOptionen, which finds the target of a name from its index alone.
  static const std::vector<std::string> kNamen = [] {
    std::vector<std::string> n;
    for (char a : {'x', 'y', 'z'})
      for (const char* feld : {"start", "switch", "min", "max"})
        n.push_back(std::string("--sim-") + a + "-" + feld);
    return n;
  }();
  return kNamen;
}

}  // namespace

// Each entry holds a reference into o, so o must stay where it is for as long as the table is
// used. A reader returns nullopt when it took the value and the error line when it did not.
std::vector<TOption> startOptionen(TStartOptionen& o) {
  std::vector<TOption> t{
      wertOption("--driver",
       [&o](std::string_view w) -> std::optional<std::string> {
         const auto art = lptTreiberArt(w);
         if (!art) return "unknown driver " + zitat(w) + " (auto, sim, ppdev or direct)";
         o.treiber = *art;
         return std::nullopt;
       }),
      wertOption("--trace",
       [&o](std::string_view w) -> std::optional<std::string> {
         if (w.empty()) return "--trace needs a file name";
         o.spur = w;
         return std::nullopt;
       }),
      wertOption("--profile",
       [&o](std::string_view w) -> std::optional<std::string> {
         if (w.empty()) return "--profile needs a file name";
         o.profil = w;
         return std::nullopt;
       }),
      wertOption("--sim-base",
       [&o](std::string_view w) -> std::optional<std::string> {
         const auto basis = hexAdresseLesen(w);
         if (!basis) return "--sim-base needs a hexadecimal port address, not " + zitat(w);
         // The card's three registers must all have an address, as on a real port.
         static_assert(kLptHoechsteBasis == 0xFFFD);
         // The highest base puts the third register at 0xFFFD + 2 = 0xFFFF, the last port address.
         if (*basis > kLptHoechsteBasis)
           return "--sim-base " + zitat(w) + " leaves no room for the card's three registers below 0x10000 "
                  "(at most 0xFFFD)";
         o.sim.basis = *basis;
         return std::nullopt;
       }),
      wertOption("--sim-wiring",
       [&o](std::string_view w) -> std::optional<std::string> {
         if (w != "separate" && w != "common") return "--sim-wiring is separate or common, not " + zitat(w);
         o.sim.verdrahtung = w == "common" ? sim::TVerdrahtung::Gemeinsam : sim::TVerdrahtung::Getrennt;
         return std::nullopt;
       }),
      wertOption("--sim-pressed",
       [&o](std::string_view w) -> std::optional<std::string> {
         if (w != "low" && w != "high") return "--sim-pressed is low or high, not " + zitat(w);
         o.sim.polaritaet = w == "high" ? sim::TPolaritaet::GedruecktHigh : sim::TPolaritaet::GedruecktLow;
         return std::nullopt;
       }),
      wortOption("--sim-e1", "low", "high", "high", o.sim.e1High),
      wortOption("--sim-pin15", "low", "high", "high", o.sim.pin15High),
      wertOption("--sim-stall-rate",
       [&o](std::string_view w) -> std::optional<std::string> {
         const auto r = kommazahlLesen(w);
         // Asked as "not in range" so that a NaN is refused too, since its comparisons are false.
         // Rates above 1e7 are refused as well. Zero cannot be given here: treiberEinrichten sets
         // no stall clock for it.
         if (!r || !(*r > 0 && *r <= 1e7)) return "--sim-stall-rate needs steps/s above 0, not " + zitat(w);
         o.sim.abrissRate = *r;
         return std::nullopt;
       }),
      wertOption("--sim-probe-z", ganzzahl("--sim-probe-z", o.sim.tasterZ)),
  };
  const std::vector<std::string>& namen = achsNamen();
  for (size_t i = 0; i < namen.size(); ++i) {
    // i % 4 picks the setting and i / 4 the axis, so this list must keep the order in achsNamen.
    // For i = 6, "--sim-y-min", 6 % 4 = 2 gives min and 6 / 4 = 1 gives Y.
    std::array<int64_t, 3>* felder[] = {&o.sim.start, &o.sim.schalter, &o.sim.min, &o.sim.max};
    t.push_back(wertOption(namen[i], ganzzahl(namen[i], (*felder[i % 4])[i / 4])));
  }
  return t;
}

// Builds the table anew for each argument, bound to this o; nothing is kept between calls.
TOptionErgebnis startOptionLesen(std::string_view arg, TStartOptionen& o, std::string& fehler) {
  return optionLesen(startOptionen(o), arg, fehler);
}

// The defaults and ranges quoted here are plain text: a changed default in the settings has to be
// changed here by hand.
const char* startOptionenHilfe() {
  return "  --driver=auto|sim|ppdev|direct  port driver (default auto: real hardware only)\n"
         "  --trace=FILE                    record the port's pins as a Value Change Dump\n"
         "  --profile=FILE                  machine profile: machine mode (default\n"
         "                                  $XDG_CONFIG_HOME/ostrel/profile.toml if it exists)\n"
         "The simulated machine (--driver=sim):\n"
         "  --sim-base=HEX                  address of the simulated card (default 0xDF88)\n"
         "  --sim-{x,y,z}-start=N           position at start (default X 3000, Y 2000, Z 1000)\n"
         "  --sim-{x,y,z}-switch=N          reference switch pressed at N and below (default 0)\n"
         "  --sim-{x,y,z}-{min,max}=N       end stops: steps beyond them are lost (default none)\n"
         "  --sim-wiring=separate|common    switches on pins 10/11/12, or all on pin 11\n"
         "  --sim-pressed=low|high          level of a pressed switch (default low)\n"
         "  --sim-e1=high|low               level of E1, pin 13 (default high)\n"
         "  --sim-pin15=high|low            level of pin 15 (default high)\n"
         "  --sim-stall-rate=N              the motors stall above N steps/s: such steps are lost\n"
         "  --sim-probe-z=N                 probe contact: pin 15 changes level while Z\n"
         "                                  stands at step N or below (default none)\n";
}

// The result's karte stays null for every driver but Sim. WinIoSetTreiber comes last, so when the
// trace cannot be opened the function returns with fehler set and has installed nothing.
TEingerichtet treiberEinrichten(const TStartOptionen& o, const std::vector<std::string>& eingaben) {
  TEingerichtet e;
  if (o.treiber == TTreiberArt::Sim) {
    // The simulated port starts with its four outputs "reset" (their
    // control bits set), the state the programs document at start.
    sim::TSimEinstellungen s = o.sim;
    // Only the bits of the outputs are added, and only in the copy s: the caller's options keep
    // their control byte.
    for (const TlptLeitung& l : kLptAusgaenge) s.steuer = static_cast<uint8_t>(s.steuer | l.maske());
    e.karte = std::make_shared<sim::TSimKarte>(s);
    // A stall is judged by the time between steps, on the counter the step
    // loops run on (the monotonic clock in nanoseconds, unless a test
    // scripted it).
    if (s.abrissRate > 0)
      e.karte->setUhr([] {
        // Ticks to nanoseconds: at 10,000,000 ticks/s a stamp of 25 gives 25 * 1e9 / 1e7 = 2500
        // ns. The product goes through double because in signed 64 bits it would overflow from
        // about 9.2e9 ticks on. Without a usable frequency the monotonic clock stands in.
        const int64_t f = lptZaehler().frequenz();
        return f > 0 ? static_cast<int64_t>(static_cast<double>(lptZaehlerStempel()) * 1e9 / static_cast<double>(f))
                     : monotonNs();
      });
  }
  TTreiberWahl wahl = lptWaehleTreiber(o.treiber, e.karte);
  e.grund = wahl.grund;
  std::unique_ptr<TPortTreiber> treiber = std::move(wahl.treiber);
  if (!o.spur.empty()) {
    // The driver is moved into the trace, so on failure there is no untraced driver left to
    // install by mistake. grund and fehler go along to be filled in.
    treiber = TSpurTreiber::oeffnen(std::move(treiber), o.spur, e.grund, e.fehler,
                                    TSpurTreiber::kRingKapazitaet, eingaben);
    if (!treiber) {
      // No driver is installed in front of the card, so the caller must not be handed it as a
      // running one.
      e.karte.reset();
      return e;
    }
  }
  WinIoSetTreiber(std::move(treiber));
  return e;
}

int spurSchreibFehler() {
  // The cast yields null when the installed driver is not a trace or none is installed, and both
  // count as no write error.
  const auto* spur = dynamic_cast<const TSpurTreiber*>(WinIoTreiber());
  return spur != nullptr ? spur->schreibFehler() : 0;
}
