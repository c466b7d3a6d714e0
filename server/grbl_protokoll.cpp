/*
 * Speaks grbl's text protocol: it sorts incoming bytes, turns machine state and profile into reply
 * text, and parses the words of program and jog lines. A byte that grblEchtzeit does not claim
 * belongs to a line; TGrblEmpfang gathers such bytes within a fixed budget, and nehmen hands the
 * finished lines out in order and frees their space. TGrblModal follows lines word by word, so
 * that its report can name the modes in force. It shares the word parser with grblJogLesen, which
 * checks a jog without touching that state. The functions return text, numbers or nullopt; sending
 * and moving are left to the caller.
 */
#include "grbl_protokoll.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <vector>

#include "zahlen.h"

// Must see a byte before the line buffer does, since these commands may arrive in the middle of a
// line. nullopt means an ordinary byte of a line.
std::optional<TGrblEchtzeit> grblEchtzeit(uint8_t b) {
  switch (b) {
    case '?': return TGrblEchtzeit::Status;
    case '!': return TGrblEchtzeit::Halt;
    case '~': return TGrblEchtzeit::Start;
    case 0x18: return TGrblEchtzeit::Reset;
    case 0x85: return TGrblEchtzeit::JogAbbruch;
    case 0x90: return TGrblEchtzeit::VorschubVoll;
    case 0x91: return TGrblEchtzeit::VorschubPlus10;
    case 0x92: return TGrblEchtzeit::VorschubMinus10;
    case 0x93: return TGrblEchtzeit::VorschubPlus1;
    case 0x94: return TGrblEchtzeit::VorschubMinus1;
    case 0x95: return TGrblEchtzeit::EilgangVoll;
    case 0x96: return TGrblEchtzeit::EilgangHalb;
    case 0x97: return TGrblEchtzeit::EilgangViertel;
    default: break;
  }
  // Every other byte with the high bit set is a realtime command of grbl's
  // (spindle and coolant overrides, the door, reserved ones): never a line.
  if (b >= 0x80) return TGrblEchtzeit::Sonstige;
  return std::nullopt;
}

int grblVorschubNach(TGrblEchtzeit c, int prozent) {
  int p = prozent;
  switch (c) {
    case TGrblEchtzeit::VorschubVoll: p = 100; break;
    case TGrblEchtzeit::VorschubPlus10: p += 10; break;
    case TGrblEchtzeit::VorschubMinus10: p -= 10; break;
    case TGrblEchtzeit::VorschubPlus1: p += 1; break;
    case TGrblEchtzeit::VorschubMinus1: p -= 1; break;
    default: break;
  }
  // Clamped after the step: 195 plus 10 gives 200, and 15 minus 10 gives 10. A command that is no
  // feed override returns prozent, clamped too.
  return std::clamp(p, 10, 200);
}

// belegt_ counts the bytes of the waiting lines, one more for each of their ends, and the bytes of
// the unfinished line: "G0" and its line end occupy 3. A byte that meets a full buffer is dropped
// and counted in verloren_.
void TGrblEmpfang::byte(char c) {
  if (c == '\n' || c == '\r') {
    // The end counts as a byte of the buffer, as the sender counts it.
    if (belegt_ >= kGrblEmpfangGroesse) {
      ++verloren_;
      return;
    }
    if (laufend_.empty()) return;  // CR LF, or an empty line: nothing to answer
    ++belegt_;
    zeilen_.push_back(std::move(laufend_));
    // A moved-from string has no specified content, so it is emptied explicitly before the next
    // line starts.
    laufend_.clear();
    return;
  }
  if (belegt_ >= kGrblEmpfangGroesse) {
    ++verloren_;
    return;
  }
  laufend_.push_back(c);
  ++belegt_;
}

// Returns a copy and leaves the line in the buffer, so its bytes stay counted until nehmen takes
// it.
std::optional<std::string> TGrblEmpfang::vorne() const {
  if (zeilen_.empty()) return std::nullopt;
  return zeilen_.front();
}

bool TGrblEmpfang::nehmen(std::string& zeile) {
  if (zeilen_.empty()) return false;
  zeile = std::move(zeilen_.front());
  zeilen_.pop_front();
  // Gives back the line's bytes plus the one byte counted in for its end, so "G0" frees 3. This
  // must match what byte added, or the free space would drift.
  belegt_ -= zeile.size() + 1;
  return true;
}

// Drops the unfinished line and the count of lost bytes along with the waiting lines.
void TGrblEmpfang::leeren() {
  zeilen_.clear();
  laufend_.clear();
  belegt_ = 0;
  verloren_ = 0;
}

std::string grblNachricht(std::string_view text) {
  std::string r("[MSG:");
  // Brackets frame the message and a line end closes it, so either inside the text becomes a
  // blank: "a]b" gives "[MSG:a b]".
  for (char c : text) r.push_back(c == ']' || c == '[' || c == '\n' || c == '\r' ? ' ' : c);
  r.push_back(']');
  return r;
}

// "job:12:5: no feed" gives "no feed". A text with fewer than three colons comes back whole.
std::string grblMeldungText(std::string_view meldung) {
  // "NAME:LINE:COLUMN: text": the text after the third colon and its blank.
  size_t pos = 0;
  for (int i = 0; i < 3; ++i) {
    const size_t n = meldung.find(':', pos);
    if (n == std::string_view::npos) return std::string(meldung);
    pos = n + 1;
  }
  while (pos < meldung.size() && meldung[pos] == ' ') ++pos;
  return std::string(meldung.substr(pos));
}

bool grblWegVerletzt(std::string_view meldung) { return meldung.find("outside the travel") != std::string_view::npos; }

// Searches the message for key phrases, and the first match wins, so the order of the tests
// matters: "expected a number" gives 2, not 1. Rewording a message elsewhere can change the number
// sent here.
int grblFehlerNummer(std::string_view meldung) {
  const std::string t = grblMeldungText(meldung);
  const auto hat = [&](std::string_view s) { return t.find(s) != std::string::npos; };
  if (hat("outside the travel")) return 33;  // answered by ALARM:2 instead when the server sees it
  if (hat("not homed")) return 9;
  if (hat("feed") && (hat("no ") || hat("without") || hat("zero"))) return 22;
  if (hat("number")) return 2;
  if (hat("twice") || hat("same group") || hat("modal group")) return 21;
  if (hat("radius")) return 34;
  if (hat("expected") || hat("letter")) return 1;
  return 20;  // unsupported or invalid command in the block
}

const char* grblZustandName(TGrblZustand z) {
  switch (z) {
    case TGrblZustand::Idle: return "Idle";
    case TGrblZustand::Run: return "Run";
    case TGrblZustand::Hold0: return "Hold:0";
    case TGrblZustand::Hold1: return "Hold:1";
    case TGrblZustand::Jog: return "Jog";
    case TGrblZustand::Alarm: return "Alarm";
    case TGrblZustand::Door: return "Door";
    case TGrblZustand::Check: return "Check";
    case TGrblZustand::Home: return "Home";
  }
  // Reached only by a value outside the enumerators.
  return "Idle";
}

namespace {

std::string zahl(double v, int stellen) {
  char b[48];
  // Whatever would round to zero is set to plain zero first: with 3 places the limit is 0.0005, so
  // -0.0004 prints as "0.000".
  if (std::abs(v) < 0.5 * std::pow(10.0, -stellen)) v = 0;  // no "-0.000"
  std::snprintf(b, sizeof b, "%.*f", stellen, v);
  return b;
}

std::string drei(const std::array<double, 3>& v) { return zahl(v[0], 3) + "," + zahl(v[1], 3) + "," + zahl(v[2], 3); }

}  // namespace

std::string grblStatusBericht(const TGrblStatus& s) {
  std::string r = "<";
  r += grblZustandName(s.zustand);
  r += "|MPos:" + drei(s.maschineMm);
  // The spindle speed is a constant 0 here, as the spindle override further down is a constant
  // 100.
  r += "|FS:" + zahl(s.vorschubMmMin, 0) + ",0";
  r += "|WCO:" + drei(s.wcoMm);
  r += "|Ov:" + std::to_string(s.vorschubProzent) + "," + std::to_string(s.eilgangProzent) + ",100";
  r += "|Bf:" + std::to_string(s.planerFrei) + "," + std::to_string(s.empfangFrei);
  r += ">";
  return r;
}

// Builds one "$n=value" line per setting, some from the profile and some fixed.
std::string grblEinstellungen(const TProfil& p) {
  std::string r;
  const auto setzen = [&](int n, const std::string& v) {
    // Appended piece by piece: GCC 12 at -O3 warns falsely on a one-letter
    // literal plus a string.
    r += '$';
    r += std::to_string(n);
    r += '=';
    r += v;
    r += '\n';
  };
  // One bit per axis, X lowest: X and Z inverted give 1 + 4 = 5.
  int richtung = 0;
  for (size_t i = 0; i < 3; ++i)
    if (p.achsen[i].richtungInvertiert) richtung |= 1 << i;
  setzen(0, std::to_string(p.taktPulsUs));
  setzen(1, "255");  // the drivers stay enabled
  setzen(2, "0");
  setzen(3, std::to_string(richtung));
  setzen(4, "0");
  setzen(5, "0");
  setzen(6, "0");
  setzen(10, "3");  // machine position and buffer figures in the status report
  setzen(11, zahl(p.eckAbweichungMm, 3));
  setzen(12, zahl(p.bogenToleranzMm, 3));
  setzen(13, "0");
  setzen(20, "1");  // soft limits: always, on homed axes
  setzen(21, "0");
  setzen(22, "1");
  setzen(23, "0");
  // grbl has one homing rate and one pull-off for the whole machine, so the first axis speaks for
  // the others here and in $27.
  setzen(24, zahl(p.achsen[0].referenzRateMmMin, 3));
  setzen(25, zahl(p.achsen[0].referenzRateMmMin, 3));
  setzen(26, "0");
  setzen(27, zahl(p.achsen[0].referenzOffsetMm, 3));
  setzen(30, "0");
  setzen(31, "0");
  setzen(32, "0");
  // The axis index is added to the base number: $100, $101 and $102 for X, Y and Z, and likewise
  // from 110, 120 and 130.
  for (size_t i = 0; i < 3; ++i) setzen(100 + static_cast<int>(i), zahl(p.achsen[i].schritteProMm, 3));
  for (size_t i = 0; i < 3; ++i) setzen(110 + static_cast<int>(i), zahl(p.achsen[i].maxRateMmMin, 3));
  for (size_t i = 0; i < 3; ++i) setzen(120 + static_cast<int>(i), zahl(p.achsen[i].beschleunigungMmS2, 3));
  for (size_t i = 0; i < 3; ++i)
    setzen(130 + static_cast<int>(i), zahl(p.achsen[i].wegMaxMm - p.achsen[i].wegMinMm, 3));
  return r;
}

std::string grblVersatzBericht(const TGcodeVersatz& v) {
  std::string r;
  static constexpr const char* kNamen[] = {"G54", "G55", "G56", "G57", "G58", "G59"};
  for (size_t i = 0; i < 6; ++i) r += std::string("[") + kNamen[i] + ":" + drei(v.systeme[i]) + "]\n";
  // A position that was never stored is reported as zeros, the same as one stored at zero.
  r += "[G28:" + drei(v.g28.value_or(std::array<double, 3>{})) + "]\n";
  r += "[G30:" + drei(v.g30.value_or(std::array<double, 3>{})) + "]\n";
  r += "[G92:" + drei(v.g92) + "]\n";
  r += "[TLO:" + zahl(v.werkzeugLaengeMm, 3) + "]\n";
  r += "[PRB:0.000,0.000,0.000:0]\n";
  return r;
}

namespace {

// The words of a line: letter and number, without comments and blanks.
struct TWort {
  // Upper case, as worteLesen stores it, so the switches below test capitals only.
  char buchstabe;
  double wert;
};

// False on an unclosed comment, a character that starts no word, or a number that does not parse.
// worte may then already hold the words before the fault, so callers discard it.
bool worteLesen(std::string_view text, std::vector<TWort>& worte) {
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == ' ' || c == '\t') {
      ++i;
      continue;
    }
    if (c == '(') {
      const size_t e = text.find(')', i);
      if (e == std::string_view::npos) return false;
      i = e + 1;
      continue;
    }
    if (c == ';') break;
    if (!std::isalpha(static_cast<unsigned char>(c))) return false;
    ++i;
    size_t j = i;
    // Blanks inside a number are skipped: "x 1 0.5" reads as X with 10.5. Signs are collected
    // anywhere, and kommazahlLesen decides whether the result is a number.
    while (j < text.size() && (std::isdigit(static_cast<unsigned char>(text[j])) || text[j] == '.' ||
                               text[j] == '-' || text[j] == '+' || text[j] == ' '))
      ++j;
    std::string n;
    for (size_t k = i; k < j; ++k)
      if (text[k] != ' ') n.push_back(text[k]);
    const std::optional<double> w = kommazahlLesen(n);
    if (!w) return false;
    worte.push_back({static_cast<char>(std::toupper(static_cast<unsigned char>(c))), *w});
    i = j;
  }
  return true;
}

bool gleich(double a, double b) { return std::abs(a - b) < 1e-6; }

// "G17" for 17 (appended: see grblEinstellungen).
std::string gWort(double wert) {
  std::string r(1, 'G');
  r += std::to_string(static_cast<int>(std::lround(wert)));
  return r;
}

}  // namespace

void TGrblModal::zeile(std::string_view text) {
  std::vector<TWort> worte;
  // Returning before the loop keeps the state whole: a line is applied completely or not at all.
  if (!worteLesen(text, worte)) return;  // the machine took it; what it changed is not known here
  for (const TWort& w : worte) {
    switch (w.buchstabe) {
      // A word replaces only the mode of its own group, and the last one in a line wins. G54 to
      // G59 are stored as 0 to 5, so G55 gives 1; G59.1 fails the whole-number test and changes
      // nothing.
      case 'G':
        if (gleich(w.wert, 0) || gleich(w.wert, 1) || gleich(w.wert, 2) || gleich(w.wert, 3) || gleich(w.wert, 80))
          bewegung_ = gWort(w.wert);
        else if (gleich(w.wert, 17) || gleich(w.wert, 18) || gleich(w.wert, 19))
          ebene_ = gWort(w.wert);
        else if (gleich(w.wert, 20)) zoll_ = true;
        else if (gleich(w.wert, 21)) zoll_ = false;
        else if (gleich(w.wert, 90)) relativ_ = false;
        else if (gleich(w.wert, 91)) relativ_ = true;
        else if (w.wert >= 53.5 && w.wert < 59.5 && gleich(w.wert, std::round(w.wert)))
          system_ = static_cast<int>(std::lround(w.wert)) - 54;
        break;
      case 'M':
        if (gleich(w.wert, 3)) spindel_ = "M3";
        else if (gleich(w.wert, 4)) spindel_ = "M4";
        else if (gleich(w.wert, 5)) spindel_ = "M5";
        else if (gleich(w.wert, 7)) nebel_ = true;
        else if (gleich(w.wert, 8)) flut_ = true;
        else if (gleich(w.wert, 9)) nebel_ = flut_ = false;
        else if (gleich(w.wert, 2) || gleich(w.wert, 30)) {
          // The program's end: grbl's defaults again, as the interpreter does.
          const int s = system_;
          *this = TGrblModal{};
          // The selected coordinate system outlives the reset. Words after M2 or M30 in the same
          // line act on the fresh state.
          system_ = s;
        }
        break;
      // Kept as written, in the units of its line; a later G20 or G21 does not convert it.
      case 'F': f_ = w.wert; break;
      case 'S': s_ = w.wert; break;
      case 'T': werkzeug_ = std::lround(w.wert); break;
      default: break;
    }
  }
}

std::string TGrblModal::bericht() const {
  // The clamp keeps the printed system within G54 to G59; system_ 1 prints as G55.
  std::string r = "[GC:" + bewegung_ + " G" + std::to_string(54 + std::clamp(system_, 0, 5)) + " " + ebene_ +
                  (zoll_ ? " G20" : " G21") + (relativ_ ? " G91" : " G90") + " G94 " + spindel_;
  if (nebel_) r += " M7";
  if (flut_) r += " M8";
  if (!nebel_ && !flut_) r += " M9";
  r += " T" + std::to_string(werkzeug_) + " F" + zahl(f_, 0) + " S" + zahl(s_, 0) + "]";
  return r;
}

// Gives plane, distance mode and feed as G-code words, such as "G17 G91 F300.0000". Motion mode,
// units and coordinate system are not included, and F is left out while no feed is known.
std::string TGrblModal::fortsetzung() const {
  std::string r = ebene_ + (relativ_ ? " G91" : " G90");
  if (f_ > 0) r += " F" + zahl(f_, 4);
  return r;
}

// zoll and relativ are the modes the jog starts from; its own G words change only the returned
// value. fehler is written only when nullopt is returned.
std::optional<TGrblJog> grblJogLesen(std::string_view worte, bool zoll, bool relativ, int& fehler) {
  std::vector<TWort> w;
  if (!worteLesen(worte, w)) {
    fehler = 2;
    return std::nullopt;
  }
  TGrblJog j;
  j.zoll = zoll;
  j.relativ = relativ;
  bool hatF = false, hatAchse = false;
  for (const TWort& x : w) {
    switch (x.buchstabe) {
      case 'G':
        if (gleich(x.wert, 20)) j.zoll = true;
        else if (gleich(x.wert, 21)) j.zoll = false;
        else if (gleich(x.wert, 90)) j.relativ = false;
        else if (gleich(x.wert, 91)) j.relativ = true;
        else if (gleich(x.wert, 53)) j.maschine = true;
        else {
          fehler = 16;
          return std::nullopt;
        }
        break;
      case 'X': case 'Y': case 'Z': {
        const size_t i = static_cast<size_t>(x.buchstabe - 'X');
        // An axis may appear once: "X1 X2" fails with 25 instead of letting the last one win.
        if (j.achsen[i]) {
          fehler = 25;
          return std::nullopt;
        }
        // Stored unconverted, because a G20 or G21 later in the line still decides the unit; read
        // it together with j.zoll.
        j.achsen[i] = x.wert;
        hatAchse = true;
        break;
      }
      case 'F':
        // Written as a negated comparison so that a NaN is refused along with zero and negative
        // rates.
        if (!(x.wert > 0)) {
          fehler = 22;
          return std::nullopt;
        }
        j.vorschub = x.wert;
        hatF = true;
        break;
      case 'N': break;
      default:
        fehler = 16;
        return std::nullopt;
    }
  }
  // Checked after the loop, since F and the axes may come in any order. A jog never falls back on
  // an earlier feed, and when both are missing the feed is reported.
  if (!hatF) {
    fehler = 22;
    return std::nullopt;
  }
  if (!hatAchse) {
    fehler = 26;
    return std::nullopt;
  }
  return j;
}
