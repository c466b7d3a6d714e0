#include "start_optionen.h"

#include "lpt_treiber.h"
#include "zahlen.h"

namespace {

bool wertVon(std::string_view arg, std::string_view name, std::string_view& wert) {
  if (arg.size() <= name.size() || arg.substr(0, name.size()) != name || arg[name.size()] != '=')
    return false;
  wert = arg.substr(name.size() + 1);
  return true;
}

}  // namespace

TOptionErgebnis startOptionLesen(std::string_view arg, TStartOptionen& o, std::string& fehler) {
  std::string_view wert;
  if (wertVon(arg, "--driver", wert)) {
    const auto art = lptTreiberArt(wert);
    if (!art) {
      fehler = "unknown driver '" + std::string(wert) + "' (auto, sim, ppdev or direct)";
      return TOptionErgebnis::Fehler;
    }
    o.treiber = *art;
    return TOptionErgebnis::Gelesen;
  }
  if (wertVon(arg, "--sim-base", wert)) {
    const auto basis = hexAdresseLesen(wert);
    if (!basis) {
      fehler = "--sim-base needs a hexadecimal port address, not '" + std::string(wert) + "'";
      return TOptionErgebnis::Fehler;
    }
    o.sim.basis = *basis;
    return TOptionErgebnis::Gelesen;
  }
  return TOptionErgebnis::Fremd;
}

const char* startOptionenHilfe() {
  return "  --driver=auto|sim|ppdev|direct  port driver (default auto: real hardware only)\n"
         "  --sim-base=HEX                  address of the simulated card (default 0xDF88)\n";
}

TEingerichtet treiberEinrichten(const TStartOptionen& o) {
  TEingerichtet e;
  if (o.treiber == TTreiberArt::Sim) e.karte = std::make_shared<sim::SimKarte>(o.sim);
  TTreiberWahl wahl = lptWaehleTreiber(o.treiber, e.karte);
  e.grund = wahl.grund;
  WinIoSetTreiber(std::move(wahl.treiber));
  return e;
}
