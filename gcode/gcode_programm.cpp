#include "gcode_programm.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "gcode_antasten.h"
#include "gcode_block.h"
#include "gcode_owort.h"
#include "gcode_parameter.h"
#include "gcode_bogen.h"
#include "gcode_hoechstwerte.h"
#include "gcode_radiuskorrektur.h"
#include "gcode_zyklen.h"
#include "mm_schritte.h"

namespace {

// A line the interpreter refuses (a parse or language error): the pass ends
// with it as its error. Not an abort: nothing was running that stops.
struct TZurueckweisung {
  int spalte;
  std::string text;
};

// Ends the line from any depth, also from inside an arc or a cycle. State changed by then is not
// undone here: gcodeLauf gives the interpreter up, TGcodeZeilenLauf goes back to its copy.
[[noreturn]] void zurueckweisen(int spalte, std::string text) { throw TZurueckweisung{spalte, std::move(text)}; }

// Modal groups; two codes of one group in one block are an error.
enum Gruppe {
  kNichtModal, kBewegung, kEbene, kEinheit, kDistanz, kBogenDistanz, kVorschubArt, kRadiusKorrektur,
  kLaengenKorrektur, kWerkstueck, kBahn, kRueckzug, kHalt, kWerkzeugWechsel, kSpindel, kKuehlung, kEinAus, kZustand,
  kGruppen
};

int gGruppe(const TGcodeWort& w) {
  const int c = w.code;
  switch (c) {
    case 0: case 10: case 20: case 30: case 800: return kBewegung;
    case 730: case 810: case 820: case 830: case 850: case 890: return kBewegung;
    case 382: case 383: case 384: case 385: return kBewegung;
    case 980: case 990: return kRueckzug;
    case 40: case 100: case 280: case 281: case 300: case 301: case 530: case 920: case 921: case 922: case 923:
      return kNichtModal;
    case 170: case 180: case 190: return kEbene;
    case 200: case 210: return kEinheit;
    case 900: case 910: return kDistanz;
    case 901: case 911: return kBogenDistanz;
    case 930: case 940: return kVorschubArt;
    case 400: case 410: case 420: case 411: case 421: return kRadiusKorrektur;
    case 430: case 431: case 490: return kLaengenKorrektur;
    case 540: case 550: case 560: case 570: case 580: case 590: case 591: case 592: case 593: return kWerkstueck;
    case 610: case 611: case 640: return kBahn;
    default: break;
  }
  const std::string t = gcodeWortText(w);
  if (c == 432) zurueckweisen(w.spalte, t + " (added tool length offset) is not supported");
  if (c >= 810 && c <= 890 && c % 10 == 0) zurueckweisen(w.spalte, t + " (canned cycle) is not supported");
  zurueckweisen(w.spalte, t + " is not supported");
}

int mGruppe(const TGcodeWort& w) {
  switch (w.code) {
    case 0: case 10: case 20: case 300: return kHalt;
    case 60: return kWerkzeugWechsel;
    case 30: case 40: case 50: return kSpindel;
    case 70: case 80: case 90: return kKuehlung;
    case 620: case 630: case 640: case 650: case 660: return kEinAus;
    case 700: case 710: case 720: case 730: return kZustand;
    default: zurueckweisen(w.spalte, gcodeWortText(w) + " is not supported");
  }
}

std::string zahl(double v) {
  char t[32];
  std::snprintf(t, sizeof t, "%.4f", v);
  return t;
}

// Letters that have a word in the language.
bool bekannterBuchstabe(char c) {
  switch (c) {
    case 'G': case 'M': case 'N': case 'X': case 'Y': case 'Z': case 'I': case 'J': case 'K':
    case 'R': case 'F': case 'S': case 'T': case 'P': case 'Q': case 'L': case 'H': case 'D': case '@': case '^':
      return true;
    default:
      return false;
  }
}

bool ganz(double v) { return std::fabs(v - std::round(v)) < 1e-9; }

constexpr const char* kAchsName = "XYZ";

class Interpreter final : public TGcodeRadiusKorrektur::TAusgabe, public TGcodeWerte {
 public:
  Interpreter(const TGcodeMaschine& m, const TGcodeOptionen& o, TGcodeSenke& s)
      : m_(m), o_(o), senke_(s), pos_(o.startMm), v_(o.versatz) {
    unterdrueckt_ = o.abZeile > 1;
    if (unterdrueckt_ && o.laufStartMm) pos_ = *o.laufStartMm;
    modus_ = o.startModus;
    einheit_ = v_.zoll ? 25.4 : 1.0;
    gemeldet_ = v_;
    par_.setzen("_value", 0);
    par_.setzen("_value_returned", 0);
  }

  bool beendet() const { return beendet_; }

  void zeile(long nr, const TGcodeBlock& b);
  void dateiEnde(long nr);
  void programmEnde(long nr);

  // Parameters (gcode_programm_parameter below).
  double nummer(long nr, int spalte) override;
  double name(const std::string& n, int spalte) override;
  bool gibt(const std::string& n) override;
  TGcodeParameter& parameter() { return par_; }
  // The line about to be read, in its own file (#<_line>).
  void lesen(long zeile) { leseZeile_ = zeile; }
  // A call returned to depth `tiefe`: M73's state comes back.
  void zurueckAuf(int tiefe);
  // The line of a probing move whose result differs from what the check
  // before motion assumed (0: none since the last call): the rest of the
  // program is to be checked again.
  long nachpruefenAb() { return std::exchange(nachpruefen_, 0); }
  // A copy of the interpreter hands its actions to another sink.
  void senkeSetzen(TGcodeSenke& s) { senke_.senkeSetzen(s); }

 private:
  void woerter(long nr, const TGcodeBlock& b);
  std::optional<double> vordefiniert(long nr) const;
  std::optional<double> vordefiniert(const std::string& n) const;
  void zuweisen(const TGcodeZuweisung& z);
  // M70-M73: the modal state saved and restored.
  struct TModal {
    double einheit = 1;
    bool zoll = false, absolut = true, bogenAbsolut = false, rEbene = true, vorschubGesetzt = false;
    int ebene = 170, aktiv = 0;
    TBahnModus modus = TBahnModus::Genau;
    double toleranz = 0, vorschub = 0, drehzahl = 0;
    bool spindelAn = false;           // M3/M4: the PWM duty follows it
    std::map<int, bool> pins;
    bool vonM73 = false;
  };
  TModal modal() const;
  void modalZurueck(const TModal& z);
  // Each field of TModal with the interpreter's own beside it, the one list
  // that modal() copies one way and modalZurueck() the other.
  template <typename TIch, typename TZ, typename TKopie>
  static void modalFelder(TIch& ich, TZ& z, TKopie kopie);
  void zustand(const TGcodeWort& m);

  // Reading the block
  // A to Z, then the polar words @ (radius) and ^ (angle).
  static std::size_t platzVon(char c) { return c == '@' ? 26 : c == '^' ? 27 : static_cast<std::size_t>(c - 'A'); }
  const TGcodeWort* w(char c) const { return wort_[platzVon(c)]; }
  bool polar() const { return w('@') || w('^'); }
  bool achsWorte() const { return w('X') || w('Y') || w('Z') || polar(); }
  // X and Y of the block's end from @ and ^, in program units.
  std::array<double, 2> polarZiel() const;
  int ersteAchsSpalte() const;
  double p(char c) const { return w(c)->wert; }

  // Executing
  void fortsetzen(long nr);
  void drehzahlMelden();
  void ausgang(int pin, bool an);
  std::array<double, 3> ziel(bool g53) const;
  void gerade(bool eilgang, const std::array<double, 3>& ziel);
  void korrigiertGerade(bool eilgang, const std::array<double, 3>& ziel);
  void segment(bool eilgang, bool bogen, const std::array<double, 3>& ziel);
  void bogen(bool cw, int spalte);
  void zyklus(int code, int vorher, int spalte);
  TGcodeSegment bahnSegment(bool eilgang, bool bogen, const std::array<double, 3>& ziel) const;
  void antasten(int code, int spalte);
  void pruefeVorschub(int spalte) const;
  void inversVorschub(double laengeMm);
  // Cutter radius compensation (gcode_programm_korrektur below).
  void radiusKorrektur(const TGcodeWort& g);
  void korrekturVerbietet(const TGcodeWort* g, const char* was) const;
  void zug(const TGcodeZug& z) override;
  void pruefeWeg(const std::array<double, 3>& p) const;
  double bahnRate(const std::array<double, 3>& d, double laenge, bool eilgang) const;
  TGcodeEbene ebene() const;
  // Offsets, stored positions, tools (gcode_programm_versatz below).
  double versatzAchse(std::size_t i) const;
  void werkstueck(int code);
  void g10(int spalte);
  void g92(int code, int spalte);
  void gespeichertePosition(int code, int spalte, bool achsen);
  void laengenKorrektur(const TGcodeWort& g);
  void werkzeugWechsel(const TGcodeWort& m6);
  void werkzeugWahl(const TGcodeWort& t);
  void versatzMelden();
  void positionsAbhaengig(const char* was, int spalte) const;
  void abweichungWarnen();

  const TGcodeMaschine& m_;
  const TGcodeOptionen& o_;
  // Every action goes through the compensation, which holds a move back
  // while it is on and hands on the rest in order.
  TGcodeRadiusKorrektur senke_;

  // Modal state
  std::array<double, 3> pos_;   // machine mm: the exact end of the last move
  TGcodeVersatz v_;             // offsets, stored positions, tool
  TGcodeVersatz gemeldet_;      // the state the sink last heard of
  double einheit_ = 1;          // mm per program unit
  bool absolut_ = true, bogenAbsolut_ = false;
  int ebene_ = 170;
  int bewegung_ = -1;           // 0, 10, 20, 30, or a drilling cycle; -1: none
  bool rEbene_ = true;          // G99 (LinuxCNC's default) or G98
  TGcodeZyklusGedaechtnis zyklus_;
  TGcodeTastpunkt tastpunkt_;   // the last probing move's result
  bool tastGesagt_ = false;
  long nachpruefen_ = 0;
  bool vorschubGesetzt_ = false;
  double vorschub_ = 0;         // mm/min
  bool inversZeit_ = false;     // G93: F is 1/minutes of each move
  TBahnModus modus_ = TBahnModus::Genau;
  double toleranz_ = 0;
  long werkzeug_ = -1;
  bool sGesagt_ = false;
  double drehzahl_ = 0;         // the S in force, also for #<_rpm> and M70
  bool spindelAn_ = false;      // M3/M4 in force
  double anteil_ = 0;           // the PWM duty the sink last heard of (the machine starts at 0)
  long leseZeile_ = 0;
  std::map<int, bool> pins_;    // what the program set, for a resume
  TGcodeParameter par_;
  std::map<int, TModal> modalGespeichert_;  // by call depth

  bool unterdrueckt_ = false;   // lines before the resume line: state only
  bool beendet_ = false;

  // The block being executed
  long nr_ = 0;
  int blockSpalte_ = 1;
  const TGcodeWort* wort_[28] = {};
};

int Interpreter::ersteAchsSpalte() const {
  int s = 0;
  for (char c : {'X', 'Y', 'Z', '@', '^'})
    if (w(c) && (s == 0 || w(c)->spalte < s)) s = w(c)->spalte;
  return s ? s : blockSpalte_;
}

std::array<double, 2> Interpreter::polarZiel() const {
  // About the origin of the program's coordinates: in G90 @ and ^ are the
  // radius and angle of the end (the one not given stays), in G91 they are
  // added to the radius and angle of the position.
  const double x = (pos_[0] - versatzAchse(0)) / einheit_, y = (pos_[1] - versatzAchse(1)) / einheit_;
  const TGcodeWort* r = w('@');
  const TGcodeWort* a = w('^');
  const int spalte = r ? r->spalte : a->spalte;
  constexpr double kGrad = 3.14159265358979323846 / 180.0;
  double radius = std::hypot(x, y), winkel = std::atan2(y, x);
  if (x == 0 && y == 0 && (!absolut_ || !a))
    zurueckweisen(spalte, absolut_ ? "polar coordinates at the origin need ^, the angle"
                                   : "incremental polar coordinates (G91) at the origin have no direction");
  if (absolut_) {
    if (r) radius = r->wert;
    if (a) winkel = a->wert * kGrad;
  } else {
    if (r) radius += r->wert;
    if (a) winkel += a->wert * kGrad;
  }
  return {radius * std::cos(winkel), radius * std::sin(winkel)};
}

TGcodeEbene Interpreter::ebene() const {
  if (ebene_ == 180) return {2, 0, 1};
  if (ebene_ == 190) return {1, 2, 0};
  return {0, 1, 2};
}

void Interpreter::drehzahlMelden() {
  if (!m_.spindelPwm) return;
  double a = spindelAn_ ? (drehzahl_ - m_.sMin) / (m_.sMax - m_.sMin) : 0;
  a = std::clamp(a, 0.0, 1.0);
  if (a == anteil_ || unterdrueckt_) return;
  anteil_ = a;
  senke_.aktion(TGcodeDrehzahl{nr_, drehzahl_, a});
}

// The pin is recorded during a replay too: fortsetzen later switches the outputs to the state
// collected here.
void Interpreter::ausgang(int pin, bool an) {
  pins_[pin] = an;
  if (!unterdrueckt_) senke_.aktion(TGcodeAusgang{nr_, pin, an});
}

std::array<double, 3> Interpreter::ziel(bool g53) const {
  std::array<double, 3> z = pos_;
  if (polar()) {
    const std::array<double, 2> xy = polarZiel();
    for (std::size_t i = 0; i < 2; ++i) z[i] = xy[i] * einheit_ + versatzAchse(i);
  }
  for (std::size_t i = 0; i < 3; ++i) {
    const TGcodeWort* a = w(kAchsName[i]);
    if (!a) continue;
    const double v = a->wert * einheit_;
    if (g53)
      z[i] = v;
    else if (absolut_)
      z[i] = v + versatzAchse(i);
    else
      z[i] = pos_[i] + v;
  }
  return z;
}

void Interpreter::pruefeWeg(const std::array<double, 3>& p) const {
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& a = m_.achsen[i];
    constexpr double kSpiel = 1e-9;
    // Written so that a point that is no number is outside too.
    if (!(p[i] >= a.minMm - kSpiel && p[i] <= a.maxMm + kSpiel)) {
      const TGcodeWort* aw = w(kAchsName[i]);
      zurueckweisen(aw ? aw->spalte : blockSpalte_,
                std::string(1, kAchsName[i]) + " " + zahl(p[i]) + " mm (machine) is outside the travel " +
                    zahl(a.minMm) + " to " + zahl(a.maxMm) + " mm");
    }
  }
}

// Rate along the path in mm/min. For a move of 30 mm in X and 40 in Y, with maxima of 3000 and
// 2000, the axes need 0.01 and 0.02 minutes. Y decides, and 50 mm in 0.02 minutes is 2500. A rapid
// runs at 2500, a feed of F3000 is held to 2500, and F600 stays 600.
double Interpreter::bahnRate(const std::array<double, 3>& d, double laenge, bool eilgang) const {
  // The time of the axis that needs longest at its own maximum: a rapid runs
  // there, a feed at F unless that is slower.
  double minuten = 0;
  for (std::size_t i = 0; i < 3; ++i) minuten = std::max(minuten, std::fabs(d[i]) / m_.achsen[i].maxMmProMin);
  if (minuten <= 0) return eilgang ? 0 : vorschub_;
  const double grenze = laenge / minuten;
  return eilgang ? grenze : std::min(vorschub_, grenze);
}

void Interpreter::segment(bool eilgang, bool bogen, const std::array<double, 3>& z) {
  pruefeWeg(z);
  if (z == pos_) return;
  const TGcodeSegment s = bahnSegment(eilgang, bogen, z);
  pos_ = z;
  if (!unterdrueckt_) senke_.aktion(s);
}

TGcodeSegment Interpreter::bahnSegment(bool eilgang, bool bogen, const std::array<double, 3>& z) const {
  TGcodeSegment s;
  s.zeile = nr_;
  s.eilgang = eilgang;
  s.bogen = bogen;
  s.vonMm = pos_;
  s.zielMm = z;
  std::array<double, 3> d{};
  for (std::size_t i = 0; i < 3; ++i) {
    d[i] = z[i] - pos_[i];
    s.programmMm[i] = z[i] - versatzAchse(i);
    s.zielSchritte[i] = schritteGerundet(z[i], m_.achsen[i].schritteProMm);
  }
  s.laengeMm = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  s.vorschubMmMin = eilgang ? 0 : vorschub_;
  s.bahnMmMin = bahnRate(d, s.laengeMm, eilgang);
  s.modus = modus_;
  s.toleranzMm = toleranz_;
  return s;
}

void Interpreter::antasten(int code, int spalte) {
  const std::string name = "G38." + std::to_string(code % 10);
  if (!m_.taster) zurueckweisen(spalte, name + ": the machine has no probe input ([probe] in the profile)");
  if (!vorschubGesetzt_ || vorschub_ <= 0) zurueckweisen(spalte, "cannot probe with zero feed rate (" + name + ")");
  if (senke_.an()) zurueckweisen(spalte, "cannot probe with cutter radius compensation on (" + name + ")");
  // The move after G40 leaves the compensated path; a probing move there
  // would start where the interpreter, not the tool, stands.
  if (senke_.austritt()) zurueckweisen(spalte, "the move just after G40 must be a G0 or G1 move, not " + name);
  const std::array<double, 3> z = ziel(false);
  pruefeWeg(z);
  TGcodeAntasten a;
  a.zeile = nr_;
  a.bahn = bahnSegment(false, false, z);
  a.bahn.modus = TBahnModus::Genau;
  std::array<std::int64_t, 3> hier{};
  for (std::size_t i = 0; i < 3; ++i) hier[i] = schritteGerundet(pos_[i], m_.achsen[i].schritteProMm);
  if (a.bahn.zielSchritte == hier)
    zurueckweisen(spalte, "start point too close to probe point: " + name + " would make no step");
  // Where a probe touched before the resume line is not on record; the
  // lines after it depend on it.
  if (unterdrueckt_)
    zurueckweisen(spalte, name + " before line " + std::to_string(o_.abZeile) +
                              ": where the probe touched is not on record: run the program from its start");
  const TGcodeAntastArt art = gcodeAntastArt(code);
  a.bisKontakt = art.bisKontakt;
  a.mussAusloesen = art.mussAusloesen;
  if (!tastGesagt_) {
    senke_.aktion(TGcodeHinweis{nr_, kGcodeTastHinweis});
    tastGesagt_ = true;
  }
  const TGcodeTastErgebnis e = senke_.antasten(a);
  if (e.abgebrochen) zurueckweisen(spalte, name + ": the probing move did not end");
  pos_ = e.endeMm;
  tastpunkt_ = gcodeTastpunkt(e, v_.gesamt());
  if (!e.ausgeloest && a.mussAusloesen)
    zurueckweisen(spalte, name + ": the probe input did not " + (a.bisKontakt ? "make" : "lose") +
                              " contact before the target");
  // The flow after it, the moves and the values it computes may depend on
  // the result: a measured one that is not the assumption means the check
  // before motion saw a different rest of the program.
  const TGcodeTastErgebnis annahme = gcodeTastAnnahme(a);
  if (!e.angenommen && (e.ausgeloest != annahme.ausgeloest || e.tastMm != annahme.tastMm ||
                        e.endeMm != annahme.endeMm))
    nachpruefen_ = nr_;
}

void Interpreter::pruefeVorschub(int spalte) const {
  if (inversZeit_) {
    if (!w('F')) zurueckweisen(spalte, "feed move in inverse time feed (G93) with no F word: each move gives its own");
    if (w('F')->wert <= 0) zurueckweisen(w('F')->spalte, "inverse time feed F0: the move would never end");
    return;
  }
  if (!vorschubGesetzt_) zurueckweisen(spalte, "feed move with no feed rate: set F first");
  if (vorschub_ <= 0) zurueckweisen(spalte, "feed move with feed rate F0");
}

void Interpreter::inversVorschub(double laengeMm) {
  // F moves per minute: the block's rate is its programmed length times F
  // (a compensated path runs at that rate too, longer or shorter).
  vorschub_ = laengeMm > 0 ? laengeMm * w('F')->wert : 0.1 * einheit_;
  vorschubGesetzt_ = true;
}

void Interpreter::gerade(bool eilgang, const std::array<double, 3>& z) {
  if (senke_.nimmt())
    korrigiertGerade(eilgang, z);
  else
    segment(eilgang, false, z);
}

void Interpreter::korrigiertGerade(bool eilgang, const std::array<double, 3>& z) {
  TGcodeZug zg;
  zg.zeile = nr_;
  zg.eilgang = eilgang;
  zg.ziel = z;
  zg.vorschubMmMin = vorschub_;
  if (std::string f = senke_.gerade(zg, einheit_, *this); !f.empty()) zurueckweisen(ersteAchsSpalte(), f);
  pos_ = z;  // the programmed point; the tool stands beside it
}

void Interpreter::bogen(bool cw, int spalte) {
  const TGcodeEbene e = ebene();
  const char ij[3] = {'I', 'J', 'K'};
  // The offset word along the plane's normal has no place in an arc.
  if (const TGcodeWort* falsch = w(ij[e.n]))
    zurueckweisen(falsch->spalte, std::string(1, ij[e.n]) + " word in an arc in the G" + std::to_string(ebene_ / 10) +
                                  " plane");
  const bool mitte = w(ij[e.a]) || w(ij[e.b]);
  const TGcodeWort* r = w('R');
  if (mitte && r) zurueckweisen(r->spalte, "arc with both R and I, J, K: give one form");
  if (!mitte && !r) zurueckweisen(spalte, "arc with neither R nor I, J, K");
  TGcodeBogen b{e, pos_, ziel(false), 0, 0, 0, 0, 0, 0};
  std::string fehler;
  if (r) {
    fehler = gcodeBogenRadius(b, cw, r->wert * einheit_, gcodeBogenToleranz(einheit_));
  } else {
    // An absolute centre needs both its words: a missing one would be 0,
    // which a program that leaves it out hardly means.
    for (std::size_t achse : {e.a, e.b})
      if (bogenAbsolut_ && !w(ij[achse]))
        zurueckweisen(spalte, std::string(1, ij[achse]) + " word missing: with G90.1 an arc gives its centre whole");
    auto versatz = [&](std::size_t achse) {
      const TGcodeWort* o = w(ij[achse]);
      const double v = o ? o->wert * einheit_ : 0;
      if (bogenAbsolut_) return v + versatzAchse(achse);
      return pos_[achse] + v;
    };
    b.mitteA = versatz(e.a);
    b.mitteB = versatz(e.b);
    fehler = gcodeBogenMitte(b, cw, gcodeBogenToleranz(einheit_));
  }
  if (!fehler.empty()) zurueckweisen(spalte, fehler);
  if (inversZeit_) inversVorschub(std::hypot(b.r1 * b.sweep, b.ende[e.n] - b.start[e.n]));
  if (senke_.austritt()) zurueckweisen(spalte, "the move just after G40 must be straight, not an arc");
  if (senke_.nimmt()) {
    TGcodeZug zg;
    zg.zeile = nr_;
    zg.bogen = true;
    zg.ziel = b.ende;
    zg.mitteA = b.mitteA;
    zg.mitteB = b.mitteB;
    zg.drehung = cw ? -1 : 1;
    zg.vorschubMmMin = vorschub_;
    if (std::string f = senke_.bogen(zg, einheit_, *this); !f.empty()) zurueckweisen(spalte, f);
    pos_ = b.ende;
    return;
  }
  const long n = gcodeBogenSehnen(b, m_.bogenToleranzMm);
  for (long k = 1; k <= n; ++k) segment(false, true, gcodeBogenPunkt(b, k, n));
}

void Interpreter::zyklus(int code, int vorher, int spalte) {
  if (senke_.an()) zurueckweisen(spalte, "canned cycles cannot run with cutter radius compensation on");
  if (senke_.austritt()) zurueckweisen(spalte, "the move just after G40 must be a G0 or G1 move, not a cycle");
  if (inversZeit_) zurueckweisen(spalte, "canned cycles cannot run in inverse time feed (G93)");
  const TGcodeEbene e = ebene();
  const std::size_t achse[3] = {e.a, e.b, e.n};
  TGcodeZyklusBlock zb;
  zb.code = code;
  zb.vorher = vorher;
  zb.spalte = spalte;
  for (std::size_t k = 0; k < 3; ++k) {
    const std::size_t i = achse[k];
    zb.achse[k] = w(kAchsName[i]);
    zb.achsName[k] = kAchsName[i];
    zb.position[k] = (pos_[i] - versatzAchse(i)) / einheit_;
  }
  zb.polarRadius = w('@');
  zb.polarWinkel = w('^');
  zb.r = w('R');
  zb.p = w('P');
  zb.q = w('Q');
  zb.l = w('L');
  zb.inkrementell = !absolut_;
  zb.rEbene = rEbene_;
  zb.mmProEinheit = einheit_;
  // A cycle runs on the exact path, whatever the program's path mode.
  struct Modus {
    Interpreter& ip;
    TBahnModus m;
    double t;
    ~Modus() { ip.modus_ = m, ip.toleranz_ = t; }
  } zurueck{*this, modus_, toleranz_};
  modus_ = TBahnModus::Genau;
  toleranz_ = 0;
  const TGcodeZyklusFehler f = gcodeZyklus(zb, zyklus_, [&](const TGcodeZyklusSchritt& s) {
    if (s.art == TGcodeZyklusSchritt::Art::Verweilen) {
      if (!unterdrueckt_) senke_.aktion(TGcodeVerweilen{nr_, s.sekunden});
      return;
    }
    std::array<double, 3> z = pos_;
    for (std::size_t k = 0; k < 3; ++k) {
      const std::size_t i = achse[k];
      const double mm = s.punkt[k] * einheit_ + versatzAchse(i);
      // Back from program units: an axis that stays is not moved by a rounding.
      if (std::fabs(mm - pos_[i]) > 1e-9) z[i] = mm;
    }
    segment(s.art == TGcodeZyklusSchritt::Art::Eilgang, false, z);
  });
  if (!f.text.empty()) zurueckweisen(f.spalte, f.text);
}

void Interpreter::fortsetzen(long nr) {
  // The tool travels from where it stands to where line `nr` starts: up to
  // the safe Z (never down), across, then the spindle and coolant come on
  // (and the spindle gets its time to run up), and the tool goes down at the
  // feed of the line's own move, no faster than the plunge feed.
  if (senke_.an() || senke_.austritt())
    zurueckweisen(1, "line " + std::to_string(nr) +
                         " is inside cutter radius compensation (G41, G42): resume from a line before it or "
                         "after its G40 move");
  unterdrueckt_ = false;
  const std::array<double, 3> hin = pos_;
  pos_ = o_.startMm;
  nr_ = nr;
  // The approach belongs to no word of the line: its errors name column 1.
  const TGcodeWort* fw = w('F');
  const TGcodeWort* worte[28];
  std::copy(std::begin(wort_), std::end(wort_), worte);
  std::fill(std::begin(wort_), std::end(wort_), nullptr);
  const int spalte = blockSpalte_;
  blockSpalte_ = 1;
  abweichungWarnen();
  const double oben = std::max(m_.sichereZMm, pos_[2]);
  segment(true, false, {pos_[0], pos_[1], oben});
  segment(true, false, {hin[0], hin[1], oben});
  bool spindel = false;
  for (const auto& [pin, an] : pins_) {
    senke_.aktion(TGcodeAusgang{nr, pin, an});
    spindel = spindel || (an && pin == m_.spindelPin);
  }
  anteil_ = -1;
  drehzahlMelden();
  spindel = spindel || (spindelAn_ && m_.spindelPwm);
  if (spindel && m_.anlaufS > 0) senke_.aktion(TGcodeVerweilen{nr, m_.anlaufS});
  // The line's own feed: its F word (in its own units), else the F in force.
  double f = vorschubGesetzt_ ? vorschub_ : 0;
  if (fw && !inversZeit_) f = fw->wert * einheit_;
  if (m_.eintauchMmMin > 0) f = f > 0 ? std::min(f, m_.eintauchMmMin) : m_.eintauchMmMin;
  const double vorher = vorschub_;
  vorschub_ = f;
  segment(!(f > 0), false, hin);
  vorschub_ = vorher;
  std::copy(std::begin(worte), std::end(worte), wort_);
  blockSpalte_ = spalte;
  gemeldet_ = v_;
  senke_.aktion(TGcodeVersatzAktion{nr, v_});
}

void Interpreter::programmEnde(long nr) {
  if (unterdrueckt_)
    zurueckweisen(1, "the program ends in line " + std::to_string(nr) + ", before line " + std::to_string(o_.abZeile));
  if (std::string f = senke_.ende(einheit_, *this); !f.empty()) zurueckweisen(blockSpalte_, f);
  beendet_ = true;
  senke_.aktion(TGcodeEnde{nr});
}

void Interpreter::dateiEnde(long nr) {
  if (beendet_) return;
  nr_ = nr;
  blockSpalte_ = 1;
  std::fill(std::begin(wort_), std::end(wort_), nullptr);
  if (unterdrueckt_)
    zurueckweisen(1, "line " + std::to_string(o_.abZeile) + " is past the end of the program");
  if (std::string f = senke_.ende(einheit_, *this); !f.empty()) zurueckweisen(blockSpalte_, f);
  beendet_ = true;
  senke_.aktion(TGcodeEnde{nr});
}

void Interpreter::zeile(long nr, const TGcodeBlock& b) {
  for (const TGcodeNachricht& n : b.nachrichten) {
    if (n.art == TGcodeNachricht::Art::Abort) zurueckweisen(n.spalte, "the program aborts: " + n.text);
    if (!unterdrueckt_) senke_.aktion(TGcodeHinweis{nr, n.text});
  }
  woerter(nr, b);
  // Parameters set in the line take effect at its end, in the order written.
  if (b.zuweisungen.empty()) return;
  for (const TGcodeZuweisung& z : b.zuweisungen) zuweisen(z);
  versatzMelden();
}

void Interpreter::woerter(long nr, const TGcodeBlock& b) {
  nr_ = nr;
  blockSpalte_ = b.ersteSpalte;
  std::fill(std::begin(wort_), std::end(wort_), nullptr);
  const TGcodeWort* g[kGruppen] = {};
  const TGcodeWort* fremd = nullptr;  // a letter with no word in the language
  for (const TGcodeWort& x : b.woerter) {
    if (!bekannterBuchstabe(x.buchstabe)) {
      if (!fremd) fremd = &x;
      continue;
    }
    if (x.buchstabe == 'G' || x.buchstabe == 'M') {
      const int gr = x.buchstabe == 'G' ? gGruppe(x) : mGruppe(x);
      if (g[gr])
        zurueckweisen(x.spalte, gcodeWortText(*g[gr]) + " and " + gcodeWortText(x) +
                                " in one block: both belong to one modal group");
      g[gr] = &x;
    } else if (x.buchstabe != 'N') {
      const TGcodeWort*& platz = wort_[platzVon(x.buchstabe)];
      if (platz) zurueckweisen(x.spalte, std::string(1, x.buchstabe) + " word twice in one block");
      platz = &x;
    }
  }
  // After the codes: "G41 D1" is refused for its G41, not for the D1.
  if (fremd) zurueckweisen(fremd->spalte, gcodeWortText(*fremd) + " is not supported");
  if (unterdrueckt_ && nr >= o_.abZeile) {
    // The units of the line's own F are the ones it sets.
    if (g[kEinheit]) einheit_ = g[kEinheit]->code == 200 ? 25.4 : 1.0;
    fortsetzen(nr);
  }
  auto hat = [&](int gruppe, int code) { return g[gruppe] && g[gruppe]->code == code; };
  const int nichtModal = g[kNichtModal] ? g[kNichtModal]->code : -1;
  const bool g53 = nichtModal == 530;
  const int vorher = bewegung_;

  // Who takes the axis words: G28 or G92, or the motion of the block, or the
  // motion mode in force.
  const bool achsen = achsWorte();
  const bool nmAchsen = nichtModal == 100 || nichtModal == 280 || nichtModal == 300 || nichtModal == 920 ||
                        hat(kLaengenKorrektur, 431);
  if (hat(kLaengenKorrektur, 431) && (g[kNichtModal] && (nichtModal == 100 || nichtModal == 280 ||
                                                         nichtModal == 300 || nichtModal == 920)))
    zurueckweisen(g[kLaengenKorrektur]->spalte, "G43.1 and " + gcodeWortText(*g[kNichtModal]) +
                                                    " in one block both use the axis words");
  if (nmAchsen && g[kBewegung] && achsen) {
    const TGcodeWort* nm = g[kNichtModal] ? g[kNichtModal] : g[kLaengenKorrektur];
    zurueckweisen(g[kBewegung]->spalte, gcodeWortText(*nm) + " and " + gcodeWortText(*g[kBewegung]) +
                                        " in one block both use the axis words");
  }
  int bewegung = -1;  // the motion this block makes
  const int neuerModus = g[kBewegung] ? (g[kBewegung]->code == 800 ? -1 : g[kBewegung]->code) : bewegung_;
  if (!nmAchsen) {
    const bool bogenWorte = w('I') || w('J') || w('K') || w('R');
    // A cycle's G word drills by itself, where the tool stands.
    if (achsen || (g[kBewegung] && (neuerModus == 20 || neuerModus == 30) && bogenWorte) ||
        (g[kBewegung] && gcodeIstZyklus(neuerModus)))
      bewegung = neuerModus;
    if (achsen && bewegung < 0)
      zurueckweisen(ersteAchsSpalte(), g[kBewegung] ? "axis words with G80 in one block"
                                                : "axis words with no motion mode (G0 to G3, a cycle) in force");
  }
  // A probing code probes at once (rs274): it needs its target.
  if (g[kBewegung] && gcodeIstAntasten(g[kBewegung]->code) && !achsen && !nmAchsen)
    zurueckweisen(g[kBewegung]->spalte, "all axes missing with " + gcodeWortText(*g[kBewegung]));
  if (polar()) {
    const TGcodeWort* pw = w('@') ? w('@') : w('^');
    if ((g[kEbene] ? g[kEbene]->code : ebene_) != 170)
      zurueckweisen(pw->spalte, "polar coordinates (@, ^) only in the G17 plane");
    if (w('X') || w('Y')) zurueckweisen(pw->spalte, "polar coordinates (@, ^) and an X or Y word in one block");
    if (g53) zurueckweisen(pw->spalte, "polar coordinates (@, ^) with G53");
    if (nmAchsen) zurueckweisen(pw->spalte, "polar coordinates (@, ^) give the end of a move, not of " +
                                                gcodeWortText(g[kNichtModal] ? *g[kNichtModal] : *g[kLaengenKorrektur]));
  }
  // Words that only some codes use.
  const bool istBogen = bewegung == 20 || bewegung == 30;
  const bool istZyklus = gcodeIstZyklus(bewegung);
  for (char c : {'I', 'J', 'K'})
    if (w(c) && !istBogen) zurueckweisen(w(c)->spalte, std::string(1, c) + " word with no arc (G2, G3) in the block");
  if (w('R') && !istBogen && !istZyklus)
    zurueckweisen(w('R')->spalte, "R word with no arc (G2, G3) or cycle in the block");
  const int pNutzer = (nichtModal == 40) + (nichtModal == 100) + hat(kBahn, 640) + (g[kEinAus] != nullptr) +
                      (bewegung == 820 || bewegung == 890);
  if (w('P') && pNutzer == 0) zurueckweisen(w('P')->spalte, "P word with no code that uses it");
  if (w('P') && pNutzer > 1) zurueckweisen(w('P')->spalte, "P word used by two codes in one block");
  const bool m66 = hat(kEinAus, 660);
  if (w('Q') && !m66 && bewegung != 730 && bewegung != 830)
    zurueckweisen(w('Q')->spalte, "Q word with no code that uses it");
  const int lNutzer = m66 + istZyklus + (nichtModal == 100);
  if (w('L') && lNutzer == 0) zurueckweisen(w('L')->spalte, "L word with no code that uses it");
  if (w('L') && lNutzer > 1) zurueckweisen(w('L')->spalte, "L word used by two codes in one block");
  if (w('H') && !hat(kLaengenKorrektur, 430)) zurueckweisen(w('H')->spalte, "H word with no code that uses it");
  if (w('D') && !(g[kRadiusKorrektur] && g[kRadiusKorrektur]->code != 400))
    zurueckweisen(w('D')->spalte, "D word with no G41 or G42 to use it");
  if (g53 && (bewegung < 0 || bewegung > 10))
    zurueckweisen(g[kNichtModal]->spalte, "G53 needs a G0 or G1 move in its block");
  if (g53 && (g[kDistanz] ? g[kDistanz]->code == 910 : !absolut_))
    zurueckweisen(g[kNichtModal]->spalte, "G53 in incremental mode (G91)");

  if (senke_.an()) {
    const TGcodeWort* nm = g[kNichtModal];
    korrekturVerbietet(nm && (nichtModal == 920 || nichtModal == 921 || nichtModal == 922 || nichtModal == 923) ? nm : nullptr,
                       "change the axis offsets");
    korrekturVerbietet(nm && (nichtModal == 280 || nichtModal == 300) ? nm : nullptr, "use G28 or G30");
    korrekturVerbietet(nm && (nichtModal == 281 || nichtModal == 301) ? nm : nullptr, "set a stored position");
    // Another system's origin may change; the one in force may not.
    const bool aktiv = w('P') && ganz(p('P')) && (std::lround(p('P')) == 0 || std::lround(p('P')) == v_.aktiv + 1);
    korrekturVerbietet(nm && nichtModal == 100 && aktiv ? nm : nullptr, "change the active work system's origin");
    korrekturVerbietet(g53 ? nm : nullptr, "move in machine coordinates (G53)");
    korrekturVerbietet(g[kWerkstueck], "change the work system");
    korrekturVerbietet(g[kBahn], "change the path mode");
    korrekturVerbietet(g[kRueckzug], "change the retract mode");
    korrekturVerbietet(g[kLaengenKorrektur], "change the tool length offset");
    korrekturVerbietet(g[kWerkzeugWechsel], "change tools");
    korrekturVerbietet(g[kEinAus], "set an output or wait for an input");
  }

  // Execution in the order of RS274/NGC.
  if (g[kEinheit]) {
    einheit_ = g[kEinheit]->code == 200 ? 25.4 : 1.0;
    v_.zoll = g[kEinheit]->code == 200;
  }
  if (const TGcodeWort* va = g[kVorschubArt]) {
    const bool invers = va->code == 930;
    // Leaving G93 leaves no feed rate: the next feed move needs its F.
    if (inversZeit_ && !invers) vorschub_ = 0, vorschubGesetzt_ = false;
    inversZeit_ = invers;
  }
  if (const TGcodeWort* f = w('F')) {
    if (f->wert < 0) zurueckweisen(f->spalte, "negative feed rate");
    // In G93 F belongs to the move of its block.
    if (!inversZeit_) {
      vorschub_ = f->wert * einheit_;
      vorschubGesetzt_ = true;
    }
  }
  if (const TGcodeWort* s = w('S')) {
    if (s->wert < 0) zurueckweisen(s->spalte, "negative spindle speed");
    drehzahl_ = s->wert;
    if (!sGesagt_ && !unterdrueckt_ && !m_.spindelPwm) {
      senke_.aktion(TGcodeHinweis{nr, "S words are kept and have no effect: the spindle speed is not set by this machine"});
      sGesagt_ = true;
    }
  }
  if (const TGcodeWort* t = w('T')) werkzeugWahl(*t);
  if (g[kWerkzeugWechsel]) werkzeugWechsel(*g[kWerkzeugWechsel]);
  if (const TGcodeWort* sp = g[kSpindel]) {
    if (!m_.spindelPin && !m_.spindelPwm)
      zurueckweisen(sp->spalte, gcodeWortText(*sp) + ": the machine has no spindle output");
    if (sp->code == 40 && !m_.spindelRichtungPin)
      zurueckweisen(sp->spalte, "M4: the machine has no spindle direction output");
    spindelAn_ = sp->code != 50;
    if (sp->code == 50) {
      if (m_.spindelPin) ausgang(m_.spindelPin, false);
    } else {
      if (m_.spindelRichtungPin) ausgang(m_.spindelRichtungPin, sp->code == 40);
      if (m_.spindelPin) ausgang(m_.spindelPin, true);
    }
  }
  // The speed after the direction and the switch: the order a spindle
  // drive expects.
  drehzahlMelden();
  if (const TGcodeWort* k = g[kKuehlung]) {
    if (k->code == 70 && !m_.nebelPin) zurueckweisen(k->spalte, "M7: the machine has no mist coolant output");
    if (k->code == 80 && !m_.flutPin) zurueckweisen(k->spalte, "M8: the machine has no flood coolant output");
    if (k->code == 70) ausgang(m_.nebelPin, true);
    if (k->code == 80) ausgang(m_.flutPin, true);
    if (k->code == 90) {
      if (m_.nebelPin) ausgang(m_.nebelPin, false);
      if (m_.flutPin) ausgang(m_.flutPin, false);
    }
  }
  if (const TGcodeWort* ea = g[kEinAus]) {
    const TGcodeWort* pw = w('P');
    if (ea->code != 660) {
      if (!pw || !ganz(pw->wert) || pw->wert < 0 || pw->wert > 3)
        zurueckweisen(pw ? pw->spalte : ea->spalte, gcodeWortText(*ea) + " needs P0, P1, P2 or P3");
      const int pin = kGcodeAusgangsPins[static_cast<std::size_t>(std::lround(pw->wert))];
      ausgang(pin, ea->code == 620 || ea->code == 640);
    } else {
      if (!pw || pw->wert != 0) zurueckweisen(pw ? pw->spalte : ea->spalte, "M66 waits only for input P0 (E1)");
      if (!w('L') || p('L') != 3) zurueckweisen(w('L') ? w('L')->spalte : ea->spalte, "M66 waits only with L3 (input high)");
      if (!w('Q') || p('Q') <= 0)
        zurueckweisen(w('Q') ? w('Q')->spalte : ea->spalte, "M66 needs Q, its time limit in seconds, above 0");
      if (!unterdrueckt_) senke_.aktion(TGcodeWartenE1{nr, p('Q')});
      // When E1 does not come the program stops there: after M66 it did.
      par_.setzen(5399, 1);
    }
  }
  if (nichtModal == 40) {
    if (!w('P') || p('P') < 0) zurueckweisen(g[kNichtModal]->spalte, "G4 needs P, the dwell in seconds, 0 or more");
    if (!unterdrueckt_) senke_.aktion(TGcodeVerweilen{nr, p('P')});
  }
  if (g[kEbene]) {
    if (senke_.an() && g[kEbene]->code != ebene_)
      zurueckweisen(g[kEbene]->spalte, "cannot change the plane with cutter radius compensation on");
    ebene_ = g[kEbene]->code;
  }
  if (const TGcodeWort* rk = g[kRadiusKorrektur]) radiusKorrektur(*rk);
  if (const TGcodeWort* bm = g[kBahn]) {
    modus_ = bm->code == 640 ? TBahnModus::Ueberschleifen : TBahnModus::Genau;  // G61 and G61.1 alike
    toleranz_ = 0;
    if (bm->code == 640 && w('P')) {
      if (p('P') < 0) zurueckweisen(w('P')->spalte, "negative path tolerance");
      toleranz_ = p('P') * einheit_;
    }
  }
  if (const TGcodeWort* lk = g[kLaengenKorrektur]) laengenKorrektur(*lk);
  if (g[kWerkstueck]) werkstueck(g[kWerkstueck]->code);
  if (g[kDistanz]) absolut_ = g[kDistanz]->code == 900;
  if (g[kRueckzug]) rEbene_ = g[kRueckzug]->code == 990;
  if (g[kBogenDistanz]) bogenAbsolut_ = g[kBogenDistanz]->code == 901;
  if (g[kZustand]) zustand(*g[kZustand]);

  if (nichtModal == 100) {
    g10(g[kNichtModal]->spalte);
  } else if (nichtModal == 280 || nichtModal == 281 || nichtModal == 300 || nichtModal == 301) {
    gespeichertePosition(nichtModal, g[kNichtModal]->spalte, achsen);
  } else if (nichtModal >= 920 && nichtModal <= 923) {
    g92(nichtModal, g[kNichtModal]->spalte);
  }

  if (g[kBewegung]) bewegung_ = neuerModus;
  // Any motion but a cycle ends a series of cycles (and its initial level).
  if ((g[kBewegung] || bewegung >= 0) && !gcodeIstZyklus(neuerModus)) zyklus_.anfangGilt = false;
  if (bewegung >= 0) {
    const int spalte = g[kBewegung] ? g[kBewegung]->spalte : ersteAchsSpalte();
    if (bewegung == 0) {
      gerade(true, ziel(g53));
    } else if (gcodeIstAntasten(bewegung)) {
      antasten(bewegung, spalte);
    } else {
      pruefeVorschub(spalte);
      if (bewegung == 10) {
        const std::array<double, 3> z = ziel(g53);
        if (inversZeit_) inversVorschub(std::hypot(z[0] - pos_[0], z[1] - pos_[1], z[2] - pos_[2]));
        gerade(false, z);
      } else if (istBogen)
        bogen(bewegung == 20, spalte);
      else
        zyklus(bewegung, vorher, spalte);
    }
  }

  if (const TGcodeWort* h = g[kHalt]) {
    if (h->code == 0 && !unterdrueckt_) senke_.aktion(TGcodePause{nr, "program paused (M0)", false});
    if (h->code == 10 && !unterdrueckt_) senke_.aktion(TGcodePause{nr, "optional stop (M1)", true});
    if (h->code == 20 || h->code == 300) {
      v_.aktiv = 0;  // M2 and M30 bring back G54, as RS274/NGC says
      versatzMelden();
      programmEnde(nr);
      return;
    }
  }
  versatzMelden();
}

// ------------------------------------------------ cutter radius compensation

void Interpreter::korrekturVerbietet(const TGcodeWort* g, const char* was) const {
  if (g) zurueckweisen(g->spalte, std::string("cannot ") + was + " with cutter radius compensation on (" +
                                      gcodeWortText(*g) + "): G40 first");
}

void Interpreter::radiusKorrektur(const TGcodeWort& g) {
  if (g.code == 400) {
    if (std::string f = senke_.aus(einheit_, *this); !f.empty()) zurueckweisen(g.spalte, f);
    return;
  }
  const std::string name = gcodeWortText(g);
  if (ebene_ == 190) zurueckweisen(g.spalte, name + ": cutter radius compensation only in the XY and XZ planes (G17, G18)");
  if (senke_.an()) zurueckweisen(g.spalte, name + ": cutter radius compensation is on already: G40 first");
  const TGcodeWort* d = w('D');
  double radius = 0;
  if (g.code == 411 || g.code == 421) {
    if (!d) zurueckweisen(g.spalte, name + " with no D word: D is the tool's diameter");
    radius = d->wert * einheit_ / 2;
  } else {
    // The tool in the spindle, or the tool D names.
    long n = v_.werkzeug;
    if (d) {
      if (!ganz(d->wert) || d->wert < 0 || d->wert > 1e9)
        zurueckweisen(d->spalte, name + " needs D to be a tool number, a whole number of 0 or more");
      n = std::lround(d->wert);
    }
    const int spalte = d ? d->spalte : g.spalte;
    if (n > 0) {
      if (!o_.werkzeuge)
        zurueckweisen(spalte, name + ": no tool table (tools.tbl in the config folder) to take T" + std::to_string(n) +
                                  "'s diameter from");
      const TWerkzeug* t = o_.werkzeuge->finden(n);
      if (!t) zurueckweisen(spalte, name + ": T" + std::to_string(n) + " is not in the tool table " + o_.werkzeuge->datei);
      // A lathe tool's orientation moves its tip off the centre: not here.
      for (const auto& [buchstabe, wert] : t->andere)
        if (buchstabe == 'Q' && wert != "0" && wert != "9")
          zurueckweisen(spalte, name + ": T" + std::to_string(n) + " is a lathe tool (Q" + wert +
                                    "): compensation for its orientation is not supported");
      radius = t->durchmesserMm / 2;
    }
  }
  senke_.ein(g.code == 410 || g.code == 411 ? TGcodeRadiusKorrektur::Seite::Links : TGcodeRadiusKorrektur::Seite::Rechts,
             radius, pos_, ebene());
}

void Interpreter::zug(const TGcodeZug& z) {
  // A held move of this line or an earlier one: its own line and feed.
  const long nr = nr_;
  const double f = vorschub_;
  const std::array<double, 3> p = pos_;
  nr_ = z.zeile;
  vorschub_ = z.vorschubMmMin;
  pos_ = z.von;
  if (z.bogen) {
    const TGcodeBogen b = gcodeZugBogen(z);
    const long n = gcodeBogenSehnen(b, m_.bogenToleranzMm);
    for (long k = 1; k <= n; ++k) segment(false, true, gcodeBogenPunkt(b, k, n));
  } else {
    segment(z.eilgang, false, z.ziel);
  }
  nr_ = nr;
  vorschub_ = f;
  pos_ = p;
}

// ------------------------------------------------ parameters, modal state

// Offsets, stored positions and the tool length are in machine mm; the
// position (#5420-#5422, #<_x> ...) and the feed are in program units.
std::optional<double> Interpreter::vordefiniert(long nr) const {
  const auto achse = [](long n, long erste) { return static_cast<std::size_t>(n - erste); };
  // The last probing move: where the input changed, in program units, and whether it did.
  if (nr >= 5061 && nr <= 5063) return tastpunkt_.programmMm[achse(nr, 5061)] / einheit_;
  if (nr == 5070) return tastpunkt_.ausgeloest ? 1.0 : 0.0;
  if (nr >= 5161 && nr <= 5163) return v_.g28 ? (*v_.g28)[achse(nr, 5161)] : 0.0;
  if (nr >= 5181 && nr <= 5183) return v_.g30 ? (*v_.g30)[achse(nr, 5181)] : 0.0;
  if (nr >= 5211 && nr <= 5213) return v_.g92Gespeichert[achse(nr, 5211)];
  if (nr == 5220) return v_.aktiv + 1.0;
  if (nr >= 5221 && nr < 5221 + 20 * kGcodeSysteme && (nr - 5221) % 20 < 3)
    return v_.systeme[static_cast<std::size_t>((nr - 5221) / 20)][static_cast<std::size_t>((nr - 5221) % 20)];
  if (nr == 5400) return static_cast<double>(v_.werkzeug);
  if (nr == 5403) return v_.werkzeugLaengeMm;
  if (nr >= 5420 && nr <= 5422) {
    const std::size_t i = achse(nr, 5420);
    return (pos_[i] - versatzAchse(i)) / einheit_;
  }
  return std::nullopt;
}

std::optional<double> Interpreter::vordefiniert(const std::string& n) const {
  if (n.size() < 2 || n[0] != '_') return std::nullopt;
  const auto programm = [&](std::size_t i) { return (pos_[i] - versatzAchse(i)) / einheit_; };
  static constexpr int kSystemCodes[kGcodeSysteme] = {540, 550, 560, 570, 580, 590, 591, 592, 593};
  auto an = [&](int pin) { return pin && pins_.count(pin) && pins_.at(pin) ? 1.0 : 0.0; };
  if (n == "_x") return programm(0);
  if (n == "_y") return programm(1);
  if (n == "_z") return programm(2);
  if (n == "_metric") return einheit_ == 1.0 ? 1.0 : 0.0;
  if (n == "_imperial") return einheit_ == 1.0 ? 0.0 : 1.0;
  if (n == "_absolute") return absolut_ ? 1.0 : 0.0;
  if (n == "_incremental") return absolut_ ? 0.0 : 1.0;
  if (n == "_inverse_time") return inversZeit_ ? 1.0 : 0.0;
  if (n == "_units_per_minute") return inversZeit_ ? 0.0 : 1.0;
  if (n == "_units_per_rev") return 0.0;
  if (n == "_coord_system") return kSystemCodes[static_cast<std::size_t>(v_.aktiv)];
  if (n == "_tool_offset") return v_.werkzeugLaengeMm != 0 ? 1.0 : 0.0;
  if (n == "_retract_r_plane") return rEbene_ ? 1.0 : 0.0;
  if (n == "_retract_old_z") return rEbene_ ? 0.0 : 1.0;
  if (n == "_plane") return ebene_;
  if (n == "_motion_mode") return bewegung_ < 0 ? 800.0 : bewegung_;
  if (n == "_ccomp")
    return senke_.seite() == TGcodeRadiusKorrektur::Seite::Links    ? 410.0
           : senke_.seite() == TGcodeRadiusKorrektur::Seite::Rechts ? 420.0
                                                                    : 400.0;
  if (n == "_feed") return vorschub_ / einheit_;
  if (n == "_rpm") return drehzahl_;
  if (n == "_a" || n == "_b" || n == "_c" || n == "_u" || n == "_v" || n == "_w") return 0.0;  // no such axes
  if (n == "_ijk_absolute_mode") return bogenAbsolut_ ? 1.0 : 0.0;
  if (n == "_spindle_rpm_mode" || n == "_lathe_radius_mode") return 1.0;
  if (n == "_spindle_css_mode" || n == "_lathe_diameter_mode" || n == "_adaptive_feed") return 0.0;
  // The overrides as a program starts: 100 %, both allowed (the run may change them).
  if (n == "_speed_override" || n == "_feed_override" || n == "_feed_hold") return 1.0;
  if (n == "_current_tool") return static_cast<double>(v_.werkzeug);
  if (n == "_selected_tool") return static_cast<double>(werkzeug_);
  if (n == "_spindle_on") return an(m_.spindelPin);
  if (n == "_spindle_cw") return an(m_.spindelPin) > 0 && an(m_.spindelRichtungPin) == 0 ? 1.0 : 0.0;
  if (n == "_mist") return an(m_.nebelPin);
  if (n == "_flood") return an(m_.flutPin);
  if (n == "_line") return static_cast<double>(leseZeile_);
  return std::nullopt;
}

double Interpreter::nummer(long nr, int) {
  if (const auto v = vordefiniert(nr)) return *v;
  return par_.nummer(nr);
}

double Interpreter::name(const std::string& n, int spalte) {
  if (const auto v = vordefiniert(n)) return *v;
  if (const double* v = par_.name(n)) return *v;
  throw TGcodeAusdruckFehler{spalte, "parameter #<" + n + "> is not set"};
}

bool Interpreter::gibt(const std::string& n) { return vordefiniert(n) || par_.name(n); }

void Interpreter::zuweisen(const TGcodeZuweisung& z) {
  const std::string was = gcode::parameterText(z.ziel);
  if (!z.ziel.nummer) {
    if (vordefiniert(z.ziel.name) || z.ziel.name == "_value" || z.ziel.name == "_value_returned")
      zurueckweisen(z.spalte, was + " is read-only");
    par_.setzen(z.ziel.name, z.wert);
    return;
  }
  const long nr = z.ziel.nummer;
  const double v = z.wert;
  auto platz = [](std::optional<std::array<double, 3>>& p, std::size_t i, double wert) {
    if (!p) p = std::array<double, 3>{};
    (*p)[i] = wert;
  };
  if (nr >= 5161 && nr <= 5163) {
    platz(v_.g28, static_cast<std::size_t>(nr - 5161), v);
  } else if (nr >= 5181 && nr <= 5183) {
    platz(v_.g30, static_cast<std::size_t>(nr - 5181), v);
  } else if (nr >= 5211 && nr <= 5213) {
    // The G92 offset in force, as G92 would set it.
    v_.g92[static_cast<std::size_t>(nr - 5211)] = v;
    v_.g92Gespeichert[static_cast<std::size_t>(nr - 5211)] = v;
  } else if (nr >= 5221 && nr < 5221 + 20 * kGcodeSysteme && (nr - 5221) % 20 < 3) {
    v_.systeme[static_cast<std::size_t>((nr - 5221) / 20)][static_cast<std::size_t>((nr - 5221) % 20)] = v;
  } else if (nr == 5220) {
    zurueckweisen(z.spalte, was + " is read-only: select the work system with G54 to G59.3");
  } else if (nr == 5400 || nr == 5403) {
    zurueckweisen(z.spalte, was + " is read-only: the tool changes with M6, its length with G43");
  } else if (nr >= 5420 && nr <= 5422) {
    zurueckweisen(z.spalte, was + " is read-only: the position changes by moving");
  } else {
    par_.setzen(nr, v);
  }
}

template <typename TIch, typename TZ, typename TKopie>
void Interpreter::modalFelder(TIch& ich, TZ& z, TKopie kopie) {
  kopie(z.einheit, ich.einheit_);
  kopie(z.zoll, ich.v_.zoll);
  kopie(z.absolut, ich.absolut_);
  kopie(z.bogenAbsolut, ich.bogenAbsolut_);
  kopie(z.rEbene, ich.rEbene_);
  kopie(z.vorschubGesetzt, ich.vorschubGesetzt_);
  kopie(z.ebene, ich.ebene_);
  kopie(z.aktiv, ich.v_.aktiv);
  kopie(z.modus, ich.modus_);
  kopie(z.toleranz, ich.toleranz_);
  kopie(z.vorschub, ich.vorschub_);
  kopie(z.drehzahl, ich.drehzahl_);
  kopie(z.spindelAn, ich.spindelAn_);
}

Interpreter::TModal Interpreter::modal() const {
  TModal z;
  modalFelder(*this, z, [](auto& gespeichert, const auto& jetzt) { gespeichert = jetzt; });
  for (int pin : {m_.spindelPin, m_.spindelRichtungPin, m_.flutPin, m_.nebelPin})
    if (pin) z.pins[pin] = pins_.count(pin) && pins_.at(pin);
  return z;
}

void Interpreter::modalZurueck(const TModal& z) {
  modalFelder(*this, z, [](const auto& gespeichert, auto& jetzt) { jetzt = gespeichert; });
  for (const auto& [pin, an] : z.pins)
    if ((pins_.count(pin) && pins_.at(pin)) != an) ausgang(pin, an);
  drehzahlMelden();
  versatzMelden();
}

void Interpreter::zustand(const TGcodeWort& m) {
  const int tiefe = par_.tiefe();
  if (m.code == 700 || m.code == 730) {
    TModal z = modal();
    z.vonM73 = m.code == 730;
    modalGespeichert_[tiefe] = std::move(z);
  } else if (m.code == 710) {
    modalGespeichert_.erase(tiefe);
  } else {
    const auto it = modalGespeichert_.find(tiefe);
    if (it == modalGespeichert_.end()) zurueckweisen(m.spalte, "M72 with no state saved by M70 or M73");
    modalZurueck(it->second);
  }
}

void Interpreter::zurueckAuf(int tiefe) {
  const auto it = modalGespeichert_.find(tiefe + 1);
  if (it != modalGespeichert_.end() && it->second.vonM73) modalZurueck(it->second);
  modalGespeichert_.erase(modalGespeichert_.upper_bound(tiefe), modalGespeichert_.end());
}

// ------------------------------------------------ offsets, positions, tools

double Interpreter::versatzAchse(std::size_t i) const { return v_.gesamt()[i]; }

void Interpreter::versatzMelden() {
  if (unterdrueckt_ || v_ == gemeldet_) return;
  gemeldet_ = v_;
  senke_.aktion(TGcodeVersatzAktion{nr_, v_});
}

// Guards the codes that store something derived from pos_: G10 L20, G92, G28.1 and G30.1. It lets
// them through in a normal run and when the start of the interrupted run is known.
void Interpreter::positionsAbhaengig(const char* was, int spalte) const {
  // Replayed against a position the interrupted run never had, such a line
  // would shift the part: refuse instead.
  if (unterdrueckt_ && !o_.laufStartMm)
    zurueckweisen(spalte, std::string(was) + " before line " + std::to_string(o_.abZeile) +
                              " sets an offset from the position, and where the interrupted run started is not on "
                              "record: run the program from its start");
}

void Interpreter::werkstueck(int code) {
  // The order is the index into v_.systeme: G54 is 0, G59.3 is 8.
  static constexpr int kCodes[kGcodeSysteme] = {540, 550, 560, 570, 580, 590, 591, 592, 593};
  for (int i = 0; i < kGcodeSysteme; ++i)
    if (kCodes[i] == code) v_.aktiv = i;
}

void Interpreter::g10(int spalte) {
  const TGcodeWort* l = w('L');
  const TGcodeWort* pw = w('P');
  if (!l || (l->wert != 2 && l->wert != 20))
    zurueckweisen(l ? l->spalte : spalte, "G10 needs L2 or L20 (set a work system's origin)");
  if (!pw || !ganz(pw->wert) || pw->wert < 0 || pw->wert > kGcodeSysteme)
    zurueckweisen(pw ? pw->spalte : spalte, "G10 needs P0 to P9: the work system (P0: the active one)");
  const long n = std::lround(pw->wert);
  // P1 is index 0 (G54); P0 means the active system.
  const auto sys = static_cast<std::size_t>(n == 0 ? v_.aktiv : n - 1);
  const bool l20 = l->wert == 20;
  if (l20) positionsAbhaengig("G10 L20", spalte);
  auto& o = v_.systeme[sys];
  for (std::size_t i = 0; i < 3; ++i) {
    const TGcodeWort* a = w(kAchsName[i]);
    if (!a) continue;
    const double wert = a->wert * einheit_;
    // L2 stores the origin as given. L20 picks the origin that makes the present position read as
    // the given value: at X 50 with no G92 offset, X10 gives 40. For Z the tool length is taken
    // off too: at Z 30 with a length of 20, Z0 gives 10.
    o[i] = l20 ? pos_[i] - v_.g92[i] - (i == 2 ? v_.werkzeugLaengeMm : 0.0) - wert : wert;
  }
}

// Sets or clears the offset that lies on top of the work system. At X 50 with the origin at 40,
// "G92 X0" stores 10. Axes without a word keep the value they have.
void Interpreter::g92(int code, int spalte) {
  if (code == 920) {
    if (!achsWorte()) zurueckweisen(spalte, "G92 with no axis words");
    positionsAbhaengig("G92", spalte);
    const auto& o = v_.systeme[static_cast<std::size_t>(v_.aktiv)];
    for (std::size_t i = 0; i < 3; ++i)
      if (const TGcodeWort* a = w(kAchsName[i]))
        v_.g92[i] = pos_[i] - o[i] - (i == 2 ? v_.werkzeugLaengeMm : 0.0) - a->wert * einheit_;
    // The second copy is what G92.3 restores. G92.2 clears the offset in force and leaves this
    // copy; G92.1 clears both.
    v_.g92Gespeichert = v_.g92;
  } else if (code == 921) {
    v_.g92 = {};
    v_.g92Gespeichert = {};
  } else if (code == 922) {
    v_.g92 = {};
  } else {
    v_.g92 = v_.g92Gespeichert;
  }
}

void Interpreter::gespeichertePosition(int code, int spalte, bool achsen) {
  const bool g28 = code == 280 || code == 281;
  auto& platz = g28 ? v_.g28 : v_.g30;
  if (code == 281 || code == 301) {
    if (achsen) zurueckweisen(ersteAchsSpalte(), std::string(g28 ? "G28.1" : "G30.1") + " takes no axis words");
    positionsAbhaengig(g28 ? "G28.1" : "G30.1", spalte);
    // Stored in machine mm, so later offsets do not shift it.
    platz = pos_;
    return;
  }
  // Through the intermediate point when axis words are given (then only
  // those axes go on), to the stored position or machine zero.
  if (achsen) gerade(true, ziel(false));
  const std::array<double, 3> dort = platz.value_or(std::array<double, 3>{});
  // Taken after the move to the intermediate point. "G91 G28 Z0" stays put in that first move,
  // then takes Z to its stored height and leaves X and Y alone; in G90 the same words would pass
  // through program Z0 on the way.
  std::array<double, 3> z = pos_;
  for (std::size_t i = 0; i < 3; ++i)
    if (!achsen || w(kAchsName[i])) z[i] = dort[i];
  gerade(true, z);
}

// Replaces the length in force, it does not add to it. G49 and tool 0 set it to 0, G43.1 takes it
// from Z, G43 from the tool table.
void Interpreter::laengenKorrektur(const TGcodeWort& g) {
  if (g.code == 490) {
    v_.werkzeugLaengeMm = 0;
    return;
  }
  if (g.code == 431) {
    if (w('X') || w('Y')) zurueckweisen(w('X') ? w('X')->spalte : w('Y')->spalte, "G43.1 takes Z only");
    if (!w('Z')) zurueckweisen(g.spalte, "G43.1 needs Z, the tool length");
    v_.werkzeugLaengeMm = w('Z')->wert * einheit_;
    return;
  }
  // Without H the tool in the spindle counts. M6 is carried out earlier in the block, so "T2 M6
  // G43" takes the length of tool 2.
  long n = v_.werkzeug;
  if (const TGcodeWort* h = w('H')) {
    if (!ganz(h->wert) || h->wert < 0 || h->wert > 1e9)
      zurueckweisen(h->spalte, "H needs a tool number, a whole number of 0 or more");
    n = std::lround(h->wert);
  }
  if (n == 0) {
    v_.werkzeugLaengeMm = 0;
    return;
  }
  const int spalte = w('H') ? w('H')->spalte : g.spalte;
  if (!o_.werkzeuge) zurueckweisen(spalte, "G43: no tool table (tools.tbl in the config folder) to take T" +
                                              std::to_string(n) + "'s length from");
  const TWerkzeug* t = o_.werkzeuge->finden(n);
  if (!t) zurueckweisen(spalte, "G43: T" + std::to_string(n) + " is not in the tool table " + o_.werkzeuge->datei);
  v_.werkzeugLaengeMm = t->laengeMm;
}

void Interpreter::werkzeugWahl(const TGcodeWort& t) {
  if (t.wert < 0 || t.wert > 1e9 || !ganz(t.wert))
    zurueckweisen(t.spalte, "tool number must be a whole number of 0 or more");
  werkzeug_ = std::lround(t.wert);
  // T0 needs no entry, and without a tool table a number is accepted unchecked; G43 then refuses
  // it for the missing table.
  if (werkzeug_ > 0 && o_.werkzeuge && !o_.werkzeuge->finden(werkzeug_))
    zurueckweisen(t.spalte, "T" + std::to_string(werkzeug_) + " is not in the tool table " + o_.werkzeuge->datei);
}

// The length offset stays as it was: the program has to give G43 for the new tool. Reporting right
// after the pause tells the sink of the tool before the block's moves follow.
void Interpreter::werkzeugWechsel(const TGcodeWort& m6) {
  if (werkzeug_ < 0) zurueckweisen(m6.spalte, "M6 with no tool selected: give T");
  if (!unterdrueckt_) senke_.aktion(TGcodePause{nr_, "change tool to T" + std::to_string(werkzeug_), false});
  // The tool is in the spindle once the pause is over.
  v_.werkzeug = werkzeug_;
  versatzMelden();
}

// Compares the state the replay arrived at with the stored one. Differences are reported as notes
// and do not stop the resume.
void Interpreter::abweichungWarnen() {
  if (!o_.gespeichert) return;
  const TGcodeVersatz& g = *o_.gespeichert;
  auto warnen = [&](const std::string& text) {
    senke_.aktion(TGcodeHinweis{nr_, "warning: at line " + std::to_string(o_.abZeile) + " " + text});
  };
  if (g.werkzeug != v_.werkzeug)
    warnen("the program has T" + std::to_string(v_.werkzeug) + " in the spindle, the store says T" +
           std::to_string(g.werkzeug));
  if (g.zoll != v_.zoll)
    warnen(std::string("the program is in ") + (v_.zoll ? "inch (G20)" : "mm (G21)") + ", the store says " +
           (g.zoll ? "inch (G20)" : "mm (G21)"));
  const auto a = v_.gesamt(), b = g.gesamt();
  for (std::size_t i = 0; i < 3; ++i)
    if (std::fabs(a[i] - b[i]) > 1e-6 || v_.aktiv != g.aktiv) {
      // One message lists the three axes, so the loop ends at the first difference. A different
      // active system is enough, even when the sums agree.
      warnen("the offsets differ from the stored ones: " + gcodeSystemName(v_.aktiv) + " X" + zahl(a[0]) + " Y" +
             zahl(a[1]) + " Z" + zahl(a[2]) + " in the program, " + gcodeSystemName(g.aktiv) + " X" + zahl(b[0]) +
             " Y" + zahl(b[1]) + " Z" + zahl(b[2]) + " stored (the program's are used)");
      break;
    }
}

}  // namespace

std::string TGcodeErgebnis::meldung(const std::string& datei) const {
  if (ok) return {};
  const std::string& d = fehler.datei.empty() ? datei : fehler.datei;
  if (fehler.zeile <= 0) return d + ": " + fehler.text;
  return d + ":" + std::to_string(fehler.zeile) + ":" + std::to_string(fehler.spalte) + ": " + fehler.text;
}

std::string gcodeMaschineFehler(const TGcodeMaschine& m) {
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& a = m.achsen[i];
    const std::string n(1, kAchsName[i]);
    if (!(a.schritteProMm > 0) || !std::isfinite(a.schritteProMm)) return n + ": steps per mm must be above 0";
    if (!(a.maxMmProMin > 0) || !std::isfinite(a.maxMmProMin)) return n + ": maximum rate must be above 0";
    if (!(a.minMm <= a.maxMm) || !std::isfinite(a.minMm) || !std::isfinite(a.maxMm))
      return n + ": travel minimum must not lie above its maximum";
    // Steps must stay well inside 64 bits.
    if (std::fabs(a.minMm) * a.schritteProMm > 1e15 || std::fabs(a.maxMm) * a.schritteProMm > 1e15)
      return n + ": travel too large for its steps per mm";
  }
  if (!(m.bogenToleranzMm >= 1e-4) || !std::isfinite(m.bogenToleranzMm))
    return "arc tolerance must be 0.0001 mm or more";
  for (int pin : {m.spindelPin, m.spindelRichtungPin, m.flutPin, m.nebelPin})
    if (pin != 0 && std::find(kGcodeAusgangsPins.begin(), kGcodeAusgangsPins.end(), pin) == kGcodeAusgangsPins.end())
      return "output pin " + std::to_string(pin) + " is not one of 1, 14, 16, 17";
  if (m.spindelPwm && !(m.sMax > m.sMin && std::isfinite(m.sMax) && std::isfinite(m.sMin)))
    return "spindle speed range must run from a lower to a higher S";
  return {};
}

namespace {

// Where a pass stands between lines beyond the flow and the interpreter.
struct TDurchlaufStand {
  bool inhalt = false, prozentAnfang = false;
  long letzte = 0;
};

// The lines the flow hands out, through the interpreter, to the program's
// end; `nachZeile` after each line executed may end the pass with an error.
template <typename F>
TGcodeErgebnis durchlaufen(TGcodeLeser& leser, TGcodeAblauf& ablauf, Interpreter& ip, TDurchlaufStand& st,
                           F nachZeile) {
  TGcodeErgebnis e;
  auto fehler = [&](long zeile, int spalte, std::string text, std::string datei = {}) {
    e.ok = false;
    e.fehler = {zeile, spalte, std::move(text), std::move(datei)};
    e.zeilen = leser.zeilenNummer();
    return e;
  };
  TGcodeBlock block;
  TGcodeLexFehler lex;
  TGcodeAblaufFehler af;
  std::string_view z;
  try {
    for (;;) {
      const auto r = ablauf.naechste(z, af);
      if (r == TGcodeAblauf::Ergebnis::Ende) break;
      if (r == TGcodeAblauf::Ergebnis::Fehler) return fehler(af.zeile, af.spalte, std::move(af.text), af.datei);
      const long nr = ablauf.programmZeile();
      st.letzte = nr;
      ip.lesen(ablauf.zeile());
      if (!gcodeZerlegen(z, block, lex, &ip)) return fehler(ablauf.zeile(), lex.spalte, lex.text, ablauf.datei());
      // '%' belongs to the program's own file, not to a subroutine's.
      if (block.art == TGcodeBlock::Art::Leer || (block.art == TGcodeBlock::Art::Prozent && !ablauf.datei().empty()))
        continue;
      if (block.art == TGcodeBlock::Art::Prozent) {
        // A program that opens with '%' ends at the next one.
        if (!st.inhalt) {
          st.prozentAnfang = st.inhalt = true;
          continue;
        }
        if (st.prozentAnfang) {
          ip.dateiEnde(nr);
          break;
        }
        continue;
      }
      st.inhalt = true;
      try {
        ip.zeile(nr, block);
      } catch (TZurueckweisung& a) {
        return fehler(ablauf.zeile(), a.spalte, std::move(a.text), ablauf.datei());
      }
      if (TGcodeErgebnis n = nachZeile(); !n.ok) return n;
      if (ip.beendet()) break;
    }
    ip.dateiEnde(st.letzte);
  } catch (TZurueckweisung& a) {
    return fehler(st.letzte, a.spalte, std::move(a.text));
  }
  e.zeilen = leser.zeilenNummer();
  return e;
}

// Sends nothing; a move the run's own check refuses ends the check of the
// rest at its line.
class TRestSenke : public TGcodeNullSenke {
 public:
  explicit TRestSenke(const std::function<std::string(const TGcodeSegment&)>& pruefen) : pruefen_(pruefen) {}
  void aktion(const TGcodeAktion& a) override {
    if (!pruefen_) return;
    const TGcodeSegment* s = std::get_if<TGcodeSegment>(&a);
    if (const auto* t = std::get_if<TGcodeAntasten>(&a)) s = &t->bahn;
    if (s == nullptr) return;
    if (std::string f = pruefen_(*s); !f.empty()) throw TZurueckweisung{1, std::move(f)};
  }

 private:
  const std::function<std::string(const TGcodeSegment&)>& pruefen_;
};

// The rest of the program checked again from where the pass stands, after
// the probing move of line `tastZeile` gave a value the check before motion
// did not assume: a copy of the interpreter with the value, its actions
// going nowhere, and a copy of the flow over second readers of the same
// files, run to the end with every check of the first pass (the repeated
// lines counted on from where the pass stands). The pass itself is not moved.
TGcodeErgebnis restPruefen(const TGcodeLeser& leser, const TGcodeAblauf& ablauf, const Interpreter& ip,
                           const TGcodeOptionen& o, const TDurchlaufStand& st, long tastZeile) {
  const std::string nach = " (the rest of the program, checked again after the probing move in line " +
                           std::to_string(tastZeile) + ")";
  auto fehler = [&](std::string text) {
    TGcodeErgebnis e;
    e.ok = false;
    e.fehler = {tastZeile, 1, std::move(text) + nach};
    return e;
  };
  std::string warum;
  const std::unique_ptr<TGcodeLeser> l = leser.zweiter(warum);
  if (!l) return fehler("cannot read the program again: " + warum);
  TRestSenke nichts(o.restSegmentPruefen);
  Interpreter kopie = ip;
  kopie.senkeSetzen(nichts);
  const std::unique_ptr<TGcodeAblauf> a = ablauf.kopie(*l, kopie.parameter(), kopie, warum);
  if (!a) return fehler(std::move(warum));
  a->beimZurueck = [&kopie](int tiefe) { kopie.zurueckAuf(tiefe); };
  TDurchlaufStand s = st;
  TGcodeErgebnis e = durchlaufen(*l, *a, kopie, s, [] { return TGcodeErgebnis{}; });
  if (!e.ok) e.fehler.text += nach;
  return e;
}

}  // namespace

TGcodeErgebnis gcodeLauf(TGcodeLeser& leser, const TGcodeMaschine& m, const TGcodeOptionen& o, TGcodeSenke& senke) {
  TGcodeErgebnis e;
  auto fehler = [&](std::string text) {
    e.ok = false;
    e.fehler = {0, 0, std::move(text)};
    e.zeilen = leser.zeilenNummer();
    return e;
  };
  if (std::string f = gcodeMaschineFehler(m); !f.empty()) return fehler("machine: " + f);
  std::string text;
  if (!leser.anfangen(text)) return fehler("cannot open the program: " + text);
  Interpreter ip(m, o, senke);
  TGcodeAblauf ablauf(leser, o.subSuchpfad, ip.parameter(), ip, o.wiederholteZeilenHoechstens);
  ablauf.beimZurueck = [&ip](int tiefe) { ip.zurueckAuf(tiefe); };
  TDurchlaufStand st;
  // After a probing move's line, before the next line is read: nothing of
  // the rest has been sent, and the machine stands where the probe stopped.
  return durchlaufen(leser, ablauf, ip, st, [&]() -> TGcodeErgebnis {
    if (const long tz = ip.nachpruefenAb(); tz != 0) {
      TGcodeErgebnis r = restPruefen(leser, ablauf, ip, o, st, tz);
      if (!r.ok) r.zeilen = leser.zeilenNummer();
      return r;
    }
    return {};
  });
}

// Takes the same path as a run, so it applies the same rules of the language and the same travel
// limits.
TGcodeErgebnis gcodePruefen(TGcodeLeser& leser, const TGcodeMaschine& m, const TGcodeOptionen& o) {
  TGcodeNullSenke nichts;
  return gcodeLauf(leser, m, o, nichts);
}

namespace {

// A line's actions, held until the line is accepted. A probing move needs
// its answer inside the line: the interpreter has checked the line up to
// that move (the motion is the last thing a block does), so what the line
// held so far goes on, then the move itself. From there the line counts as
// run: its state is kept even when the probe's result refuses it (a probe
// that must trip and did not; the run ends there anyway).
class TZeilenPuffer : public TGcodeSenke {
 public:
  explicit TZeilenPuffer(TGcodeSenke& ziel) : ziel_(ziel) {}
  void aktion(const TGcodeAktion& a) override { taten_.push_back(a); }
  TGcodeTastErgebnis antasten(const TGcodeAntasten& a) override {
    weitergeben();
    angetastet_ = true;
    return ziel_.antasten(a);
  }
  void weitergeben() {
    for (const TGcodeAktion& a : taten_) ziel_.aktion(a);
    verwerfen();
  }
  void verwerfen() { taten_.clear(); }
  const std::vector<TGcodeAktion>& taten() const { return taten_; }
  // Whether the line running handed a probing move on (then read back).
  bool angetastet() {
    const bool a = angetastet_;
    angetastet_ = false;
    return a;
  }

 private:
  TGcodeSenke& ziel_;
  std::vector<TGcodeAktion> taten_;
  bool angetastet_ = false;
};

}  // namespace

struct TGcodeZeilenLauf::TInnen {
  TInnen(const TGcodeMaschine& m, const TGcodeOptionen& o, TGcodeSenke& s, TSegmentPruefung p)
      : maschine(m), optionen(o), senke(s), pruefen(std::move(p)), puffer(s) {
    maschinenFehler = gcodeMaschineFehler(m);
    ip.emplace(maschine, optionen, puffer);
  }
  // One step of the interpreter on a copy of the state: kept when it runs
  // through, else the state before it stays.
  template <typename F>
  TGcodeErgebnis versuchen(long nr, F schritt) {
    TGcodeErgebnis e;
    e.zeilen = nr;
    if (!maschinenFehler.empty()) {
      e.ok = false;
      e.fehler = {0, 0, "machine: " + maschinenFehler};
      return e;
    }
    Interpreter vorher = *ip;
    try {
      schritt(*ip);
      if (pruefen)
        for (const TGcodeAktion& a : puffer.taten())
          if (const auto* s = std::get_if<TGcodeSegment>(&a))
            if (std::string f = pruefen(*s); !f.empty()) throw TZurueckweisung{1, std::move(f)};
    } catch (TZurueckweisung& a) {
      puffer.verwerfen();
      if (!puffer.angetastet()) {
        ip.reset();
        ip.emplace(vorher);
      }
      e.ok = false;
      e.fehler = {nr, a.spalte, std::move(a.text)};
      return e;
    }
    puffer.angetastet();
    puffer.weitergeben();
    return e;
  }

  TGcodeMaschine maschine;
  TGcodeOptionen optionen;
  TGcodeSenke& senke;
  TSegmentPruefung pruefen;
  TZeilenPuffer puffer;
  std::optional<Interpreter> ip;
  std::string maschinenFehler;
  bool inhalt = false, prozentAnfang = false;
};

TGcodeZeilenLauf::TGcodeZeilenLauf(const TGcodeMaschine& m, const TGcodeOptionen& o, TGcodeSenke& senke,
                                   TSegmentPruefung segmentPruefen)
    : innen_(std::make_unique<TInnen>(m, o, senke, std::move(segmentPruefen))) {}
TGcodeZeilenLauf::~TGcodeZeilenLauf() = default;

bool TGcodeZeilenLauf::beendet() const { return innen_->ip->beendet(); }

TGcodeErgebnis TGcodeZeilenLauf::zeile(long nr, std::string_view text) {
  TInnen& i = *innen_;
  if (i.ip->beendet()) {
    TGcodeErgebnis e;
    e.ok = false;
    e.fehler = {nr, 1, "the program has ended"};
    return e;
  }
  if (text.size() > gcode::kMaxZeichenProZeile) {
    TGcodeErgebnis e;
    e.ok = false;
    e.fehler = {nr, 1, "line longer than " + std::to_string(gcode::kMaxZeichenProZeile) + " characters"};
    return e;
  }
  TGcodeOWort ow;
  TGcodeLexFehler lex;
  if (gcodeOWortLesen(text, ow, lex) != TGcodeOErgebnis::Keins) {
    TGcodeErgebnis e;
    e.ok = false;
    e.fehler = {nr, ow.spalte > 0 ? ow.spalte : lex.spalte,
                "O-words (subroutines, loops) need the whole program: run it as a file"};
    return e;
  }
  TGcodeBlock block;
  i.ip->lesen(nr);
  if (!gcodeZerlegen(text, block, lex, &*i.ip)) {
    TGcodeErgebnis e;
    e.ok = false;
    e.fehler = {nr, lex.spalte, lex.text};
    return e;
  }
  if (block.art == TGcodeBlock::Art::Leer) return i.versuchen(nr, [](Interpreter&) {});
  if (block.art == TGcodeBlock::Art::Prozent) {
    // A program that opens with '%' ends at the next one.
    if (!i.inhalt) {
      i.prozentAnfang = i.inhalt = true;
      return i.versuchen(nr, [](Interpreter&) {});
    }
    if (i.prozentAnfang) return i.versuchen(nr, [nr](Interpreter& ip) { ip.dateiEnde(nr); });
    return i.versuchen(nr, [](Interpreter&) {});
  }
  i.inhalt = true;
  return i.versuchen(nr, [&](Interpreter& ip) { ip.zeile(nr, block); });
}

TGcodeErgebnis TGcodeZeilenLauf::ende(long nr) {
  // After M2, M30 or the closing '%' this succeeds without a second end action.
  if (innen_->ip->beendet()) return {};
  return innen_->versuchen(nr, [nr](Interpreter& ip) { ip.dateiEnde(nr); });
}
