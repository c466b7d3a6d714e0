#include "ctl_haupt.h"

#include <cstdio>
#include <string>

#include "ctl_befehle.h"
#include "lpt_meldung.h"
#include "lpt_treiber.h"
#include "zeko_lpt.h"

namespace {

void hilfeZeigen(std::ostream& aus) {
  aus << "usage: ostrelctl [OPTIONS] COMMAND [ARGS]\n\n"
         "Drives the Ostrel port library from the command line.\n\nOptions:\n"
      << startOptionenHilfe()
      << "  --address=HEX                   port base address (default 0xDF88)\n"
         "  --ref=separate|common           reference input wiring (default separate)\n"
         "  --active=low|high               reference input polarity (default low)\n"
         "  --json                          print one JSON object instead of text\n"
         "  --help                          this text\n\nCommands:\n";
  for (const TCtlBefehl& b : ctlBefehle()) {
    std::string zeile = "  " + std::string(b.aufruf);
    zeile.resize(std::max<size_t>(zeile.size() + 1, 34), ' ');
    aus << zeile << b.hilfe << "\n";
  }
  aus << "\nExit status: 0 done, 1 driver or port unavailable, 2 bad usage.\n";
}

std::string adresseText(uint16_t a) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", a);
  return text;
}

// One line on standard error: line breaks in the library's messages become
// blanks.
std::string einzeilig(std::string_view text) {
  std::string s(text);
  for (char& c : s)
    if (c == '\n') c = ' ';
  return s;
}

}  // namespace

int ctlHaupt(const std::vector<std::string_view>& args, std::ostream& aus, std::ostream& err) {
  TCtlAufruf a;
  if (auto fehler = ctlAufrufLesen(args, a)) {
    err << "ostrelctl: " << *fehler << "\n";
    return kCtlFalscherAufruf;
  }
  if (a.hilfe) {
    hilfeZeigen(aus);
    return kCtlOk;
  }
  if (a.befehl.empty()) {
    err << "ostrelctl: no command (try --help)\n";
    return kCtlFalscherAufruf;
  }
  const TCtlBefehl* befehl = ctlBefehl(a.befehl);
  if (befehl == nullptr) {
    err << "ostrelctl: unknown command '" << a.befehl << "' (try --help)\n";
    return kCtlFalscherAufruf;
  }
  std::string fehler;
  TCtlLauf lauf = befehl->pruefen(a, fehler);
  if (!lauf) {
    err << "ostrelctl: " << fehler << "\n";
    return kCtlFalscherAufruf;
  }

  TEingerichtet treiber = treiberEinrichten(a.start);
  err << "ostrelctl: driver " << treiber.grund << "\n";
  lptSetMeldungsZiel([&err](std::string_view text, std::string_view) {
    err << "ostrelctl: " << einzeilig(text) << "\n";
  });

  int status = kCtlNichtVerfuegbar;
  if (lptInit()) {
    if (lptTimerInit()) {
      lptSetAdresse(adresseText(a.adresse));
      if (lptPortVorhanden()) {
        lptSetRefEingang(a.refGemeinsam, a.refHighAktiv);
        TCtlAusgabe ausgabe;
        status = lauf(ausgabe);
        if (treiber.karte) {
          const sim::SimMaschine& m = treiber.karte->maschine();
          const int64_t x = m.position(sim::Achse::X), y = m.position(sim::Achse::Y),
                        z = m.position(sim::Achse::Z);
          ausgabe.json["positions"] = {{"x", x}, {"y", y}, {"z", z}};
          ausgabe.zeilen.push_back("positions: X=" + std::to_string(x) + " Y=" + std::to_string(y) +
                                   " Z=" + std::to_string(z));
        }
        if (a.json) {
          nlohmann::ordered_json kopf = {{"driver", WinIoTreiber()->name()},
                                         {"address", adresseText(a.adresse)},
                                         {"reason", treiber.grund}};
          kopf.update(ausgabe.json);
          aus << kopf.dump() << "\n";
        } else {
          for (const std::string& z : ausgabe.zeilen) aus << z << "\n";
        }
      }
    }
    lptExit();
  }
  lptSetMeldungsZiel(nullptr);
  return status;
}
