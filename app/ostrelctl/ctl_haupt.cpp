#include "ctl_haupt.h"

#include "datei_zugang.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "ctl_befehle.h"
#include "ctl_fortschritt.h"
#include "ctl_maschine.h"
#include "ctl_skript.h"
#include "lpt_abbruch.h"
#include "lpt_echtzeit.h"
#include "lpt_meldung.h"
#include "lpt_treiber.h"
#include "ostrel_version.h"
#include "sim_veroeffentlichung.h"
#include "zeko_lpt.h"
#include "zitat.h"

namespace {

void hilfeZeigen(std::ostream& aus) {
  aus << "usage: ostrelctl [OPTIONS] COMMAND [ARGS]\n\n"
         "Drives the Ostrel port library from the command line.\n\nOptions:\n"
      << "  --address=HEX                   port base address (default 0xDF88)\n"
         "  --ref=separate|common           reference input wiring (default separate)\n"
         "  --active=low|high               reference input polarity (default low)\n"
         "  --json                          print one JSON object a command instead of text\n"
         "  -v, --verbose                   say which driver runs and how the motion worker is\n"
         "                                  scheduled, on standard error\n"
         "  --unhomed                       machine mode: goto and jog may move unhomed axes\n"
         "                                  (without soft limits on them)\n"
         "  --help                          this text; COMMAND --help: more on the command\n"
         "  --version                       the program's version\n"
      << startOptionenHilfe() << "\nCommands:\n";
  constexpr size_t kSpalte = 34;
  for (const TCtlBefehl& b : ctlBefehle()) {
    std::string zeile = "  " + std::string(b.aufruf);
    // A long usage gets the sentence on a line of its own.
    if (zeile.size() >= kSpalte) zeile += "\n";
    zeile.resize(zeile.back() == '\n' ? zeile.size() + kSpalte : kSpalte, ' ');
    aus << zeile << b.hilfe << "\n";
  }
  aus << "\nExit status: 0 done, 1 driver or port unavailable, 2 bad usage (nothing was sent to the\n"
         "port), 3 wait-e1 timed out, 4 a move stopped by the reference input (machine mode only),\n"
         "5 output lost (standard output or the trace could not be written), 128 + N ended by\n"
         "signal N (the move aborted, the driver closed). Machine mode (a profile): 1 also a homing\n"
         "that failed, 2 also a move refused (soft limit, not homed), 6 the E-stop input stopped the\n"
         "machine or its latch refused the command (ostrelctl reset clears it), 7 no job runs on the\n"
         "profile's port (hold, resume, stop, override, status), 130 also a gcode job stopped by\n"
         "ostrelctl stop or its s key.\n";
}

void befehlsHilfeZeigen(const TCtlBefehl& b, std::ostream& aus) {
  aus << "usage: ostrelctl [OPTIONS] " << b.aufruf << "\n\n" << b.hilfe << "\n";
  if (!b.beschreibung.empty()) aus << "\n" << b.beschreibung << "\n";
  aus << "\nThe global options are listed by ostrelctl --help.\n";
}

// Positions and steps of the simulated machine, to report after each command.
struct TSimStand {
  std::array<int64_t, 3> position{};
  std::array<uint64_t, 3> schritte{};
  std::array<uint64_t, 3> verloren{};
  std::array<uint64_t, 3> abgerissen{};

  static TSimStand von(const sim::TSimMaschine& m) {
    TSimStand s;
    for (sim::TAchse a : sim::alleAchsen) {
      s.position[index(a)] = m.position(a);
      s.schritte[index(a)] = m.schritte(a);
      s.verloren[index(a)] = m.verloren(a);
      s.abgerissen[index(a)] = m.abgerissen(a);
    }
    return s;
  }
};

template <typename T>
std::string achsText(const std::array<T, 3>& w) {
  return "X=" + std::to_string(w[0]) + " Y=" + std::to_string(w[1]) + " Z=" + std::to_string(w[2]);
}

template <typename T>
nlohmann::ordered_json achsJson(const std::array<T, 3>& w) {
  return {{"x", w[0]}, {"y", w[1]}, {"z", w[2]}};
}

// What the simulated machine did during one command.
void simBerichten(const TSimStand& vorher, const TSimStand& nachher, TCtlAusgabe& aus) {
  std::array<uint64_t, 3> schritte{}, verloren{};
  for (size_t i = 0; i < 3; ++i) {
    schritte[i] = nachher.schritte[i] - vorher.schritte[i];
    verloren[i] = nachher.verloren[i] - vorher.verloren[i];
  }
  aus.json["positions"] = achsJson(nachher.position);
  aus.json["steps"] = achsJson(schritte);
  aus.json["steps_lost"] = achsJson(verloren);
  aus.zeilen.push_back("positions: " + achsText(nachher.position));
  if (schritte != std::array<uint64_t, 3>{}) aus.zeilen.push_back("steps: " + achsText(schritte));
  if (verloren != std::array<uint64_t, 3>{})
    aus.zeilen.push_back("steps lost at end stops: " + achsText(verloren));
  std::array<uint64_t, 3> abgerissen{};
  for (size_t i = 0; i < 3; ++i) abgerissen[i] = nachher.abgerissen[i] - vorher.abgerissen[i];
  if (abgerissen != std::array<uint64_t, 3>{}) {
    aus.json["steps_stalled"] = achsJson(abgerissen);
    aus.zeilen.push_back("steps lost by stalling (above --sim-stall-rate): " + achsText(abgerissen));
  }
}

struct TLauf {
  const TCtlAufruf& a;
  const TEingerichtet& treiber;
  std::ostream& aus;
  std::ostream& err;
  bool terminal;
  std::string skript;  // the run file, "" for a command on the command line
  // Another program owns the port: no address is selected (that writes the
  // data register) and the steps answer from the stores.
  bool ohnePort = false;
};

int schritteAusfuehren(const TLauf& l, const std::vector<TCtlSchritt>& schritte) {
  if (!l.ohnePort && (schritte.empty() || !schritte.front().befehl->waehltAdresse)) {
    lptSetAdresse(ctlAdresseText(l.a.adresse));
    if (!lptPortVorhanden()) return kCtlNichtVerfuegbar;
    lptSetRefEingang(l.a.refGemeinsam, l.a.refHighAktiv);
    ctlMaschinePortGewaehlt();
  }
  TCtlFortschritt fortschritt(l.aus);
  for (const TCtlSchritt& s : schritte) {
    TCtlAusgabe ausgabe;
    if (l.terminal) ausgabe.fortschritt = &fortschritt;
    ausgabe.meldungen = &l.err;
    TSimStand vorher;
    if (l.treiber.karte) vorher = TSimStand::von(l.treiber.karte->maschine());
    int status = ctlNotHaltVorher(*s.befehl, ausgabe);
    if (status == kCtlOk) status = ctlNotHaltNachher(s.lauf(ausgabe), ausgabe);
    if (l.treiber.karte) simBerichten(vorher, TSimStand::von(l.treiber.karte->maschine()), ausgabe);
    if (l.a.json) {
      // The driver and the worker's scheduling (once a worker ran) come
      // with every object.
      const std::optional<TEchtzeitStand> echtzeit = lptEchtzeitStand();
      nlohmann::ordered_json kopf = {
          {"version", kOstrelVersion},
          {"driver", WinIoTreiber()->name()},
          {"address", ctlAdresseText(l.ohnePort ? l.a.adresse : lptDatenPort)},
          {"reason", l.treiber.grund},
          {"scheduling", echtzeit ? nlohmann::ordered_json(echtzeit->bericht) : nlohmann::ordered_json(nullptr)},
          {"timing_can_improve", echtzeit ? nlohmann::ordered_json(echtzeit->verbesserlich)
                                          : nlohmann::ordered_json(nullptr)}};
      if (s.zeile > 0) kopf["line"] = s.zeile;
      kopf.update(ausgabe.json);
      l.aus << kopf.dump() << "\n";
    } else {
      for (const std::string& z : ausgabe.zeilen) l.aus << z << "\n";
    }
    errno = 0;
    l.aus.flush();
    if (!l.aus) {
      // Nobody sees what happens from here (a full disk, a reader that has
      // gone): the run stops, as it would on a failed command.
      const int fehler = errno != 0 ? errno : EIO;
      l.err << "ostrelctl: write error: " << std::strerror(fehler) << "\n";
      if (s.zeile > 0) l.err << "ostrelctl: " << einzeilig(l.skript) << ":" << s.zeile << ": run stopped here\n";
      return kCtlAusgabeVerloren;
    }
    if (lptAbbruchAngefordert() && status != kCtlNotHalt) {
      // The program reports the signal and chooses the exit status.
      if (s.zeile > 0) l.err << "ostrelctl: " << einzeilig(l.skript) << ":" << s.zeile << ": run aborted here\n";
      return status;
    }
    if (status == kCtlOk) continue;
    if (!ausgabe.fehler.empty()) l.err << (ausgabe.fehlerRoh ? "" : "ostrelctl: ") << ausgabe.fehler << "\n";
    if (s.zeile > 0)
      l.err << "ostrelctl: " << einzeilig(l.skript) << ":" << s.zeile << ": run stopped here (exit status "
            << status << ")\n";
    return status;
  }
  return kCtlOk;
}

}  // namespace

int ctlHaupt(const std::vector<std::string_view>& args, std::ostream& aus, std::ostream& err, bool terminal) {
  // The inputs of an earlier run in this process (the tests run many) are
  // none of this one's: their files may be gone and their inodes reused.
  eingabenVergessen();
  TCtlAufruf a;
  if (auto fehler = ctlAufrufLesen(args, a)) {
    err << "ostrelctl: " << *fehler << "\n";
    return kCtlFalscherAufruf;
  }
  if (a.version) {
    aus << "ostrelctl " << kOstrelVersion << "\n";
    return kCtlOk;
  }
  if (a.hilfe) {
    if (a.befehl.empty()) {
      hilfeZeigen(aus);
    } else if (const TCtlBefehl* b = ctlBefehl(a.befehl)) {
      befehlsHilfeZeigen(*b, aus);
    } else {
      err << "ostrelctl: unknown command " << zitat(a.befehl) << " (try --help)\n";
      return kCtlFalscherAufruf;
    }
    return kCtlOk;
  }
  if (a.befehl.empty()) {
    err << "ostrelctl: no command (try --help)\n";
    return kCtlFalscherAufruf;
  }

  // Everything is checked before the driver starts.
  std::vector<TCtlSchritt> schritte;
  std::string fehler, skript;
  if (!ctlProfilLaden(a, fehler)) {
    err << "ostrelctl: " << einzeilig(fehler) << "\n";
    return kCtlFalscherAufruf;
  }
  if (int status = 0; ctlOhneTreiber(a, aus, err, status)) return status;
  if (a.befehl == "run") {
    if (a.operanden.size() != 1 || !a.optionen.empty()) {
      err << "ostrelctl: run takes 1 operand, the file, and no option\n";
      return kCtlFalscherAufruf;
    }
    skript = a.operanden[0];
    if (!ctlSkriptLesen(skript, a, schritte, fehler)) {
      err << "ostrelctl: " << fehler << "\n";
      return kCtlFalscherAufruf;
    }
  } else {
    TCtlSchritt s;
    if (!ctlSchrittPruefen(a, s, fehler)) {
      err << "ostrelctl: " << fehler << "\n";
      return kCtlFalscherAufruf;
    }
    if (s.befehl->ohnePort)
      if (const int status = s.befehl->ohnePort(a, aus, err); status != kCtlMitPort) return status;
    schritte.push_back(std::move(s));
  }
  for (const TCtlSchritt& s : schritte)
    if (s.befehl->ohnePort && s.zeile > 0) {
      err << "ostrelctl: " << einzeilig(skript) << ":" << s.zeile << ": " << s.befehl->name
          << " cannot stand in a run file\n";
      return kCtlFalscherAufruf;
    }

  // The command line speaks English, the library too while it runs here.
  const TSprache spracheVorher = lptSprache();
  lptSetSprache(TSprache::Englisch);
  const TEingerichtet treiber = treiberEinrichten(a.start, skript.empty() ? std::vector<std::string>{}
                                                                          : std::vector<std::string>{skript});
  if (!treiber.fehler.empty()) {
    lptSetSprache(spracheVorher);
    err << "ostrelctl: " << treiber.fehler << "\n";
    return kCtlFalscherAufruf;
  }
  if (a.ausfuehrlich) err << "ostrelctl: driver " << treiber.grund << "\n";
  // A simulator view watching the user's segment shows this run, unless
  // another program holds it; either way nothing to say.
  std::string nichtVeroeffentlicht;
  const auto veroeffentlichung = simVeroeffentlichen(treiber.karte, false, nichtVeroeffentlicht);
  lptSetMeldungsZiel([&err](std::string_view text, std::string_view) {
    // The library breaks its messages for a box; here they are one line.
    std::string zeile(text);
    for (char& c : zeile)
      if (c == '\n') c = ' ';
    err << "ostrelctl: " << einzeilig(zeile) << "\n";
  });
  // The worker's scheduling: the hint always, the details with -v.
  lptSetHinweisZiel([&err, ausfuehrlich = a.ausfuehrlich](std::string_view text, THinweisStufe stufe) {
    if (stufe == THinweisStufe::Wichtig || ausfuehrlich) err << "ostrelctl: " << text << "\n";
  });

  // Only `where`, `offsets` and `tool` leave the machine and its offsets
  // alone; every other run owns the port.
  const bool bewegt = std::any_of(schritte.begin(), schritte.end(), [](const TCtlSchritt& s) {
    return s.befehl->name != "where" && s.befehl->name != "offsets" && s.befehl->name != "tool";
  });
  const bool besessen = ctlMaschineOeffnen(treiber.karte, err, bewegt);
  int status = kCtlNichtVerfuegbar;
  if (!besessen) {
    // Refused before the port was touched: another program moves it.
  } else if (!bewegt && ctlPortFremdBesessen()) {
    // where, offsets and tool while another program owns the port: the
    // stores answer; starting the driver here would touch the owner's port.
    status = schritteAusfuehren({a, treiber, aus, err, terminal, skript, true}, schritte);
  } else if (lptInit()) {
    lptVerspaetungZuruecksetzen();
    if (lptTimerInit()) status = schritteAusfuehren({a, treiber, aus, err, terminal, skript}, schritte);
    // Once for the whole command, after its moves, with what they measured.
    if (lptFrequenz > 0)
      if (const auto w = lptEchtzeitWarnung(lptEchtzeitStand(), static_cast<double>(lptVerspaetungHoechst()) * 1e6 /
                                                                  static_cast<double>(lptFrequenz)))
        lptHinweis(*w, THinweisStufe::Wichtig);
    // Also ends the trace, whose report still goes to err.
    lptExit();
    if (status == kCtlOk && spurSchreibFehler() != 0) status = kCtlAusgabeVerloren;
  } else if (!a.ausfuehrlich) {
    // Why the driver could not start is what the user must know; -v has
    // said it already.
    err << "ostrelctl: " << (WinIoGrund().empty() ? "driver " + treiber.grund : WinIoGrund()) << "\n";
  }
  ctlMaschineSchliessen();
  lptSetMeldungsZiel(nullptr);
  lptSetHinweisZiel(nullptr);
  lptSetSprache(spracheVorher);
  return status;
}
