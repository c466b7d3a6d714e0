#include "start_optionen.h"

#include <array>
#include <optional>

#include "lpt_treiber.h"
#include "treiber_spur.h"
#include "zahlen.h"
#include "zitat.h"

namespace {

bool wertVon(std::string_view arg, std::string_view name, std::string_view& wert) {
  if (arg.size() <= name.size() || arg.substr(0, name.size()) != name || arg[name.size()] != '=')
    return false;
  wert = arg.substr(name.size() + 1);
  return true;
}

// One of two words: true for the first.
std::optional<bool> wahl(std::string_view wert, std::string_view ja, std::string_view nein) {
  if (wert == ja) return true;
  if (wert == nein) return false;
  return std::nullopt;
}

// --sim-x-start=N and its kin: one setting of one axis.
TOptionErgebnis achsOption(std::string_view arg, sim::SimEinstellungen& s, std::string& fehler) {
  if (!arg.starts_with("--sim-") || arg.size() < 8 || arg[7] != '-') return TOptionErgebnis::Fremd;
  const std::string_view achsen = "xyz";
  const size_t a = achsen.find(arg[6]);
  if (a == std::string_view::npos) return TOptionErgebnis::Fremd;
  struct Feld {
    std::string_view name;
    std::array<int64_t, 3>* ziel;
  };
  const Feld felder[] = {{"start", &s.start}, {"switch", &s.schalter}, {"min", &s.min}, {"max", &s.max}};
  for (const Feld& f : felder) {
    std::string_view wert;
    if (!wertVon(arg.substr(8), f.name, wert)) continue;
    const auto z = ganzzahlLesen(wert);
    if (!z) {
      fehler = std::string(arg.substr(0, 8 + f.name.size())) +
               " needs a decimal integer in the 32-bit range, not " + zitat(wert);
      return TOptionErgebnis::Fehler;
    }
    (*f.ziel)[a] = *z;
    return TOptionErgebnis::Gelesen;
  }
  return TOptionErgebnis::Fremd;
}

}  // namespace

TOptionErgebnis startOptionLesen(std::string_view arg, TStartOptionen& o, std::string& fehler) {
  std::string_view wert;
  if (wertVon(arg, "--driver", wert)) {
    const auto art = lptTreiberArt(wert);
    if (!art) {
      fehler = "unknown driver " + zitat(wert) + " (auto, sim, ppdev or direct)";
      return TOptionErgebnis::Fehler;
    }
    o.treiber = *art;
    return TOptionErgebnis::Gelesen;
  }
  if (wertVon(arg, "--trace", wert)) {
    if (wert.empty()) {
      fehler = "--trace needs a file name";
      return TOptionErgebnis::Fehler;
    }
    o.spur = wert;
    return TOptionErgebnis::Gelesen;
  }
  if (wertVon(arg, "--profile", wert)) {
    if (wert.empty()) {
      fehler = "--profile needs a file name";
      return TOptionErgebnis::Fehler;
    }
    o.profil = wert;
    return TOptionErgebnis::Gelesen;
  }
  if (wertVon(arg, "--sim-base", wert)) {
    const auto basis = hexAdresseLesen(wert);
    if (!basis) {
      fehler = "--sim-base needs a hexadecimal port address, not " + zitat(wert);
      return TOptionErgebnis::Fehler;
    }
    o.sim.basis = *basis;
    return TOptionErgebnis::Gelesen;
  }
  struct Schalter {
    std::string_view name, ja, nein;
    bool* ziel;
  };
  bool gemeinsam = o.sim.verdrahtung == sim::Verdrahtung::Gemeinsam;
  bool gedruecktHigh = o.sim.polaritaet == sim::Polaritaet::GedruecktHigh;
  const Schalter schalter[] = {{"--sim-wiring", "common", "separate", &gemeinsam},
                               {"--sim-pressed", "high", "low", &gedruecktHigh},
                               {"--sim-e1", "high", "low", &o.sim.e1High},
                               {"--sim-pin15", "high", "low", &o.sim.pin15High}};
  for (const Schalter& s : schalter) {
    if (!wertVon(arg, s.name, wert)) continue;
    const auto w = wahl(wert, s.ja, s.nein);
    if (!w) {
      fehler = std::string(s.name) + " is " + std::string(s.nein) + " or " + std::string(s.ja) + ", not " +
               zitat(wert);
      return TOptionErgebnis::Fehler;
    }
    *s.ziel = *w;
    o.sim.verdrahtung = gemeinsam ? sim::Verdrahtung::Gemeinsam : sim::Verdrahtung::Getrennt;
    o.sim.polaritaet = gedruecktHigh ? sim::Polaritaet::GedruecktHigh : sim::Polaritaet::GedruecktLow;
    return TOptionErgebnis::Gelesen;
  }
  return achsOption(arg, o.sim, fehler);
}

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
         "  --sim-pin15=high|low            level of pin 15 (default high)\n";
}

TEingerichtet treiberEinrichten(const TStartOptionen& o) {
  TEingerichtet e;
  if (o.treiber == TTreiberArt::Sim) e.karte = std::make_shared<sim::SimKarte>(o.sim);
  TTreiberWahl wahl = lptWaehleTreiber(o.treiber, e.karte);
  e.grund = wahl.grund;
  std::unique_ptr<TPortTreiber> treiber = std::move(wahl.treiber);
  if (!o.spur.empty()) {
    treiber = TSpurTreiber::oeffnen(std::move(treiber), o.spur, e.grund, e.fehler);
    if (!treiber) {
      e.karte.reset();
      return e;
    }
  }
  WinIoSetTreiber(std::move(treiber));
  return e;
}
