/*
 * Splits one line, left to right in a single pass, into words, parameter assignments and messages.
 * gcodeZerlegen refills the caller's block; given parameter values (aussen) it has # and [ ]
 * evaluated by the reader in gcode_ausdruck, without them it refuses both. Assignments are
 * collected, not carried out, so the whole line sees the values from before it, with TZeilenWerte
 * covering names the line itself introduces. The first error ends the pass with false and a
 * 1-based column, and the block then keeps what was read up to there.
 */
#include "gcode_block.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "gcode_hoechstwerte.h"

namespace {

bool istZiffer(char c) { return c >= '0' && c <= '9'; }

bool istLeer(char c) { return c == ' ' || c == '\t'; }

char gross(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string zeichenText(char c) {
  // The cast matters where char is signed: a byte above 0x7F would otherwise be widened to a
  // negative int and print as eight hex digits.
  const auto u = static_cast<unsigned char>(c);
  if (u >= 0x21 && u < 0x7f) return std::string("'") + c + "'";
  char b[8];
  std::snprintf(b, sizeof b, "0x%02X", u);
  return std::string("byte ") + b;
}

}  // namespace

std::string gcodeWortText(const TGcodeWort& w) {
  char b[48];
  if (w.buchstabe == 'G' || w.buchstabe == 'M') {
    // code counts tenths: 10 prints as G1, 382 as G38.2.
    if (w.code % 10 == 0)
      std::snprintf(b, sizeof b, "%c%d", w.buchstabe, w.code / 10);
    else
      std::snprintf(b, sizeof b, "%c%d.%d", w.buchstabe, w.code / 10, w.code % 10);
  } else {
    std::snprintf(b, sizeof b, "%c%.10g", w.buchstabe, w.wert);
  }
  return b;
}

namespace {

// "#12" and "#<name>" in a message replaced by their values, as "%f" writes
// them; a name that is not set becomes "######", as rs274 writes it.
std::string einsetzen(std::string_view text, TGcodeWerte& werte) {
  std::string aus;
  for (std::size_t i = 0; i < text.size();) {
    // A '#' that begins no parameter is copied as it stands.
    if (text[i] != '#' || i + 1 >= text.size() || !(text[i + 1] == '<' || istZiffer(text[i + 1]))) {
      aus += text[i++];
      continue;
    }
    std::size_t k = i + 1;
    TGcodeParameterName p;
    if (text[k] == '<') {
      const std::size_t zu = text.find('>', k);
      // Without a closing '>' the rest of the text is taken over unchanged.
      if (zu == std::string_view::npos) {
        aus += text.substr(i);
        break;
      }
      // The same spelling rule as in Leser::parameter(), so a message finds the name under which a
      // line set it.
      for (char c : text.substr(k + 1, zu - k - 1))
        if (!istLeer(c)) p.name += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
      k = zu + 1;
    } else {
      // Reading stops once n reaches 100000, so a long run of digits cannot overflow; digits left
      // over are copied as text.
      long n = 0;
      while (k < text.size() && istZiffer(text[k]) && n < 100000) n = n * 10 + (text[k++] - '0');
      p.nummer = n;
    }
    try {
      // Thrown into the handler below, so that it ends like a failed lookup: a number too high
      // stays as written, #0 and #<> become "######". A message cannot make the line fail.
      if (p.nummer > gcode::kMaxParameterNummer || (p.nummer == 0 && p.name.empty())) throw TGcodeAusdruckFehler{};
      const double v = p.nummer ? werte.nummer(p.nummer, 1) : werte.name(p.name, 1);
      char b[64];
      std::snprintf(b, sizeof b, "%f", v);
      aus += b;
    } catch (const TGcodeAusdruckFehler&) {
      if (p.nummer) {
        aus += text.substr(i, k - i);
      } else {
        aus += "######";
      }
    }
    i = k;
  }
  return aus;
}

// A comment that is a message: its kind, with the text after the comma.
bool nachricht(std::string_view inhalt, TGcodeNachricht::Art& art, std::string_view& text) {
  std::size_t i = 0;
  while (i < inhalt.size() && istLeer(inhalt[i])) ++i;
  static const struct {
    const char* name;
    TGcodeNachricht::Art art;
  } kArten[] = {{"msg,", TGcodeNachricht::Art::Msg},
                {"debug,", TGcodeNachricht::Art::Debug},
                {"print,", TGcodeNachricht::Art::Print},
                {"abort,", TGcodeNachricht::Art::Abort}};
  for (const auto& a : kArten) {
    // The comma is part of the compared name, so "(msg done)" is an ordinary comment. Case is
    // ignored, but blanks are skipped only before the name.
    const std::size_t n = std::strlen(a.name);
    if (inhalt.size() - i < n) continue;
    bool gleich = true;
    for (std::size_t k = 0; k < n && gleich; ++k) gleich = gross(inhalt[i + k]) == gross(a.name[k]);
    if (!gleich) continue;
    art = a.art;
    text = inhalt.substr(i + n);
    return true;
  }
  return false;
}

}  // namespace

namespace {

// A name the line sets reads as 0 until the line's end when it had no value
// before, as in rs274: "#<d> = 2 #<d> = [#<d> + 1]" leaves 1.
class TZeilenWerte : public TGcodeWerte {
 public:
  // z is held by reference and grows while the line is read, so an assignment counts from the
  // moment it is appended. w may be null as long as no method is called.
  TZeilenWerte(TGcodeWerte* w, const std::vector<TGcodeZuweisung>& z) : w_(w), z_(z) {}
  double nummer(long nr, int spalte) override { return w_->nummer(nr, spalte); }
  double name(const std::string& n, int spalte) override {
    // A value from before the line wins; 0 stands in only for a name that had none.
    if (!w_->gibt(n) && gesetzt(n)) return 0;
    return w_->name(n, spalte);
  }
  // A name counts as existing even inside its own first assignment: #<a> = EXISTS[#<a>] gives 1.
  bool gibt(const std::string& n) override { return w_->gibt(n) || gesetzt(n); }

 private:
  bool gesetzt(const std::string& n) const {
    // Numbered parameters are left out, as nummer() passes them straight on.
    for (const TGcodeZuweisung& x : z_)
      if (!x.ziel.nummer && x.ziel.name == n) return true;
    return false;
  }
  TGcodeWerte* w_;
  const std::vector<TGcodeZuweisung>& z_;
};

}  // namespace

bool gcodeZerlegen(std::string_view zeile, TGcodeBlock& block, TGcodeLexFehler& fehler, TGcodeWerte* aussen) {
  TZeilenWerte zeilenWerte(aussen, block.zuweisungen);
  // Null means that parameters are off. The tests of werte below also keep zeilenWerte from being
  // used without an aussen behind it.
  TGcodeWerte* werte = aussen ? &zeilenWerte : nullptr;
  block.woerter.clear();
  block.zuweisungen.clear();
  block.nachrichten.clear();
  // Stays so for a blank line, a plain comment, a deleted block and a failed line.
  block.art = TGcodeBlock::Art::Leer;
  const std::size_t n = zeile.size();
  std::size_t i = 0;
  while (i < n && istLeer(zeile[i])) ++i;
  block.ersteSpalte = static_cast<int>(i) + 1;
  // The rest of the line is not looked at, so errors in it go unreported.
  if (i < n && zeile[i] == '/') return true;  // block delete
  if (i < n && zeile[i] == '%') {
    std::size_t k = i + 1;
    while (k < n && istLeer(zeile[k])) ++k;
    if (k == n) {
      block.art = TGcodeBlock::Art::Prozent;
      return true;
    }
    fehler = {static_cast<int>(k) + 1, "nothing may follow '%' on its line"};
    return false;
  }
  auto fail = [&](std::size_t pos, std::string text) {
    fehler = {static_cast<int>(pos) + 1, std::move(text)};
    return false;
  };
  while (i < n) {
    const char c = zeile[i];
    if (istLeer(c)) {
      ++i;
      continue;
    }
    // The rest is a comment and is not searched for messages.
    if (c == ';') break;
    if (c == '(') {
      std::size_t k = i + 1;
      while (k < n && zeile[k] != ')') {
        if (zeile[k] == '(') return fail(k, "comment inside a comment");
        ++k;
      }
      if (k == n) return fail(i, "comment not closed: ')' missing");
      TGcodeNachricht::Art art{};
      std::string_view text;
      if (nachricht(zeile.substr(i + 1, k - i - 1), art, text)) {
        // A Msg text is kept literally. In the others, values are those from before the line: with
        // #1 = 3, "#1=5 (debug,#1)" shows 3.000000.
        std::string t = (werte && art != TGcodeNachricht::Art::Msg) ? einsetzen(text, *werte) : std::string(text);
        block.nachrichten.push_back({art, std::move(t), static_cast<int>(i) + 1});
      }
      i = k + 1;
      continue;
    }
    if (c == '#' && werte) {
      try {
        const std::size_t anfang = i;
        TGcodeZuweisung z;
        z.spalte = static_cast<int>(anfang) + 1;
        z.ziel = gcode::parameterLesen(zeile, i, *werte);
        gcode::leerUeberspringen(zeile, i);
        if (i >= n || zeile[i] != '=') return fail(anfang, "'=' expected: a parameter on its own sets it");
        ++i;
        // The name counts as set while its own value is read.
        block.zuweisungen.push_back(std::move(z));
        // Reading a value appends nothing to the list, so back() below is still this assignment.
        // Only one value is taken: "#1=2+3" fails at the '+', "#1=[2+3]" sets 5.
        const double wert = gcode::wertLesen(zeile, i, *werte);
        block.zuweisungen.back().wert = wert;
      } catch (const TGcodeAusdruckFehler& a) {
        // The column is 1-based already, so it must not go through fail(), which adds one.
        fehler = {a.spalte, a.text};
        return false;
      }
      continue;
    }
    if (c == '#') return fail(i, "parameters (#) are not supported");
    if (c == '[' || c == ']') return fail(i, werte ? "expression ([ ]) outside a word" : "expressions ([ ]) are not supported");
    const char b = gross(c);
    // @ and ^: polar coordinates, radius and angle.
    if ((b < 'A' || b > 'Z') && b != '@' && b != '^') return fail(i, "unexpected " + zeichenText(c));
    if (b == 'O') return fail(i, "an O-word must begin its line (after an N word at most)");
    const std::size_t wortAnfang = i;
    ++i;
    // The number: sign, digits and one point, spaces anywhere between.
    char zahl[64];
    std::size_t z = 0;
    while (i < n && istLeer(zeile[i])) ++i;
    if (werte && i < n) {
      // A parameter or an expression as the value: the slower way.
      std::size_t k = i;
      // k only looks past the sign; i stays on it, so wertLesen applies the sign itself. A
      // function needs brackets here: X[SIN[30]] is read, XSIN[30] is refused.
      if (zeile[k] == '+' || zeile[k] == '-') ++k;
      while (k < n && istLeer(zeile[k])) ++k;
      if (k < n && (zeile[k] == '#' || zeile[k] == '[')) {
        double wert = 0;
        try {
          wert = gcode::wertLesen(zeile, i, *werte);
        } catch (const TGcodeAusdruckFehler& a) {
          fehler = {a.spalte, a.text};
          return false;
        }
        TGcodeWort w{b, wert, static_cast<int>(wortAnfang) + 1, 0};
        if (b == 'G' || b == 'M') {
          const double zehntel = wert * 10;
          const double gerundet = std::round(zehntel);
          // The tolerance absorbs binary rounding in wert * 10, while G[38.25] gives 382.5 and is
          // refused. The upper bound keeps the cast to int in range.
          if (wert < 0 || gerundet > 100000 || std::fabs(zehntel - gerundet) > 1e-6)
            return fail(wortAnfang, std::string(1, b) + std::to_string(wert) + " is not supported");
          w.code = static_cast<int>(gerundet);
        }
        block.woerter.push_back(w);
        continue;
      }
    }
    bool negativ = false;
    if (i < n && (zeile[i] == '+' || zeile[i] == '-')) {
      negativ = zeile[i] == '-';
      ++i;
    }
    bool ziffer = false, punkt = false;
    for (; i < n; ++i) {
      const char d = zeile[i];
      if (istZiffer(d)) {
        ziffer = true;
      } else if (d == '.') {
        if (punkt) return fail(i, "second decimal point in a number");
        punkt = true;
      } else if (istLeer(d)) {
        continue;
      } else {
        break;
      }
      // The sign is not stored, so the limit counts digits and the point.
      if (z == sizeof zahl) return fail(wortAnfang, "number too long");
      zahl[z++] = d;
    }
    if (!ziffer) {
      if (i < n && zeile[i] == '#') return fail(i, "parameters (#) are not supported");
      if (i < n && zeile[i] == '[') return fail(i, "expressions ([ ]) are not supported");
      return fail(wortAnfang, std::string("number expected after ") + b);
    }
    double wert = 0;
    // Exponents do not exist here: a letter ends the number, so "X1E3" is the two words X1 and E3.
    const auto r = std::from_chars(zahl, zahl + z, wert, std::chars_format::fixed);
    if (r.ec != std::errc() || r.ptr != zahl + z || !std::isfinite(wert))
      return fail(wortAnfang, std::string("number out of range after ") + b);
    if (negativ) wert = -wert;
    TGcodeWort w{b, wert, static_cast<int>(wortAnfang) + 1, 0};
    if (b == 'G' || b == 'M') {
      // The same rule as for a computed value: G38.2 becomes 382, G1 and G01 both 10, and a second
      // decimal other than zero is refused.
      const double zehntel = wert * 10;
      const double gerundet = std::round(zehntel);
      if (wert < 0 || gerundet > 100000 || std::fabs(zehntel - gerundet) > 1e-6)
        return fail(wortAnfang, std::string(1, b) + (negativ ? "-" : "") + std::string(zahl, z) + " is not supported");
      w.code = static_cast<int>(gerundet);
    }
    block.woerter.push_back(w);
  }
  // A message alone makes the line count, so that it is not passed over as empty.
  if (!block.woerter.empty() || !block.zuweisungen.empty() || !block.nachrichten.empty())
    block.art = TGcodeBlock::Art::Woerter;
  return true;
}
