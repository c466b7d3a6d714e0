/*
 * Runs the control flow of a program: subroutines, branches and loops written as O-words. naechste
 * pulls lines from the current reader akt_, carries out O-words itself through owort and returns
 * the other lines to the caller, so a loop or call looks like a longer straight program. Open
 * blocks lie on the stack bloecke_, innermost last, and a jump is a mark set in a reader.
 * Conditions and arguments are evaluated at the moment their line is reached, with the parameters
 * as they are then. Errors are thrown inside and turned into a result in naechste.
 */
#include "gcode_owort.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "gcode_hoechstwerte.h"

namespace {

bool istLeer(char c) { return c == ' ' || c == '\t'; }
bool istZiffer(char c) { return c >= '0' && c <= '9'; }
char klein(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

using Art = TGcodeOWort::Art;

// These spellings are also the lexer's table: gcodeOWortLesen compares the lower-case keyword with
// them.
const char* artName(Art a) {
  switch (a) {
    case Art::Sub: return "sub";
    case Art::Endsub: return "endsub";
    case Art::Call: return "call";
    case Art::Return: return "return";
    case Art::If: return "if";
    case Art::Elseif: return "elseif";
    case Art::Else: return "else";
    case Art::Endif: return "endif";
    case Art::While: return "while";
    case Art::Endwhile: return "endwhile";
    case Art::Do: return "do";
    case Art::Repeat: return "repeat";
    case Art::Endrepeat: return "endrepeat";
    case Art::Break: return "break";
    case Art::Continue: return "continue";
  }
  return "";
}

// Names are stored without the letter: "7" becomes "o7" and "<probe>" becomes "o<probe>" in
// messages.
std::string oName(const std::string& n) { return std::string(1, 'o').append(n); }

}  // namespace

// Takes a line apart only as far as its keyword: an optional N number, the O name, the keyword.
// What follows is left to the caller from ow.rest on, since the reading of values depends on the
// keyword. Keins means an ordinary line, and ow then holds nothing of use.
TGcodeOErgebnis gcodeOWortLesen(std::string_view z, TGcodeOWort& ow, TGcodeLexFehler& fehler) {
  std::size_t i = 0;
  const std::size_t n = z.size();
  while (i < n && istLeer(z[i])) ++i;
  if (i < n && klein(z[i]) == 'n') {
    ++i;
    while (i < n && (istLeer(z[i]) || istZiffer(z[i]) || z[i] == '.')) ++i;
  }
  if (i >= n || klein(z[i]) != 'o') return TGcodeOErgebnis::Keins;
  ow.spalte = static_cast<int>(i) + 1;
  auto falsch = [&](std::size_t pos, std::string text) {
    fehler = {static_cast<int>(pos) + 1, std::move(text)};
    return TGcodeOErgebnis::Fehler;
  };
  const std::size_t o = i++;
  while (i < n && istLeer(z[i])) ++i;
  ow.name.clear();
  // Blanks are dropped, case is folded and the angle brackets stay in the name: "< My Sub >"
  // becomes "<mysub>". The brackets keep <7> apart from the number 7.
  if (i < n && z[i] == '<') {
    ow.name.assign(1, '<');
    ++i;
    while (i < n && z[i] != '>') {
      if (!istLeer(z[i])) ow.name += klein(z[i]);
      ++i;
    }
    if (i == n) return falsch(o, "O-word name not closed: '>' missing");
    ++i;
    if (ow.name.size() == 1) return falsch(o, "empty O-word name");
    ow.name += '>';
  } else {
    long nr = 0;
    bool ziffer = false;
    while (i < n && (istZiffer(z[i]) || istLeer(z[i]))) {
      if (istZiffer(z[i])) {
        ziffer = true;
        // Stops taking digits once nr has nine of them, so it cannot overflow. Leading zeros
        // vanish: o007 and o7 are the same name.
        if (nr < 100000000) nr = nr * 10 + (z[i] - '0');
      }
      ++i;
    }
    if (!ziffer) return falsch(o, "O-word needs a number or a <name>");
    ow.name = std::to_string(nr);
  }
  const std::size_t wortAnfang = i;
  std::string wort;
  // The longest keyword has nine letters; a run of letters cut off at twelve matches none and
  // keeps the message short. A keyword ends at the first character that is no letter, so "o1
  // if[#1]" leaves rest at the bracket.
  while (i < n && wort.size() < 12) {
    if (istLeer(z[i])) {
      if (!wort.empty()) break;
      ++i;
      continue;
    }
    const char c = klein(z[i]);
    if (c < 'a' || c > 'z') break;
    wort += c;
    ++i;
  }
  static const Art kArten[] = {Art::Sub, Art::Endsub, Art::Call, Art::Return, Art::If, Art::Elseif,
                               Art::Else, Art::Endif, Art::While, Art::Endwhile, Art::Do, Art::Repeat,
                               Art::Endrepeat, Art::Break, Art::Continue};
  for (Art a : kArten)
    if (wort == artName(a)) {
      ow.art = a;
      ow.rest = i;
      return TGcodeOErgebnis::OWort;
    }
  // Points at the word that was not understood, or at the O itself when nothing follows the name.
  std::size_t k = wortAnfang;
  while (k < n && istLeer(z[k])) ++k;
  return falsch(k < n ? k : o, wort.empty() ? "O-word without a keyword (sub, call, if, while, ...)"
                                          : "unknown O-word keyword '" + wort + "'");
}

// An entry of bloecke_. Which fields count depends on art: the reader, the file and aufrufZeile
// are what a Call needs to put the caller back, and zaehler serves Repeat alone.
struct TGcodeAblauf::TBlock {
  Art art = Art::If;            // If, While, Do, Repeat or Call
  std::string name;
  TGcodeLeser::TMarke anfang;   // While: its line; Do, Repeat: after it; Call: the line to return to
  long zaehler = 0;             // Repeat: passes left
  long zeile = 0;               // the opening line, for errors
  int spalte = 0;
  TGcodeLeser* leser = nullptr;  // Call: the caller's
  std::string datei;
  long aufrufZeile = 0;
};

TGcodeAblauf::TGcodeAblauf(TGcodeLeser& programm, std::vector<std::string> suchpfad, TGcodeParameter& parameter,
                           TGcodeWerte& werte, long wiederholtHoechstens)
    : programm_(programm),
      suchpfad_(std::move(suchpfad)),
      parameter_(parameter),
      werte_(werte),
      akt_(&programm),
      wiederholtHoechstens_(wiederholtHoechstens) {}

TGcodeAblauf::~TGcodeAblauf() = default;

// Builds a second flow in the same state that can read on without disturbing this one. `programm`
// must already stand where programm_ stands, and `parameter` must hold the matching values:
// neither is set here. The callback beimZurueck is not carried over. Null with `fehler` set when a
// subroutine file cannot be opened again.
std::unique_ptr<TGcodeAblauf> TGcodeAblauf::kopie(TGcodeLeser& programm, TGcodeParameter& parameter,
                                                  TGcodeWerte& werte, std::string& fehler) const {
  auto k = std::make_unique<TGcodeAblauf>(programm, suchpfad_, parameter, werte, wiederholtHoechstens_);
  // Maps each reader of this flow to its twin. The saved state is full of reader pointers, and one
  // left untranslated would make the copy move the original's position.
  std::map<const TGcodeLeser*, TGcodeLeser*> neu{{&programm_, &programm}};
  for (const auto& [pfad, l] : dateien_) {
    std::unique_ptr<TGcodeLeser>& z = k->dateien_[pfad];
    if (!l) continue;
    std::string warum;
    z = l->zweiter(warum);
    if (!z) {
      fehler = "cannot open the subroutine file " + pfad + " again: " + warum;
      return nullptr;
    }
    neu[l.get()] = z.get();
  }
  // Every reader this flow points to is one of the above.
  auto nach = [&neu](const TGcodeLeser* l) { return l ? neu.at(l) : nullptr; };
  k->akt_ = nach(akt_);
  k->datei_ = datei_;
  for (const auto& [l, weit] : weitest_) k->weitest_[nach(l)] = weit;
  k->weitProgramm_ = weitProgramm_;
  for (const auto& [name, ort] : subs_) k->subs_[name] = {nach(ort.leser), ort.datei, ort.nachSub};
  k->bloecke_ = bloecke_;
  for (TBlock& b : k->bloecke_) b.leser = nach(b.leser);
  k->wiederholt_ = wiederholt_;
  k->aufrufZeile_ = aufrufZeile_;
  k->aufrufe_ = aufrufe_;
  k->zeilenText_ = zeilenText_;
  return k;
}

long TGcodeAblauf::zeile() const { return akt_->zeilenNummer(); }

// Inside a subroutine file this is the line of the main program whose call led there, however deep
// the calls are nested; in the main program it is the current line.
long TGcodeAblauf::programmZeile() const { return akt_ == &programm_ ? akt_->zeilenNummer() : aufrufZeile_; }

void TGcodeAblauf::fehler(int spalte, std::string text) const { fehlerBei(akt_->zeilenNummer(), spalte, std::move(text)); }

void TGcodeAblauf::fehlerBei(long zeile, int spalte, std::string text) const {
  throw TGcodeAblaufFehler{datei_, zeile, spalte, std::move(text)};
}

// Reads a line from akt_ and keeps the guard against endless loops. With ausgefuehrt false the
// line is only looked at: it neither counts nor moves the furthest point.
TGcodeAblauf::Ergebnis TGcodeAblauf::lesen(std::string_view& z, bool ausgefuehrt) {
  const TGcodeLeser::TMarke vor = akt_->marke();
  std::string text;
  const auto r = akt_->naechste(z, text);
  if (r == TGcodeLeser::Ergebnis::Ende) return Ergebnis::Ende;
  if (r == TGcodeLeser::Ergebnis::Fehler) fehler(1, text);
  if (ausgefuehrt) {
    // Each reader has its furthest point, and a line that starts before it counts as repeated. A
    // while line, one body line and endwhile with ten true tests count 30: the first pass is new,
    // the nine others and the closing false test with its skipped lines are not.
    std::size_t& weit = akt_ == &programm_ ? weitProgramm_ : weitest_[akt_];
    if (vor.offset < weit) {
      if (++wiederholt_ > wiederholtHoechstens_)
        fehler(1, "the program runs more than " + std::to_string(wiederholtHoechstens_) +
                      " lines again in loops and calls: a loop that does not end?");
    } else {
      weit = akt_->marke().offset;
    }
  }
  return Ergebnis::Zeile;
}

// The boundary for exceptions: the helpers throw from any depth, and both kinds end here as Fehler
// with file, line and column.
TGcodeAblauf::Ergebnis TGcodeAblauf::naechste(std::string_view& z, TGcodeAblaufFehler& f) {
  try {
    for (;;) {
      // Taken before the line is read, because endwhile has to return to the while line itself and
      // not to the line after it.
      const TGcodeLeser::TMarke vor = akt_->marke();
      if (lesen(z, true) == Ergebnis::Ende) {
        // An open call is reported ahead of other blocks: when the text ends inside a subroutine,
        // the missing endsub matters more than a loop left open within it.
        for (auto it = bloecke_.rbegin(); it != bloecke_.rend(); ++it)
          if (it->art == Art::Call)
            fehler(1, "the file ends inside the subroutine " + oName(it->name) + ": endsub missing");
        if (!bloecke_.empty()) {
          const TBlock& b = bloecke_.back();
          fehlerBei(b.zeile, b.spalte, oName(b.name) + " " + artName(b.art) + " is not closed at the end of the file");
        }
        return Ergebnis::Ende;
      }
      TGcodeOWort ow;
      TGcodeLexFehler lex;
      const TGcodeOErgebnis o = gcodeOWortLesen(z, ow, lex);
      if (o == TGcodeOErgebnis::Keins) return Ergebnis::Zeile;
      if (o == TGcodeOErgebnis::Fehler) fehler(lex.spalte, lex.text);
      owort(ow, z, vor);
    }
  } catch (TGcodeAblaufFehler& x) {
    f = std::move(x);
    return Ergebnis::Fehler;
  } catch (TGcodeAusdruckFehler& x) {
    f = {datei_, akt_->zeilenNummer(), x.spalte, std::move(x.text)};
    return Ergebnis::Fehler;
  }
}

// Throws at the first character from i on that is neither blank nor part of a comment. After ";"
// the rest of the line is not looked at.
void TGcodeAblauf::zeilenEnde(std::string_view z, std::size_t i) const {
  while (i < z.size()) {
    if (istLeer(z[i])) {
      ++i;
      continue;
    }
    if (z[i] == ';') return;
    if (z[i] == '(') {
      const std::size_t zu = z.find(')', i);
      if (zu == std::string_view::npos) fehler(static_cast<int>(i) + 1, "comment not closed: ')' missing");
      i = zu + 1;
      continue;
    }
    fehler(static_cast<int>(i) + 1, "nothing but a comment may follow this O-word");
  }
}

// Evaluates the bracketed value after the keyword and insists that nothing but a comment follows.
// Despite its use for tests it returns the number itself, which repeat takes as its count.
double TGcodeAblauf::bedingung(const TGcodeOWort& ow, std::string_view z) {
  std::size_t i = ow.rest;
  gcode::leerUeberspringen(z, i);
  if (i >= z.size() || z[i] != '[')
    fehler(static_cast<int>(i) + 1, oName(ow.name) + " " + artName(ow.art) + " needs its value in [ ]");
  const double v = gcode::wertLesen(z, i, werte_);
  zeilenEnde(z, i);
  return v;
}

// Reads on to the next O-word with this name and one of the given keywords, and returns it.
// Nesting is not counted: inner blocks are passed over because they carry other names. At the end
// of the file the error names the opening line, not the last one.
TGcodeOWort TGcodeAblauf::ueberspringen(const std::string& name, std::initializer_list<Art> arten, long abZeile,
                                        int abSpalte, const char* fehlt) {
  const std::string abDatei = datei_;
  for (;;) {
    std::string_view z;
    if (lesen(z, true) == Ergebnis::Ende)
      throw TGcodeAblaufFehler{abDatei, abZeile, abSpalte, std::string(fehlt)};
    TGcodeOWort ow;
    TGcodeLexFehler lex;
    // Lines left out are not read further than for their O-word.
    if (gcodeOWortLesen(z, ow, lex) != TGcodeOErgebnis::OWort || ow.name != name) continue;
    if (std::find(arten.begin(), arten.end(), ow.art) == arten.end()) continue;
    // The view z is valid only until the reader's next line, so the text is copied; ow.rest of the
    // result is an index into zeilenText_.
    zeilenText_.assign(z.data(), z.size());
    return ow;
  }
}

// Carries out one O-word. `vor` marks the start of its line, while akt_ already stands after it.
// Text in z must be used before anything reads on, since that may overwrite the buffer beneath it.
void TGcodeAblauf::owort(const TGcodeOWort& ow, std::string_view z, const TGcodeLeser::TMarke& vor) {
  const long nr = akt_->zeilenNummer();
  const std::string name = oName(ow.name);
  // The innermost block, if it is of this name and kind.
  auto oben = [&](Art art) -> TBlock* {
    if (bloecke_.empty() || bloecke_.back().name != ow.name || bloecke_.back().art != art) return nullptr;
    return &bloecke_.back();
  };
  auto ohne = [&](const char* text) { fehler(ow.spalte, name + " " + artName(ow.art) + text); };
  switch (ow.art) {
    case Art::Sub: {
      zeilenEnde(z, ow.rest);
      // The first definition of a name stays. The mark is the line after sub, where aufrufen
      // enters the body.
      if (!subs_.count(ow.name)) subs_[ow.name] = {akt_, datei_, akt_->marke()};
      // The body runs when called, not here.
      ueberspringen(ow.name, {Art::Endsub}, nr, ow.spalte, (name + " sub has no endsub").c_str());
      return;
    }
    case Art::Endsub:
    case Art::Return:
      zurueck(ow, z);
      return;
    case Art::Call:
      aufrufen(ow, z);
      return;
    case Art::If: {
      const bool ja = bedingung(ow, z) != 0;
      // Pushed before the test result is used: whichever branch runs, its closing endif expects
      // the block on the stack.
      bloecke_.push_back({Art::If, ow.name, vor, 0, nr, ow.spalte, nullptr, {}, 0});
      if (ja) return;
      for (;;) {
        const TGcodeOWort w = ueberspringen(ow.name, {Art::Elseif, Art::Else, Art::Endif}, nr, ow.spalte,
                                            (name + " if has no endif").c_str());
        if (w.art == Art::Endif) {
          zeilenEnde(zeilenText_, w.rest);
          bloecke_.pop_back();
          return;
        }
        if (w.art == Art::Else) {
          zeilenEnde(zeilenText_, w.rest);
          return;
        }
        // Tests are evaluated one after another until one is true, so later ones are not computed.
        // For tests 0, 1, 1 the second branch runs, and the next elseif then leads to the skip to
        // endif.
        if (bedingung(w, zeilenText_) != 0) return;
      }
    }
    case Art::Elseif:
    case Art::Else: {
      // Reached from a branch that ran: the rest is left out.
      if (!oben(Art::If)) ohne(" with no open if of that name");
      // A copy, used for the opening line and column in the error if endif is missing.
      const TBlock b = bloecke_.back();
      ueberspringen(ow.name, {Art::Endif}, b.zeile, b.spalte, (name + " if has no endif").c_str());
      bloecke_.pop_back();
      return;
    }
    case Art::Endif:
      zeilenEnde(z, ow.rest);
      if (!oben(Art::If)) ohne(" with no open if of that name");
      bloecke_.pop_back();
      return;
    case Art::While: {
      // The same keyword closes a do and opens a while. It closes only when the innermost block is
      // a do of this name; otherwise it starts a loop of its own.
      if (TBlock* d = oben(Art::Do)) {
        // The end of a do loop.
        if (bedingung(ow, z) != 0) {
          akt_->springen(d->anfang);
        } else {
          bloecke_.pop_back();
        }
        return;
      }
      if (bedingung(ow, z) != 0) {
        bloecke_.push_back({Art::While, ow.name, vor, 0, nr, ow.spalte, nullptr, {}, 0});
        return;
      }
      const TGcodeOWort w =
          ueberspringen(ow.name, {Art::Endwhile}, nr, ow.spalte, (name + " while has no endwhile").c_str());
      zeilenEnde(zeilenText_, w.rest);
      return;
    }
    case Art::Endwhile: {
      zeilenEnde(z, ow.rest);
      TBlock* b = oben(Art::While);
      if (!b) ohne(" with no open while of that name");
      // Copied first because b points into bloecke_ and is void after the pop. The block must go,
      // as the while line pushes a new one if its test still holds.
      const TGcodeLeser::TMarke m = b->anfang;
      bloecke_.pop_back();
      akt_->springen(m);  // the while line tests again
      return;
    }
    case Art::Do:
      zeilenEnde(z, ow.rest);
      // Marks the line after do, so the block stays on the stack from pass to pass and is not
      // pushed again.
      bloecke_.push_back({Art::Do, ow.name, akt_->marke(), 0, nr, ow.spalte, nullptr, {}, 0});
      return;
    case Art::Repeat: {
      const double n = bedingung(ow, z);
      // Written as a negation so that NaN is refused as well.
      if (!(n < 1e15)) fehler(ow.spalte, name + " repeat: too many passes");
      // The small addend absorbs rounding: 2.99995 gives 3 passes, 2.5 gives 2. Zero or a negative
      // count skips the body.
      const long mal = static_cast<long>(std::floor(n + 0.0001));
      if (mal > 0) {
        bloecke_.push_back({Art::Repeat, ow.name, akt_->marke(), mal, nr, ow.spalte, nullptr, {}, 0});
        return;
      }
      const TGcodeOWort w =
          ueberspringen(ow.name, {Art::Endrepeat}, nr, ow.spalte, (name + " repeat has no endrepeat").c_str());
      zeilenEnde(zeilenText_, w.rest);
      return;
    }
    case Art::Endrepeat: {
      zeilenEnde(z, ow.rest);
      TBlock* b = oben(Art::Repeat);
      if (!b) ohne(" with no open repeat of that name");
      // zaehler includes the running pass. With repeat [3] it goes to 2 and 1, jumping back both
      // times, then to 0 and the block is closed: three passes.
      if (--b->zaehler > 0) {
        akt_->springen(b->anfang);
      } else {
        bloecke_.pop_back();
      }
      return;
    }
    case Art::Break:
    case Art::Continue: {
      zeilenEnde(z, ow.rest);
      // The loop of that name, with the ifs inside it.
      std::size_t k = bloecke_.size();
      while (k > 0 && bloecke_[k - 1].art == Art::If) --k;
      if (k == 0 || bloecke_[k - 1].name != ow.name || bloecke_[k - 1].art == Art::Call)
        ohne(" with no loop of that name around it");
      // Drops the ifs that are being left, so that the loop is on top again; their endif lines
      // will not be reached in this pass.
      bloecke_.resize(k);
      TBlock& b = bloecke_.back();
      const bool weiter = ow.art == Art::Continue;
      if (b.art == Art::While) {
        const TBlock kopie = b;
        bloecke_.pop_back();
        if (weiter) {
          akt_->springen(kopie.anfang);
          return;
        }
        ueberspringen(ow.name, {Art::Endwhile}, kopie.zeile, kopie.spalte, (name + " while has no endwhile").c_str());
        return;
      }
      // As in rs274: a repeat loop runs its count, it is not left early.
      if (b.art == Art::Repeat) ohne(" works in while and do loops only, not in repeat");
      // A do loop ends at its while line: continue tests it, break leaves it.
      const TBlock kopie = b;
      const TGcodeOWort w =
          ueberspringen(ow.name, {Art::While}, kopie.zeile, kopie.spalte, (name + " do has no while").c_str());
      // For continue the while line is tested here, as owort will not see it. If it holds, the do
      // block stays open for the next pass; otherwise, as with break, the block goes and reading
      // continues after the while line.
      if (weiter && bedingung(w, zeilenText_) != 0) {
        akt_->springen(kopie.anfang);
        return;
      }
      bloecke_.pop_back();
      return;
    }
  }
}

// Looks in three places in turn: the subs known so far, the rest of the current file, and for a
// <name> a file on the search path. On success ort says where the body starts; akt_ and its
// position are as before, so the caller can still take its return mark.
bool TGcodeAblauf::subFinden(const std::string& name, TOrt& ort) {
  if (const auto it = subs_.find(name); it != subs_.end()) {
    ort = it->second;
    return true;
  }
  // Scans a reader from where it stands until it meets the wanted sub, recording the others it
  // passes so that later calls find them at once. akt_ and datei_ are switched meanwhile because
  // lesen and its errors work on them.
  auto durchsuchen = [&](TGcodeLeser* l, const std::string& datei) {
    TGcodeLeser* vorher = akt_;
    const std::string vorherDatei = datei_;
    akt_ = l;
    datei_ = datei;
    bool gefunden = false;
    std::string_view z;
    while (!gefunden && lesen(z, false) == Ergebnis::Zeile) {
      TGcodeOWort ow;
      TGcodeLexFehler lex;
      if (gcodeOWortLesen(z, ow, lex) != TGcodeOErgebnis::OWort || ow.art != Art::Sub) continue;
      if (!subs_.count(ow.name)) subs_[ow.name] = {l, datei, l->marke()};
      gefunden = ow.name == name;
    }
    akt_ = vorher;
    datei_ = vorherDatei;
    return gefunden;
  };
  // Defined further down in this file.
  const TGcodeLeser::TMarke hier = akt_->marke();
  const bool weiterUnten = durchsuchen(akt_, datei_);
  akt_->springen(hier);
  if (weiterUnten) {
    ort = subs_[name];
    return true;
  }
  // In a file of its own on the search path.
  if (name.size() < 3 || name[0] != '<') return false;
  // "<probe>" is looked for as probe.ngc, with the name already in lower case and free of blanks.
  const std::string datei = name.substr(1, name.size() - 2) + ".ngc";
  for (const std::string& ordner : suchpfad_) {
    const std::string pfad = (std::filesystem::path(ordner) / datei).string();
    // With ec a folder that cannot be examined counts as not having the file, instead of throwing
    // past the handlers in naechste.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(pfad, ec)) continue;
    auto& l = dateien_[pfad];
    if (l) return false;  // searched already and not in it
    l = std::make_unique<TGcodeLeser>(TGcodeLeser::datei(pfad));
    std::string warum;
    if (!l->anfangen(warum)) fehler(1, "cannot open the subroutine file " + pfad + ": " + warum);
    if (!durchsuchen(l.get(), pfad)) fehler(1, pfad + " does not define " + oName(name) + " sub");
    ort = subs_[name];
    return true;
  }
  return false;
}

// Evaluates the arguments, finds the sub, saves the caller's place and moves akt_ to the body. The
// line has to be read to its end before subFinden, whose search may refill the buffer that z
// points into. Arguments not given are 0.
void TGcodeAblauf::aufrufen(const TGcodeOWort& ow, std::string_view z) {
  std::array<double, kGcodeArgumente> argumente{};
  std::size_t anzahl = 0;
  std::size_t i = ow.rest;
  for (;;) {
    gcode::leerUeberspringen(z, i);
    if (i >= z.size() || z[i] != '[') break;
    if (anzahl == kGcodeArgumente)
      fehler(static_cast<int>(i) + 1, "more than " + std::to_string(kGcodeArgumente) + " arguments in a call");
    argumente[anzahl++] = gcode::wertLesen(z, i, werte_);
  }
  zeilenEnde(z, i);
  TOrt ort;
  if (!subFinden(ow.name, ort)) {
    std::string text = oName(ow.name) + " is not defined: no sub of that name in the program";
    if (ow.name[0] == '<') {
      text += " nor a file " + ow.name.substr(1, ow.name.size() - 2) + ".ngc on the subroutine path";
      if (suchpfad_.empty()) text += " (the profile names none: subroutine_path)";
    }
    fehler(ow.spalte, text);
  }
  // With 64 calls open, the next one is refused before any state has changed.
  if (aufrufe_ >= gcode::kMaxAufrufTiefe)
    fehler(ow.spalte, "subroutine calls nested deeper than " + std::to_string(gcode::kMaxAufrufTiefe) +
                          ": a recursion that does not end?");
  // Must be built before aufrufZeile_, akt_ and datei_ change below: it keeps the caller's values
  // for zurueck.
  TBlock b{Art::Call, ow.name, akt_->marke(), 0, akt_->zeilenNummer(), ow.spalte, akt_, datei_, aufrufZeile_};
  // Set only when leaving from the main program's reader, so calls between subroutine files keep
  // the line that programmZeile reports.
  if (akt_ == &programm_) aufrufZeile_ = programm_.zeilenNummer();
  bloecke_.push_back(std::move(b));
  parameter_.aufrufen(argumente);
  parameter_.setzen("_value_returned", 0);
  ++aufrufe_;
  akt_ = ort.leser;
  datei_ = ort.datei;
  akt_->springen(ort.nachSub);
}

// Undoes aufrufen for the innermost call, found below whatever ifs and loops are open above it.
// Serves both endsub and return.
void TGcodeAblauf::zurueck(const TGcodeOWort& ow, std::string_view z) {
  std::size_t k = bloecke_.size();
  while (k > 0 && bloecke_[k - 1].art != Art::Call) --k;
  const std::string name = oName(ow.name);
  if (k == 0) fehler(ow.spalte, name + " " + artName(ow.art) + " outside a subroutine call");
  // A return may carry any label (often its if's); endsub closes its own sub.
  if (ow.art == Art::Endsub && bloecke_[k - 1].name != ow.name)
    fehler(ow.spalte, name + " " + artName(ow.art) + " inside " + oName(bloecke_[k - 1].name));
  // The value is read with the subroutine's own parameters.
  std::size_t i = ow.rest;
  gcode::leerUeberspringen(z, i);
  bool mitWert = false;
  double wert = 0;
  if (i < z.size() && z[i] == '[') {
    wert = gcode::wertLesen(z, i, werte_);
    mitWert = true;
  }
  zeilenEnde(z, i);
  const TBlock b = bloecke_[k - 1];
  // Drops the call together with the blocks opened since, so a return from inside a loop leaves
  // nothing behind.
  bloecke_.resize(k - 1);
  parameter_.zurueck();
  // Without a value #<_value> is 0, as in rs274.
  parameter_.setzen("_value_returned", mitWert ? 1 : 0);
  parameter_.setzen("_value", wert);
  --aufrufe_;
  // Reader, file and mark belong together: the mark is a position in the caller's reader and must
  // be applied after akt_ is switched back.
  akt_ = b.leser;
  datei_ = b.datei;
  aufrufZeile_ = b.aufrufZeile;
  akt_->springen(b.anfang);
  // Called last, when parameters, stack and position are the caller's again, so the callback sees
  // the state after the return.
  if (beimZurueck) beimZurueck(parameter_.tiefe());
}
