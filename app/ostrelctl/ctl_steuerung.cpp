/*
 * Sends control requests to a running job over its socket, and gives the job its own key handling
 * and status line. A command typed alone is checked, turned into a JSON request and put to the
 * candidate sockets in turn by fragen, which prints the answer and picks the exit status. The same
 * checks serve run files, but there they yield a closure that only refuses. The key and status
 * functions work directly on the control block and on a snapshot of it, without a socket.
 */
#include "ctl_steuerung.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ctl_maschine.h"
#include "profil.h"
#include "steuer_dienst.h"
#include "treiber_wahl.h"
#include "zahlen.h"
#include "zitat.h"

namespace {

// The run of a control command: it runs before any driver, so in a run
// file it is refused before this could be called.
TCtlLauf nichtImSkript() {
  return [](TCtlAusgabe& aus) {
    aus.fehler = "a control command cannot stand in a run file";
    return kCtlFalscherAufruf;
  };
}

// Shared by the control commands: exactly n operands, no options, and a loaded profile. The
// profile test matters later, because fragen and ctlSteuerSocketPfade dereference ctlProfil()
// without a test of their own.
bool formPruefen(const TCtlAufruf& a, size_t n, std::string& fehler) {
  if (a.operanden.size() != n) {
    fehler = a.befehl + " takes " + std::to_string(n) + " operand" + (n == 1 ? "" : "s") + ", got " +
             std::to_string(a.operanden.size());
    return false;
  }
  if (!ctlOptionenPruefen(a, {}, fehler)) return false;
  if (!ctlMaschinenModus()) {
    fehler = a.befehl + " needs a machine profile (machine mode): the job is found by its port";
    return false;
  }
  return true;
}

// A malformed command gives an empty closure and fehler; a well-formed one gives the closure that
// refuses when it is run.
TCtlLauf einfachPruefen(const TCtlAufruf& a, std::string& fehler) {
  if (!formPruefen(a, 0, fehler)) return {};
  return nichtImSkript();
}

// override feed 1..200 | rapid 25|50|100: the request, or none with fehler.
std::optional<nlohmann::json> overrideLesen(const TCtlAufruf& a, std::string& fehler) {
  // The count is checked first, so that both operands can be indexed below.
  if (!formPruefen(a, 2, fehler)) return std::nullopt;
  const std::string& art = a.operanden[0];
  if (art != "feed" && art != "rapid") {
    fehler = "override takes feed or rapid, not " + zitat(art);
    return std::nullopt;
  }
  const auto p = ganzzahlLesen(a.operanden[1]);
  // !p comes first, so text that is no whole number is refused before *p is read. With the rapid
  // test below, this also covers the *p in the request: art is one of the two words by now.
  if (art == "feed" && (!p || *p < TKernSteuerung::kVorschubMin || *p > TKernSteuerung::kVorschubMax)) {
    fehler = "the feed override is 1 to 200 percent, not " + zitat(a.operanden[1]);
    return std::nullopt;
  }
  if (art == "rapid" && (!p || (*p != 25 && *p != 50 && *p != 100))) {
    fehler = "the rapid override is 25, 50 or 100 percent, not " + zitat(a.operanden[1]);
    return std::nullopt;
  }
  return nlohmann::json{{"cmd", "override"}, {"kind", art}, {"percent", *p}};
}

// Reads the request only for its errors and drops the result; overrideOhnePort builds it again
// when it is to be sent.
TCtlLauf overridePruefen(const TCtlAufruf& a, std::string& fehler) {
  if (!overrideLesen(a, fehler)) return {};
  return nichtImSkript();
}

std::string mm3(double v) {
  char t[32];
  std::snprintf(t, sizeof t, "%.3f", v);
  return t;
}

// An axis that is missing or no number shows as a question mark, for example "X=1.000 Y=?
// Z=0.000", so a partial answer still prints.
std::string achsen(const nlohmann::json& j) {
  std::string t;
  for (const char* n : {"X", "Y", "Z"}) {
    const auto w = j.find(n);
    t += std::string(t.empty() ? "" : " ") + n + "=" + (w != j.end() && w->is_number() ? mm3(w->get<double>()) : "?");
  }
  return t;
}

// The answer as text lines.
void statusZeilen(const nlohmann::json& j, std::ostream& aus) {
  // Both helpers look at the field's type before reading it, since the answer comes from another
  // process; a missing or mistyped field prints as "?".
  auto text = [&](const char* k) { return j.contains(k) && j[k].is_string() ? j[k].get<std::string>() : "?"; };
  auto zahl = [&](const char* k) { return j.contains(k) && j[k].is_number() ? j[k].dump() : "?"; };
  aus << "job: " << text("state") << ", line " << zahl("line") << ", hold " << text("hold")
      << (j.value("hold_requested", false) ? " (hold asked)" : "")
      << (j.value("stop_requested", false) ? ", stop asked" : "") << "\n";
  aus << "work: " << achsen(j.value("work_mm", nlohmann::json::object())) << " mm\n";
  aus << "machine: " << achsen(j.value("machine_mm", nlohmann::json::object())) << " mm\n";
  aus << "feed: " << zahl("feed_mm_min") << " mm/min, feed override " << zahl("feed_override")
      << " %, rapid override " << zahl("rapid_override") << " %\n";
}

// Returns kCtlOk when a job accepted, kCtlNichtVerfuegbar when asking failed or the job refused,
// and kCtlKeinAuftrag when no socket had a job. At most one job gets to answer: the first result
// other than keinAuftrag ends the loop.
int fragen(const TCtlAufruf& a, const nlohmann::json& anfrage, std::ostream& aus, std::ostream& err) {
  const std::string cmd = anfrage["cmd"];
  std::string fehler;
  const std::vector<std::string> pfade = ctlSteuerSocketPfade(a);
  for (const std::string& pfad : pfade) {
    const TSteuerAntwort e = steuerFragen(pfad, anfrage);
    if (e.keinAuftrag) continue;
    if (!e.ok) {
      err << "ostrelctl: " << cmd << ": " << einzeilig(e.fehler) << "\n";
      return kCtlNichtVerfuegbar;
    }
    if (!e.antwort.value("ok", false)) {
      const auto w = e.antwort.find("error");
      err << "ostrelctl: " << cmd << ": the job refused: "
          << einzeilig(w != e.antwort.end() && w->is_string() ? w->get<std::string>() : e.antwort.dump()) << "\n";
      return kCtlNichtVerfuegbar;
    }
    nlohmann::ordered_json feld = e.antwort;
    // ok has been judged above and is no part of the status, so it is taken out of the copy before
    // printing.
    feld.erase("ok");
    if (a.json) {
      nlohmann::ordered_json j;
      j[cmd] = feld;
      aus << j.dump() << "\n";
    } else {
      if (cmd != "status") aus << cmd << ": asked of the job on " << pfad << "\n";
      statusZeilen(feld, aus);
    }
    return kCtlOk;
  }
  const TProfil& p = *ctlProfil();
  // With --json standard output still gets one object, such as {"hold":{"active":false}}, while
  // the explanation goes to err. The path list holds one or three entries, so front() below has
  // something to name.
  if (a.json) aus << nlohmann::json{{cmd, {{"active", false}}}}.dump() << "\n";
  err << "ostrelctl: " << cmd << ": no job runs on the port " << ctlAdresseText(p.adresse) << " (no control socket at "
      << pfade.front() << ")\n";
  return kCtlKeinAuftrag;
}

int einfachOhnePort(const TCtlAufruf& a, std::ostream& aus, std::ostream& err) {
  std::string fehler;
  if (!formPruefen(a, 0, fehler)) {
    err << "ostrelctl: " << fehler << "\n";
    return kCtlFalscherAufruf;
  }
  // The command's own name is the request's cmd, which lets one function serve hold, resume, stop
  // and status.
  return fragen(a, nlohmann::json{{"cmd", a.befehl}}, aus, err);
}

int overrideOhnePort(const TCtlAufruf& a, std::ostream& aus, std::ostream& err) {
  std::string fehler;
  const auto anfrage = overrideLesen(a, fehler);
  if (!anfrage) {
    err << "ostrelctl: " << fehler << "\n";
    return kCtlFalscherAufruf;
  }
  return fragen(a, *anfrage, aus, err);
}

constexpr std::string_view kFinden =
    "The job is found by the profile's port: its control socket is\n"
    "$XDG_RUNTIME_DIR/ostrel/DRIVER-ADDRESS-HASH.sock (HASH from the path of the port's position store;\n"
    "/tmp/ostrel-UID/ when XDG_RUNTIME_DIR is unset). Exit status 7 when no job runs there.";

}  // namespace

std::vector<std::string> ctlSteuerSocketPfade(const TCtlAufruf& a) {
  const TProfil& p = *ctlProfil();
  // A named driver gives a single path. For Auto the order of the list below is the order in which
  // fragen asks.
  if (a.start.treiber != TTreiberArt::Auto) return {steuerSocketPfad(lptTreiberName(a.start.treiber), p.adresse)};
  std::vector<std::string> pfade;
  for (TTreiberArt t : {TTreiberArt::Ppdev, TTreiberArt::Direkt, TTreiberArt::Sim})
    pfade.push_back(steuerSocketPfad(lptTreiberName(t), p.adresse));
  return pfade;
}

bool ctlSteuerTaste(TKernSteuerung& s, char taste) {
  const int v = s.vorschubProzent();
  switch (taste) {
    case ' ':
      // Space is a toggle that goes by haltGewuenscht(), so the same key holds and resumes.
      if (s.haltGewuenscht())
        s.fortsetzen();
      else
        s.halten();
      return true;
    case 's':
    case 'S':
      s.stoppen();
      return true;
    case '+':
    case '=':
      // Goes to the next multiple of ten above: 100 gives 110, 95 gives 100, and 200 stays 200
      // through the min.
      s.setVorschub(std::min(200, (v / 10 + 1) * 10));
      return true;
    case '-':
      // Adding 9 rounds up before one step is taken off: 100 gives 90, 95 also gives 90, and at 10
      // the result 0 is lifted back to 10.
      s.setVorschub(std::max(10, ((v + 9) / 10 - 1) * 10));
      return true;
    case '0':
      s.setVorschub(100);
      return true;
    default:
      return false;
  }
}

std::string ctlStatusZeile(const TKernSchnappschuss& s, double geplantS, size_t breite) {
  std::string zustand = steuerZustandName(s.zustand);
  // While the job brakes or is held, the hold phase takes the place of the state's name.
  if (s.halt == TKernHalt::Bremst) zustand = "HOLDING";
  if (s.halt == TKernHalt::Gehalten) zustand = "HELD";
  char t[256];
  const auto& w = s.stand.werkMm;
  const auto& m = s.stand.maschineMm;
  // A plan of zero length shows 0 % instead of dividing by zero. The cast cuts off the fraction,
  // so 59.9 s of 60 s reads 99 %, and 100 % appears only when the planned time is reached.
  const int prozent = geplantS > 0 ? static_cast<int>(std::clamp(s.stand.planS / geplantS, 0.0, 1.0) * 100) : 0;
  std::snprintf(t, sizeof t,
                "%s line %ld | work X%.3f Y%.3f Z%.3f | machine X%.3f Y%.3f Z%.3f | F%.0f | feed %d%% rapid %d%% | %d%%",
                zustand.c_str(), s.stand.zeile, w[0], w[1], w[2], m[0], m[1], m[2], s.stand.vorschubMmMin,
                s.vorschubProzent, s.eilgangProzent, prozent);
  std::string z = t;
  // Cuts from the right, so on a narrow terminal the percentages go first and the state and line
  // number stay.
  if (z.size() > breite) z.resize(breite);
  return z;
}

// Each entry carries two functions: the check used for run files, and the one that talks to the
// job without a driver. override needs its own pair because it takes operands.
std::vector<TCtlBefehl> ctlSteuerBefehle() {
  return {
      {"hold", "hold", "Machine mode: asks the job running on the profile's port to hold (decelerate and wait).",
       einfachPruefen, kFinden, false, einfachOhnePort},
      {"resume", "resume", "Machine mode: asks the held job on the profile's port to go on.", einfachPruefen,
       kFinden, false, einfachOhnePort},
      {"stop", "stop", "Machine mode: asks the job on the profile's port to stop (decelerate, then end).",
       einfachPruefen, kFinden, false, einfachOhnePort},
      {"override", "override feed|rapid PERCENT",
       "Machine mode: sets the running job's feed override (1-200) or rapid override (25, 50, 100).",
       overridePruefen, kFinden, false, overrideOhnePort},
      {"status", "status",
       "Machine mode: the running job's state, line, work and machine position in mm, feed and overrides.",
       einfachPruefen,
       "With --json one object {\"status\": {...}} with the fields active, state, hold, hold_requested,\n"
       "stop_requested, line, machine_mm, work_mm, feed_mm_min, feed_override and rapid_override.\n"
       "The job is found by the profile's port: its control socket is\n"
       "$XDG_RUNTIME_DIR/ostrel/DRIVER-ADDRESS-HASH.sock (HASH from the path of the port's position store;\n"
       "/tmp/ostrel-UID/ when XDG_RUNTIME_DIR is unset). Exit status 7 when no job runs there.",
       false, einfachOhnePort},
  };
}
