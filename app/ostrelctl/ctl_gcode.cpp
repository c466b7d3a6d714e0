#include "ctl_gcode.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <map>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <sstream>

#include "ctl_fortschritt.h"
#include "ctl_steuerung.h"
#include "ctl_tasten.h"
#include "steuer_dienst.h"
#include "lpt_treiber.h"
#include "kern_plan.h"
#include "kern_versatz.h"
#include "ctl_maschine.h"
#include "datei_zugang.h"
#include "gcode_hoechstwerte.h"
#include "gcode_leser.h"
#include "gcode_programm.h"
#include "gcode_trockenlauf.h"
#include "lager.h"
#include "lpt_abbruch.h"
#include "maschine.h"
#include "maschinen_kern.h"
#include "treiber_wahl.h"
#include "zahlen.h"
#include "zitat.h"

namespace {

// What identifies a program for a resume: its absolute path.
std::string programmKennung(const std::string& datei) {
  if (datei == "-") return datei;
  std::error_code ec;
  const std::filesystem::path p = std::filesystem::absolute(datei, ec);
  return ec ? datei : p.lexically_normal().string();
}

struct TGcodeAufruf {
  std::string datei;
  bool trocken = false;
  bool optionalerHalt = false;
  long abZeile = 0;
  std::string svg;
};

bool lesen(const TCtlAufruf& a, TGcodeAufruf& g, std::string& fehler) {
  if (a.operanden.size() != 1) {
    fehler = "gcode takes 1 operand, the program (- for standard input), got " + std::to_string(a.operanden.size());
    return false;
  }
  g.datei = a.operanden[0];
  for (const auto& [name, wert] : a.optionen) {
    if (name == "dry-run" && wert.empty()) {
      g.trocken = true;
    } else if (name == "optional-stop" && wert.empty()) {
      g.optionalerHalt = true;
    } else if (name == "from-line") {
      const auto n = ganzzahlLesen(wert);
      if (!n || *n < 1) {
        fehler = "--from-line needs a line number of 1 or more, not " + zitat(wert);
        return false;
      }
      g.abZeile = *n;
    } else if (name == "svg" && !wert.empty()) {
      g.svg = wert;
    } else {
      fehler = "unknown option " + zitat("--" + name) + " for gcode";
      return false;
    }
  }
  if (!g.svg.empty() && !g.trocken) {
    fehler = "--svg draws the dry run: give --dry-run with it";
    return false;
  }
  if (!ctlMaschinenModus()) {
    fehler = "gcode needs a machine profile (machine mode): give one with --profile=FILE";
    return false;
  }
  return true;
}

// The program's reader: a file is read anew by each pass; standard input
// cannot be read twice, so it is read whole, within the program's cap. A
// wait for more input ends on an abort request (a plain read would be
// restarted after the signal and block on). None, with the reason in
// fehler, when standard input could not be read whole.
std::optional<TGcodeLeser> leserOeffnen(const std::string& datei, std::string& fehler) {
  if (datei != "-") return TGcodeLeser::datei(datei);
  std::string inhalt;
  char puffer[65536];
  for (;;) {
    if (!eingabeWarten(STDIN_FILENO, [] { return lptAbbruchAngefordert(); })) {
      fehler = std::string("-: cannot read the program: ") + (errno == EINTR ? "interrupted" : std::strerror(errno));
      return std::nullopt;
    }
    const ssize_t n = ::read(STDIN_FILENO, puffer, sizeof puffer);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      fehler = std::string("-: cannot read the program: ") + std::strerror(errno);
      return std::nullopt;
    }
    if (n == 0) break;
    if (inhalt.size() + static_cast<std::size_t>(n) > gcode::kMaxStandardeingabeBytes) {
      fehler = "-: cannot read the program: larger than " + std::to_string(gcode::kMaxStandardeingabeBytes >> 20) +
               " MiB (the cap for a program on standard input)";
      return std::nullopt;
    }
    inhalt.append(puffer, static_cast<std::size_t>(n));
  }
  return TGcodeLeser::text(std::move(inhalt), "-");
}

// What identifies the program's file: size, modification time and a hash
// of its bytes (FNV-1a), so that a program changed between the check and
// the run is not run unchecked.
struct TFingerabdruck {
  long long groesse = -1;
  long long mtimeNs = 0;
  uint64_t hash = 0;
  bool operator==(const TFingerabdruck&) const = default;
};

TFingerabdruck fingerabdruck(const std::string& datei) {
  TFingerabdruck f;
  if (datei == "-") return f;
  std::string fehler;
  const TDateiFd d = eingabeOeffnen(datei, {"program", kOhneGroessenGrenze, false}, fehler);
  if (!d) return f;  // the pass that reads it says why
  const int fd = d.fd();
  struct stat st {};
  if (fstat(fd, &st) == 0) {
    f.groesse = st.st_size;
    f.mtimeNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  }
  uint64_t h = 14695981039346656037ull;
  char puffer[65536];
  // As far as the size taken: a file that grows meanwhile has changed all the same.
  long long rest = f.groesse;
  for (ssize_t n; rest > 0 && (n = read(fd, puffer, static_cast<size_t>(std::min<long long>(rest, sizeof puffer)))) > 0;) {
    rest -= n;
    for (ssize_t i = 0; i < n; ++i) h = (h ^ static_cast<unsigned char>(puffer[i])) * 1099511628211ull;
  }
  f.hash = h;
  return f;
}

std::string mm3(double v) {
  char t[32];
  std::snprintf(t, sizeof t, "%.3f", v);
  return t;
}

// What the operator sees of a run: the status line on a terminal, pauses
// and notes at once, the outputs switched as report lines. With standard
// input a terminal the job takes keys (ctlSteuerTaste), and Enter
// continues a pause.
class TCtlBeobachter : public TKernBeobachter {
 public:
  TCtlBeobachter(const std::string& name, TCtlTasten* tasten, TKernSteuerung& steuerung, double geplantS,
                 TCtlAusgabe& aus)
      : name_(name), tasten_(tasten), enterWeiter_(tasten != nullptr && aus.fortschritt != nullptr),
        steuerung_(steuerung), geplantS_(geplantS), aus_(aus) {}
  ~TCtlBeobachter() override { loeschen(); }

  void stand(const TKernStand&) override { zeigen(); }
  void hinweis(long zeile, std::string_view text) override { melden(zeile, "note: " + std::string(text)); }
  void pause(long zeile, std::string_view text) override {
    melden(zeile, "pause: " + std::string(text) +
                      (enterWeiter_ ? "; a press of E1 (pin 13 going high) or Enter continues"
                                    : "; waiting for a press of E1 (pin 13 going high) alone, no terminal to press "
                                      "Enter"));
  }
  void wartenE1(long zeile, double s) override {
    melden(zeile, "waiting for E1 high (pin 13), at most " + mm3(s) + " s");
  }
  void ausgang(long zeile, int pin, bool an) override {
    aus_.zeilen.push_back(std::to_string(zeile) + ": output pin " + std::to_string(pin) + (an ? " on" : " off"));
  }
  void warten() override {
    if (tastenLesen()) zeigen();
  }
  bool weiter() override {
    tastenLesen();
    const bool w = enter_ && enterWeiter_;
    enter_ = false;
    return w;
  }
  void loeschen() {
    if (gezeigt_) aus_.fortschritt->strom() << "\r\033[K" << std::flush;
    gezeigt_ = false;
  }

 private:
  // The keys that came; true when one changed a request.
  bool tastenLesen() {
    if (tasten_ == nullptr) return false;
    bool geaendert = false;
    while (const auto t = tasten_->lesen()) {
      if (t->taste == TTaste::Enter)
        enter_ = true;
      else if (t->taste == TTaste::Zeichen)
        geaendert = ctlSteuerTaste(steuerung_, t->zeichen) || geaendert;
    }
    return geaendert;
  }
  void zeigen() {
    if (aus_.fortschritt == nullptr) return;
    winsize w{};
    const size_t breite = ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &w) == 0 && w.ws_col > 1 ? w.ws_col - 1u : 79u;
    aus_.fortschritt->strom() << "\r" << ctlStatusZeile(steuerung_.schnappschuss(), geplantS_, breite) << "\033[K"
                              << std::flush;
    gezeigt_ = true;
  }
  void melden(long zeile, const std::string& text) {
    if (aus_.meldungen == nullptr) return;
    loeschen();
    *aus_.meldungen << "ostrelctl: " << name_ << ":" << zeile << ": " << text << "\n" << std::flush;
  }

  const std::string& name_;
  TCtlTasten* tasten_;
  bool enterWeiter_;
  TKernSteuerung& steuerung_;
  double geplantS_;
  TCtlAusgabe& aus_;
  bool enter_ = false;
  bool gezeigt_ = false;
};

// The run's report: how it ended, where the machine stands, and the exit
// status.
int berichten(const TMaschine& m, const std::string& name, const TAuftragErgebnis& e, TCtlAusgabe& aus) {
  int status = kCtlOk;
  switch (e.ende) {
    case TKernZustand::Fehler:
      aus.fehler = e.pfadFehler ? "path move: " + e.fehler
                   : e.laufFehler ? e.fehler + " (the program changed while it ran?)"
                                  : e.fehler;
      status = kCtlNichtVerfuegbar;
      break;
    case TKernZustand::Angehalten:
      if (e.e1Zeitlimit) {
        aus.fehler = name + ":" + std::to_string(e.zeile) + ": E1 did not go high within " + mm3(e.e1Sekunden) +
                     " s; the program stops here";
        status = kCtlZeitAbgelaufen;
      } else {
        aus.fehler = "the reference input stopped the program; the position is exact";
        status = kCtlSchalter;
      }
      break;
    default:
      break;
  }
  const TProfil& p = m.profil;
  const bool fertig = e.ende == TKernZustand::Fertig;
  auto& j = aus.json["gcode"];
  j["file"] = name;
  j["finished"] = fertig;
  j["line"] = e.zeile;
  nlohmann::ordered_json pos;
  std::string zeile = "position:";
  for (size_t i = 0; i < 3; ++i) {
    const double mm = schritteZuMm(p.achsen[i], m.stand.schritte[i]);
    pos[std::string(1, kAchsBuchstaben[i])] = std::round(mm * 1000) / 1000;
    zeile += std::string(" ") + static_cast<char>('X' + i) + "=" + mm3(mm);
  }
  j["position_mm"] = pos;
  if (!e.ausgeschaltet.empty()) {
    std::string t = "outputs off:";
    for (int pin : e.ausgeschaltet) t += " pin " + std::to_string(pin);
    aus.zeilen.push_back(t + " (spindle and coolant of the program)");
    j["outputs_off"] = e.ausgeschaltet;
  }
  if (fertig) {
    aus.zeilen.push_back("gcode: " + name + " ran to its end (line " + std::to_string(e.zeile) + ")");
  } else if (lptAbbruchAngefordert() || e.ende == TKernZustand::Abgebrochen) {
    j["aborted"] = true;
    aus.zeilen.push_back("gcode: aborted in line " + std::to_string(e.zeile) + " of " + name);
    // A stop asked from outside (ostrelctl stop, the s key) ends the job as
    // Ctrl-C does, and so does its status: the program did not run to its
    // end. A signal's own status is set where the signal is reported.
    if (status == kCtlOk) status = kCtlGestoppt;
  } else {
    aus.zeilen.push_back("gcode: stopped in line " + std::to_string(e.zeile) + " of " + name);
  }
  aus.zeilen.push_back(zeile + " mm (steps X=" + std::to_string(m.stand.schritte[0]) +
                       " Y=" + std::to_string(m.stand.schritte[1]) + " Z=" + std::to_string(m.stand.schritte[2]) +
                       ")");
  return status;
}

int laufen(const TGcodeAufruf& g, TCtlAusgabe& aus) {
  TMaschinenKern& kern = *ctlMaschine();
  const std::string name = einzeilig(g.datei);
  aus.fehlerRoh = true;
  const TFingerabdruck vorher = fingerabdruck(g.datei);
  std::optional<TGcodeLeser> gelesen = leserOeffnen(g.datei, aus.fehler);
  if (!gelesen) return kCtlFalscherAufruf;
  TGcodeLeser& leser = *gelesen;
  const TKernPruefung pruefung = kern.pruefen(leser, name, g.abZeile, programmKennung(g.datei));
  if (!pruefung.ok) {
    aus.fehler = pruefung.fehler;
    return kCtlFalscherAufruf;
  }
  if (!(fingerabdruck(g.datei) == vorher)) {
    aus.fehler = name + ": the program changed while it was checked; nothing moved";
    return kCtlFalscherAufruf;
  }
  aus.fehlerRoh = false;
  TAuftrag auftrag;
  auftrag.leser = &leser;
  auftrag.optionen = pruefung.optionen;
  auftrag.optionalerHalt = g.optionalerHalt;
  auftrag.geplantS = pruefung.geplantS;
  auftrag.programm = pruefung.programm;
  TKernSteuerung steuerung;
  auftrag.steuerung = &steuerung;
  // Outside control of the job: a job without its socket still runs.
  TSteuerDienst dienst;
  std::string dienstFehler;
  if (!dienst.starten(steuerSocketPfad(WinIoTreiber()->name(), kern.maschine().profil.adresse), steuerung,
                      dienstFehler) &&
      aus.meldungen != nullptr)
    *aus.meldungen << "ostrelctl: control socket: " << einzeilig(dienstFehler)
                   << "; the job runs without outside control\n";
  // Standard input carries the program itself when it is "-".
  std::optional<TCtlTasten> tasten;
  if (g.datei != "-") tasten.emplace(STDIN_FILENO);
  TCtlBeobachter beobachter(name, tasten && tasten->aktiv() ? &*tasten : nullptr, steuerung, pruefung.geplantS,
                            aus);
  const TAuftragErgebnis e = kern.laufen(auftrag, name, beobachter);
  beobachter.loeschen();
  dienst.beenden();
  tasten.reset();
  return berichten(kern.maschine(), name, e, aus);
}

// Where a dry run starts: the stored position of the profile's port when it
// is known, else machine zero.
TAchsWerte trockenStart(const TCtlAufruf& a, const TProfil& p) {
  const std::string treiber = lptTreiberName(a.start.treiber);
  if (treiber == "auto") return {};
  const TLagerLesung l = lagerLesen(lagerPfad(treiber, p.adresse), lagerPort(treiber, p.adresse));
  return l.bekannt ? l.stand.schritte : TAchsWerte{};
}

// A dry run's offsets and tools: those stored for the profile's port (the
// driver named), else none. False with fehler when the store or the tool
// table is bad.
bool trockenVersatz(const TCtlAufruf& a, const TProfil& p, const std::string& datei, TGcodeOptionen& o,
                    std::string& fehler) {
  const std::string treiber = lptTreiberName(a.start.treiber);
  if (treiber == "auto") return true;
  return kernVersatzOptionen(versatzPfad(lagerPfad(treiber, p.adresse)), lagerPort(treiber, p.adresse),
                             programmKennung(datei), o, fehler);
}

}  // namespace

TCtlLauf ctlGcodePruefen(const TCtlAufruf& a, std::string& fehler) {
  TGcodeAufruf g;
  if (!lesen(a, g, fehler)) return {};
  return [g](TCtlAusgabe& aus) { return laufen(g, aus); };
}

int ctlGcodeOhnePort(const TCtlAufruf& a, std::ostream& aus, std::ostream& err) {
  TGcodeAufruf g;
  std::string fehler;
  if (!lesen(a, g, fehler)) {
    err << "ostrelctl: " << fehler << "\n";
    return kCtlFalscherAufruf;
  }
  if (!g.trocken) return kCtlMitPort;
  const TProfil& p = *ctlProfil();
  std::optional<TGcodeLeser> gelesen = leserOeffnen(g.datei, fehler);
  if (!gelesen) {
    err << fehler << "\n";
    return kCtlFalscherAufruf;
  }
  TGcodeLeser& leser = *gelesen;
  const TGcodeMaschine m = gcodeMaschineAusProfil(p);
  const TAchsWerte start = trockenStart(a, p);
  TGcodeOptionen o = gcodeOptionen(p, start, g.abZeile);
  if (!trockenVersatz(a, p, g.datei, o, fehler)) {
    err << "ostrelctl: " << einzeilig(g.datei) << ": " << fehler << "\n";
    return kCtlFalscherAufruf;
  }
  // The preview is written as the run draws it (a large program's would not
  // fit in memory): the file is opened first (it must not be the program,
  // nor a link), so that a bad one is refused before the run, and it stays
  // empty unless the run is through.
  TDateiFd svgDatei;
  std::optional<TAusgabeStrom> svg;
  if (!g.svg.empty()) {
    // The program is an input of this command: opening it marks it so.
    (void)fingerabdruck(g.datei);
    svgDatei = ausgabeOeffnen(g.svg, "the preview", fehler);
    if (!svgDatei) {
      err << "ostrelctl: " << einzeilig(fehler) << "\n";
      return kCtlAusgabeVerloren;
    }
    svg.emplace(svgDatei.fd());
  }
  TGcodeErgebnis e = gcodePruefen(leser, m, o);
  if (e.ok) {
    const auto format = a.json ? TGcodeTrockenlauf::Format::Json : TGcodeTrockenlauf::Format::Text;
    TGcodeTrockenlauf druck(aus, format);
    TGcodePlanStufe stufe(p, start, druck,
                          [&](const TGcodeSegment& s, const TGcodePlanWerte& w) { druck.geplant(s, w); });
    TGcodeVerteiler alle;
    alle.dazu(stufe);
    std::optional<TGcodeSvg> bild;
    if (svg) alle.dazu(bild.emplace(*svg, m));
    e = gcodeLauf(leser, m, o, alle);
    stufe.leeren();
    if (e.ok) druck.zusammenfassungSchreiben();
    if (bild) bild->abschliessen();
  }
  if (svg) svg->flush();
  if (!e.ok) {
    if (svgDatei && ::ftruncate(svgDatei.fd(), 0) != 0) {
      // Nothing more to do: the error below is what matters.
    }
    err << e.meldung(einzeilig(g.datei)) << "\n";
    return kCtlFalscherAufruf;
  }
  if (svg && svg->fehlerNr() != 0) {
    err << "ostrelctl: cannot write the preview to " << zitat(g.svg) << ": " << std::strerror(svg->fehlerNr()) << "\n";
    return kCtlAusgabeVerloren;
  }
  return kCtlOk;
}
