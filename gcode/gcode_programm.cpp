#include "gcode_programm.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>
#include <map>
#include <optional>

#include "gcode_block.h"
#include "gcode_bogen.h"
#include "gcode_hoechstwerte.h"
#include "gcode_zyklen.h"
#include "mm_schritte.h"

namespace {

// A line the interpreter refuses (a parse or language error): the pass ends
// with it as its error. Not an abort: nothing was running that stops.
struct TZurueckweisung {
  int spalte;
  std::string text;
};

[[noreturn]] void zurueckweisen(int spalte, std::string text) { throw TZurueckweisung{spalte, std::move(text)}; }

// Modal groups; two codes of one group in one block are an error.
enum Gruppe {
  kNichtModal, kBewegung, kEbene, kEinheit, kDistanz, kBogenDistanz, kVorschubArt, kRadiusKorrektur,
  kLaengenKorrektur, kWerkstueck, kBahn, kRueckzug, kHalt, kWerkzeugWechsel, kSpindel, kKuehlung, kEinAus, kGruppen
};

int gGruppe(const TGcodeWort& w) {
  const int c = w.code;
  switch (c) {
    case 0: case 10: case 20: case 30: case 800: return kBewegung;
    case 730: case 810: case 820: case 830: case 850: case 890: return kBewegung;
    case 980: case 990: return kRueckzug;
    case 40: case 100: case 280: case 281: case 300: case 301: case 530: case 920: case 921: case 922: case 923:
      return kNichtModal;
    case 170: case 180: case 190: return kEbene;
    case 200: case 210: return kEinheit;
    case 900: case 910: return kDistanz;
    case 901: case 911: return kBogenDistanz;
    case 940: return kVorschubArt;
    case 400: return kRadiusKorrektur;
    case 430: case 431: case 490: return kLaengenKorrektur;
    case 540: case 550: case 560: case 570: case 580: case 590: case 591: case 592: case 593: return kWerkstueck;
    case 610: case 611: case 640: return kBahn;
    default: break;
  }
  const std::string t = gcodeWortText(w);
  if (c == 410 || c == 420 || c == 411 || c == 421)
    zurueckweisen(w.spalte, t + " (cutter radius compensation) is not supported");
  if (c == 432) zurueckweisen(w.spalte, t + " (added tool length offset) is not supported");
  if (c == 930) zurueckweisen(w.spalte, t + " (inverse time feed) is not supported");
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
    case 'R': case 'F': case 'S': case 'T': case 'P': case 'Q': case 'L': case 'H':
      return true;
    default:
      return false;
  }
}

bool ganz(double v) { return std::fabs(v - std::round(v)) < 1e-9; }

constexpr const char* kAchsName = "XYZ";

class Interpreter {
 public:
  Interpreter(const TGcodeMaschine& m, const TGcodeOptionen& o, TGcodeSenke& s)
      : m_(m), o_(o), senke_(s), pos_(o.startMm), v_(o.versatz) {
    unterdrueckt_ = o.abZeile > 1;
    if (unterdrueckt_ && o.laufStartMm) pos_ = *o.laufStartMm;
    modus_ = o.startModus;
    einheit_ = v_.zoll ? 25.4 : 1.0;
    gemeldet_ = v_;
  }

  bool beendet() const { return beendet_; }

  void zeile(long nr, const TGcodeBlock& b);
  void dateiEnde(long nr);
  void programmEnde(long nr);

 private:
  // Reading the block
  const TGcodeWort* w(char c) const { return wort_[c - 'A']; }
  bool achsWorte() const { return w('X') || w('Y') || w('Z'); }
  int ersteAchsSpalte() const;
  double p(char c) const { return w(c)->wert; }

  // Executing
  void fortsetzen(long nr);
  void drehzahlMelden();
  void ausgang(int pin, bool an);
  std::array<double, 3> ziel(bool g53) const;
  void gerade(bool eilgang, const std::array<double, 3>& ziel);
  void segment(bool eilgang, bool bogen, const std::array<double, 3>& ziel);
  void bogen(bool cw, int spalte);
  void zyklus(int code, int vorher, int spalte);
  void pruefeVorschub(int spalte) const;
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
  TGcodeSenke& senke_;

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
  bool vorschubGesetzt_ = false;
  double vorschub_ = 0;         // mm/min
  TBahnModus modus_ = TBahnModus::Genau;
  double toleranz_ = 0;
  long werkzeug_ = -1;
  bool sGesagt_ = false;
  double s_ = 0;                // the S in force
  bool spindelAn_ = false;      // M3/M4 in force
  double anteil_ = 0;           // the PWM duty the sink last heard of (the machine starts at 0)
  std::map<int, bool> pins_;    // what the program set, for a resume

  bool unterdrueckt_ = false;   // lines before the resume line: state only
  bool beendet_ = false;

  // The block being executed
  long nr_ = 0;
  int blockSpalte_ = 1;
  const TGcodeWort* wort_[26] = {};
};

int Interpreter::ersteAchsSpalte() const {
  int s = 0;
  for (char c : {'X', 'Y', 'Z'})
    if (w(c) && (s == 0 || w(c)->spalte < s)) s = w(c)->spalte;
  return s ? s : blockSpalte_;
}

TGcodeEbene Interpreter::ebene() const {
  if (ebene_ == 180) return {2, 0, 1};
  if (ebene_ == 190) return {1, 2, 0};
  return {0, 1, 2};
}

void Interpreter::drehzahlMelden() {
  if (!m_.spindelPwm) return;
  double a = spindelAn_ ? (s_ - m_.sMin) / (m_.sMax - m_.sMin) : 0;
  a = std::clamp(a, 0.0, 1.0);
  if (a == anteil_ || unterdrueckt_) return;
  anteil_ = a;
  senke_.aktion(TGcodeDrehzahl{nr_, s_, a});
}

void Interpreter::ausgang(int pin, bool an) {
  pins_[pin] = an;
  if (!unterdrueckt_) senke_.aktion(TGcodeAusgang{nr_, pin, an});
}

std::array<double, 3> Interpreter::ziel(bool g53) const {
  std::array<double, 3> z = pos_;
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
    if (p[i] < a.minMm - kSpiel || p[i] > a.maxMm + kSpiel) {
      const TGcodeWort* aw = w(kAchsName[i]);
      zurueckweisen(aw ? aw->spalte : blockSpalte_,
                std::string(1, kAchsName[i]) + " " + zahl(p[i]) + " mm (machine) is outside the travel " +
                    zahl(a.minMm) + " to " + zahl(a.maxMm) + " mm");
    }
  }
}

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
  pos_ = z;
  if (!unterdrueckt_) senke_.aktion(s);
}

void Interpreter::pruefeVorschub(int spalte) const {
  if (!vorschubGesetzt_) zurueckweisen(spalte, "feed move with no feed rate: set F first");
  if (vorschub_ <= 0) zurueckweisen(spalte, "feed move with feed rate F0");
}

void Interpreter::gerade(bool eilgang, const std::array<double, 3>& z) { segment(eilgang, false, z); }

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
  const long n = gcodeBogenSehnen(b, m_.bogenToleranzMm);
  for (long k = 1; k <= n; ++k) segment(false, true, gcodeBogenPunkt(b, k, n));
}

void Interpreter::zyklus(int code, int vorher, int spalte) {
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
  unterdrueckt_ = false;
  const std::array<double, 3> hin = pos_;
  pos_ = o_.startMm;
  nr_ = nr;
  // The approach belongs to no word of the line: its errors name column 1.
  const TGcodeWort* fw = w('F');
  const TGcodeWort* worte[26];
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
  if (fw) f = fw->wert * einheit_;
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
  beendet_ = true;
  senke_.aktion(TGcodeEnde{nr});
}

void Interpreter::zeile(long nr, const TGcodeBlock& b) {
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
      const TGcodeWort*& platz = wort_[x.buchstabe - 'A'];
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
  if (g53 && (bewegung < 0 || bewegung > 10))
    zurueckweisen(g[kNichtModal]->spalte, "G53 needs a G0 or G1 move in its block");
  if (g53 && (g[kDistanz] ? g[kDistanz]->code == 910 : !absolut_))
    zurueckweisen(g[kNichtModal]->spalte, "G53 in incremental mode (G91)");

  // Execution in the order of RS274/NGC.
  if (g[kEinheit]) {
    einheit_ = g[kEinheit]->code == 200 ? 25.4 : 1.0;
    v_.zoll = g[kEinheit]->code == 200;
  }
  if (const TGcodeWort* f = w('F')) {
    if (f->wert < 0) zurueckweisen(f->spalte, "negative feed rate");
    vorschub_ = f->wert * einheit_;
    vorschubGesetzt_ = true;
  }
  if (const TGcodeWort* s = w('S')) {
    if (s->wert < 0) zurueckweisen(s->spalte, "negative spindle speed");
    s_ = s->wert;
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
    }
  }
  if (nichtModal == 40) {
    if (!w('P') || p('P') < 0) zurueckweisen(g[kNichtModal]->spalte, "G4 needs P, the dwell in seconds, 0 or more");
    if (!unterdrueckt_) senke_.aktion(TGcodeVerweilen{nr, p('P')});
  }
  if (g[kEbene]) ebene_ = g[kEbene]->code;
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
    } else {
      pruefeVorschub(spalte);
      if (bewegung == 10)
        gerade(false, ziel(g53));
      else if (istBogen)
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

// ------------------------------------------------ offsets, positions, tools

double Interpreter::versatzAchse(std::size_t i) const { return v_.gesamt()[i]; }

void Interpreter::versatzMelden() {
  if (unterdrueckt_ || v_ == gemeldet_) return;
  gemeldet_ = v_;
  senke_.aktion(TGcodeVersatzAktion{nr_, v_});
}

void Interpreter::positionsAbhaengig(const char* was, int spalte) const {
  // Replayed against a position the interrupted run never had, such a line
  // would shift the part: refuse instead.
  if (unterdrueckt_ && !o_.laufStartMm)
    zurueckweisen(spalte, std::string(was) + " before line " + std::to_string(o_.abZeile) +
                              " sets an offset from the position, and where the interrupted run started is not on "
                              "record: run the program from its start");
}

void Interpreter::werkstueck(int code) {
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
  const auto sys = static_cast<std::size_t>(n == 0 ? v_.aktiv : n - 1);
  const bool l20 = l->wert == 20;
  if (l20) positionsAbhaengig("G10 L20", spalte);
  auto& o = v_.systeme[sys];
  for (std::size_t i = 0; i < 3; ++i) {
    const TGcodeWort* a = w(kAchsName[i]);
    if (!a) continue;
    const double wert = a->wert * einheit_;
    o[i] = l20 ? pos_[i] - v_.g92[i] - (i == 2 ? v_.werkzeugLaengeMm : 0.0) - wert : wert;
  }
}

void Interpreter::g92(int code, int spalte) {
  if (code == 920) {
    if (!achsWorte()) zurueckweisen(spalte, "G92 with no axis words");
    positionsAbhaengig("G92", spalte);
    const auto& o = v_.systeme[static_cast<std::size_t>(v_.aktiv)];
    for (std::size_t i = 0; i < 3; ++i)
      if (const TGcodeWort* a = w(kAchsName[i]))
        v_.g92[i] = pos_[i] - o[i] - (i == 2 ? v_.werkzeugLaengeMm : 0.0) - a->wert * einheit_;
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
    platz = pos_;
    return;
  }
  // Through the intermediate point when axis words are given (then only
  // those axes go on), to the stored position or machine zero.
  if (achsen) gerade(true, ziel(false));
  const std::array<double, 3> dort = platz.value_or(std::array<double, 3>{});
  std::array<double, 3> z = pos_;
  for (std::size_t i = 0; i < 3; ++i)
    if (!achsen || w(kAchsName[i])) z[i] = dort[i];
  gerade(true, z);
}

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
  if (werkzeug_ > 0 && o_.werkzeuge && !o_.werkzeuge->finden(werkzeug_))
    zurueckweisen(t.spalte, "T" + std::to_string(werkzeug_) + " is not in the tool table " + o_.werkzeuge->datei);
}

void Interpreter::werkzeugWechsel(const TGcodeWort& m6) {
  if (werkzeug_ < 0) zurueckweisen(m6.spalte, "M6 with no tool selected: give T");
  if (!unterdrueckt_) senke_.aktion(TGcodePause{nr_, "change tool to T" + std::to_string(werkzeug_), false});
  // The tool is in the spindle once the pause is over.
  v_.werkzeug = werkzeug_;
  versatzMelden();
}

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
      warnen("the offsets differ from the stored ones: " + gcodeSystemName(v_.aktiv) + " X" + zahl(a[0]) + " Y" +
             zahl(a[1]) + " Z" + zahl(a[2]) + " in the program, " + gcodeSystemName(g.aktiv) + " X" + zahl(b[0]) +
             " Y" + zahl(b[1]) + " Z" + zahl(b[2]) + " stored (the program's are used)");
      break;
    }
}

}  // namespace

std::string TGcodeErgebnis::meldung(const std::string& datei) const {
  if (ok) return {};
  if (fehler.zeile <= 0) return datei + ": " + fehler.text;
  return datei + ":" + std::to_string(fehler.zeile) + ":" + std::to_string(fehler.spalte) + ": " + fehler.text;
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

TGcodeErgebnis gcodeLauf(TGcodeLeser& leser, const TGcodeMaschine& m, const TGcodeOptionen& o, TGcodeSenke& senke) {
  TGcodeErgebnis e;
  auto fehler = [&](long zeile, int spalte, std::string text) {
    e.ok = false;
    e.fehler = {zeile, spalte, std::move(text)};
    e.zeilen = leser.zeilenNummer();
    return e;
  };
  if (std::string f = gcodeMaschineFehler(m); !f.empty()) return fehler(0, 0, "machine: " + f);
  std::string text;
  if (!leser.anfangen(text)) return fehler(0, 0, "cannot open the program: " + text);
  Interpreter ip(m, o, senke);
  TGcodeBlock block;
  TGcodeLexFehler lex;
  std::string_view z;
  bool inhalt = false, prozentAnfang = false;
  long letzte = 0;
  try {
    for (;;) {
      const auto r = leser.naechste(z, text);
      if (r == TGcodeLeser::Ergebnis::Ende) break;
      const long nr = leser.zeilenNummer();
      if (r == TGcodeLeser::Ergebnis::Fehler) return fehler(nr, 1, text);
      letzte = nr;
      if (!gcodeZerlegen(z, block, lex)) return fehler(nr, lex.spalte, lex.text);
      if (block.art == TGcodeBlock::Art::Leer) continue;
      if (block.art == TGcodeBlock::Art::Prozent) {
        // A program that opens with '%' ends at the next one.
        if (!inhalt) {
          prozentAnfang = inhalt = true;
          continue;
        }
        if (prozentAnfang) {
          ip.dateiEnde(nr);
          break;
        }
        continue;
      }
      inhalt = true;
      try {
        ip.zeile(nr, block);
      } catch (TZurueckweisung& a) {
        return fehler(nr, a.spalte, std::move(a.text));
      }
      if (ip.beendet()) break;
    }
    ip.dateiEnde(letzte);
  } catch (TZurueckweisung& a) {
    return fehler(letzte, a.spalte, std::move(a.text));
  }
  e.zeilen = leser.zeilenNummer();
  return e;
}

TGcodeErgebnis gcodePruefen(TGcodeLeser& leser, const TGcodeMaschine& m, const TGcodeOptionen& o) {
  TGcodeNullSenke nichts;
  return gcodeLauf(leser, m, o, nichts);
}

namespace {

// A line's actions, held until the line is accepted.
class TZeilenPuffer : public TGcodeSenke {
 public:
  void aktion(const TGcodeAktion& a) override { taten_.push_back(a); }
  void weitergeben(TGcodeSenke& z) {
    for (const TGcodeAktion& a : taten_) z.aktion(a);
    verwerfen();
  }
  void verwerfen() { taten_.clear(); }
  const std::vector<TGcodeAktion>& taten() const { return taten_; }

 private:
  std::vector<TGcodeAktion> taten_;
};

}  // namespace

struct TGcodeZeilenLauf::TInnen {
  TInnen(const TGcodeMaschine& m, const TGcodeOptionen& o, TGcodeSenke& s, TSegmentPruefung p)
      : maschine(m), optionen(o), senke(s), pruefen(std::move(p)) {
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
      ip.reset();
      ip.emplace(vorher);
      e.ok = false;
      e.fehler = {nr, a.spalte, std::move(a.text)};
      return e;
    }
    puffer.weitergeben(senke);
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
  TGcodeBlock block;
  TGcodeLexFehler lex;
  if (!gcodeZerlegen(text, block, lex)) {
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
  if (innen_->ip->beendet()) return {};
  return innen_->versuchen(nr, [nr](Interpreter& ip) { ip.dateiEnde(nr); });
}
