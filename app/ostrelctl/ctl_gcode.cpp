#include "ctl_gcode.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>

#include "ctl_gcode_lauf.h"
#include "ctl_gcode_plan.h"
#include "ctl_maschine.h"
#include "datei_zugang.h"
#include "gcode_grenzen.h"
#include "gcode_leser.h"
#include "gcode_programm.h"
#include "gcode_trockenlauf.h"
#include "lager.h"
#include "maschine.h"
#include "treiber_wahl.h"
#include "zahlen.h"
#include "zitat.h"

namespace {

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
// cannot be read twice, so it is read whole, up to the limit.
TGcodeLeser leserOeffnen(const std::string& datei) {
  if (datei != "-") return TGcodeLeser::datei(datei);
  std::string inhalt;
  char puffer[65536];
  while (std::cin.read(puffer, sizeof puffer) || std::cin.gcount() > 0) {
    inhalt.append(puffer, static_cast<std::size_t>(std::cin.gcount()));
    if (inhalt.size() > gcode::kMaxProgrammBytes) break;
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
  const TDateiFd d = eingabeOeffnen(datei, {"program", gcode::kMaxProgrammBytes, false}, fehler);
  if (!d) return f;  // the pass that reads it says why
  const int fd = d.fd();
  struct stat st {};
  if (fstat(fd, &st) == 0) {
    f.groesse = st.st_size;
    f.mtimeNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  }
  uint64_t h = 14695981039346656037ull;
  char puffer[65536];
  for (ssize_t n; (n = read(fd, puffer, sizeof puffer)) > 0;)
    for (ssize_t i = 0; i < n; ++i) h = (h ^ static_cast<unsigned char>(puffer[i])) * 1099511628211ull;
  f.hash = h;
  return f;
}

TGcodeOptionen optionen(const TProfil& p, const TAchsWerte& start, long abZeile) {
  TGcodeOptionen o;
  for (size_t i = 0; i < 3; ++i) o.startMm[i] = schritteZuMm(p.achsen[i], start[i]);
  o.abZeile = abZeile;
  o.startModus = gcodeStartModus(p);
  return o;
}

// The check pass of a run: the interpreter's checks, the homed axes, and the
// planned time.
class TPruefung : public TGcodeNullSenke {
 public:
  TPruefung(const std::array<bool, 3>& referenziert, const TAchsWerte& start)
      : referenziert_(referenziert), pos_(start) {}
  void verweilen(long, double s) override { dauerS_ += s; }
  void geplant(const TGcodeSegment& s, const TGcodePlanWerte& w) {
    dauerS_ += w.dauerS;
    for (size_t i = 0; i < 3; ++i)
      if (s.zielSchritte[i] != pos_[i] && !referenziert_[i] && ungehomtZeile_ == 0) ungehomtZeile_ = s.zeile;
    pos_ = s.zielSchritte;
  }
  long ungehomtZeile() const { return ungehomtZeile_; }
  double dauerS() const { return dauerS_; }

 private:
  std::array<bool, 3> referenziert_;
  TAchsWerte pos_;
  long ungehomtZeile_ = 0;
  double dauerS_ = 0;
};

int laufen(const TGcodeAufruf& g, TCtlAusgabe& aus) {
  TMaschine& m = *ctlMaschine();
  const TProfil& p = m.profil;
  const std::string name = einzeilig(g.datei);
  aus.fehlerRoh = true;
  const TFingerabdruck vorher = fingerabdruck(g.datei);
  TGcodeLeser leser = leserOeffnen(g.datei);
  const TGcodeMaschine gm = gcodeMaschineAusProfil(p);
  const TGcodeOptionen o = optionen(p, m.stand.schritte, g.abZeile);

  TPruefung pruefung(m.stand.referenziert, m.stand.schritte);
  TGcodePlanStufe stufe(p, m.stand.schritte, pruefung,
                        [&](const TGcodeSegment& s, const TGcodePlanWerte& w) { pruefung.geplant(s, w); });
  const TGcodeErgebnis e = gcodeLauf(leser, gm, o, stufe);
  if (!e.ok) {
    aus.fehler = e.meldung(name);
    return kCtlFalscherAufruf;
  }
  if (pruefung.ungehomtZeile() != 0) {
    aus.fehler = name + ":" + std::to_string(pruefung.ungehomtZeile()) + ":1: not homed: home first";
    return kCtlFalscherAufruf;
  }
  if (!(fingerabdruck(g.datei) == vorher)) {
    aus.fehler = name + ": the program changed while it was checked; nothing moved";
    return kCtlFalscherAufruf;
  }
  aus.fehlerRoh = false;
  TGcodeLaufAuftrag auftrag;
  auftrag.leser = &leser;
  auftrag.datei = name;
  auftrag.optionen = o;
  auftrag.optionalerHalt = g.optionalerHalt;
  auftrag.enterWeiter = aus.fortschritt != nullptr && g.datei != "-" && isatty(STDIN_FILENO) == 1;
  auftrag.geplantS = pruefung.dauerS();
  auftrag.meldungen = aus.meldungen;
  return gcodeMaschineLaufen(m, auftrag, aus);
}

// Where a dry run starts: the stored position of the profile's port when it
// is known, else machine zero.
TAchsWerte trockenStart(const TCtlAufruf& a, const TProfil& p) {
  const std::string treiber = lptTreiberName(a.start.treiber);
  if (treiber == "auto") return {};
  const TLagerLesung l = lagerLesen(lagerPfad(treiber, p.adresse), lagerPort(treiber, p.adresse));
  return l.bekannt ? l.stand.schritte : TAchsWerte{};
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
  TGcodeLeser leser = leserOeffnen(g.datei);
  const TGcodeMaschine m = gcodeMaschineAusProfil(p);
  const TAchsWerte start = trockenStart(a, p);
  const TGcodeOptionen o = optionen(p, start, g.abZeile);
  // The preview is drawn in memory and written once the run is through:
  // the file is opened first (it must not be the program, nor a link), so
  // that a bad one is refused before the run.
  TDateiFd svgDatei;
  std::ostringstream svg;
  if (!g.svg.empty()) {
    // The program is an input of this command: opening it marks it so.
    (void)fingerabdruck(g.datei);
    svgDatei = ausgabeOeffnen(g.svg, "the preview", fehler);
    if (!svgDatei) {
      err << "ostrelctl: " << einzeilig(fehler) << "\n";
      return kCtlAusgabeVerloren;
    }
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
    if (svgDatei) alle.dazu(bild.emplace(svg, m));
    e = gcodeLauf(leser, m, o, alle);
    stufe.leeren();
    if (e.ok) druck.zusammenfassungSchreiben();
    if (bild) bild->abschliessen();
  }
  if (!e.ok) {
    err << e.meldung(einzeilig(g.datei)) << "\n";
    return kCtlFalscherAufruf;
  }
  if (svgDatei && !ausgabeSchreiben(svgDatei.fd(), svg.view())) {
    err << "ostrelctl: cannot write the preview to " << zitat(g.svg) << ": " << std::strerror(errno) << "\n";
    return kCtlAusgabeVerloren;
  }
  return kCtlOk;
}
