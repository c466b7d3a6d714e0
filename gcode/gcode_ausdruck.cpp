/*
 * Evaluates a value while reading it: no tree is built, each reading step returns its result and
 * moves the caller's index past what it took. The two entry points at the end set a Leser on that
 * index. wert() reads one operand; a bracket leads through ausdruck() to binaer(), which calls
 * wert() again for its operands, so nesting in the text is recursion here. Parameter values come
 * from the caller's TGcodeWerte. Errors leave as a thrown TGcodeAusdruckFehler, and the index then
 * stays wherever reading had got to.
 */
#include "gcode_ausdruck.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "gcode_hoechstwerte.h"

namespace {

// Radians per degree: multiplied into the arguments of SIN, COS and TAN, divided out of the
// results of ASIN, ACOS and ATAN.
constexpr double kGrad = 3.14159265358979323846 / 180.0;
// EQ and NE compare with this tolerance, as RS274/NGC's interpreters do.
constexpr double kGleich = 0.0001;

bool istLeer(char c) { return c == ' ' || c == '\t'; }
bool istZiffer(char c) { return c >= '0' && c <= '9'; }
char klein(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Takes a 0-based index and reports a 1-based column. It does not return, so the code after a
// failed check may rely on the condition.
[[noreturn]] void fehler(std::size_t pos, std::string text) {
  throw TGcodeAusdruckFehler{static_cast<int>(pos) + 1, std::move(text)};
}

// The word at zeile[i] spelt with letters only, spaces ignored, lower case
// (at most `max` letters).
std::string buchstaben(std::string_view zeile, std::size_t i, std::size_t max, std::size_t& ende) {
  // Blanks between letters count as consumed: "S Q R T[4]" gives "sqrt" with ende on the '['. When
  // max cuts the word, ende is directly behind the last letter taken.
  std::string s;
  while (i < zeile.size() && s.size() < max) {
    const char c = klein(zeile[i]);
    if (istLeer(zeile[i])) {
      ++i;
      continue;
    }
    if (c < 'a' || c > 'z') break;
    s += c;
    ++i;
  }
  ende = i;
  return s;
}

enum class Op { Keiner, Hoch, Mal, Durch, Mod, Plus, Minus, Eq, Ne, Gt, Ge, Lt, Le, Und, Oder, Xoder };

// A higher rank binds tighter. The lowest real operator has 2, so binaer(1) accepts them all.
int rang(Op o) {
  switch (o) {
    case Op::Hoch: return 6;
    case Op::Mal: case Op::Durch: case Op::Mod: return 5;
    case Op::Plus: case Op::Minus: return 4;
    case Op::Eq: case Op::Ne: case Op::Gt: case Op::Ge: case Op::Lt: case Op::Le: return 3;
    case Op::Und: case Op::Oder: case Op::Xoder: return 2;
    case Op::Keiner: break;
  }
  return 0;
}

// i_ refers to the caller's index, so progress is visible outside at once. A throw leaves tiefe_
// raised, which does no harm because each entry point builds a new Leser.
class Leser {
 public:
  Leser(std::string_view z, std::size_t& i, TGcodeWerte& w) : z_(z), i_(i), w_(w) {}

  double wert() {
    leer();
    // Nested brackets, function arguments, chains like ##1 and repeated signs all come back
    // through here, so this limit bounds the recursion and the stack it uses.
    if (++tiefe_ > gcode::kMaxAusdruckTiefe)
      fehler(i_, "expression nested deeper than " + std::to_string(gcode::kMaxAusdruckTiefe) + " levels");
    const double v = wertInnen();
    --tiefe_;
    return v;
  }

  TGcodeParameterName parameter() {
    // At the '#'.
    const std::size_t anfang = i_;
    ++i_;
    leer();
    TGcodeParameterName p;
    if (i_ < z_.size() && z_[i_] == '<') {
      ++i_;
      while (i_ < z_.size() && z_[i_] != '>') {
        // Blanks are dropped and letters lowered, so #<My Name> and #<myname> are the same
        // parameter.
        if (!istLeer(z_[i_])) p.name += klein(z_[i_]);
        ++i_;
      }
      if (i_ == z_.size()) fehler(anfang, "parameter name not closed: '>' missing");
      ++i_;
      if (p.name.empty()) fehler(anfang, "empty parameter name");
      return p;
    }
    if (i_ == z_.size()) fehler(anfang, "parameter number expected after '#'");
    // Takes one value, not a sum: inside brackets #1+2 is parameter 1 plus 2, while #[1+2] is
    // parameter 3 and ##1 is the parameter whose number #1 holds.
    const double n = wert();
    const double r = std::round(n);
    // Allows for rounding in a computed number: 2.99999 is taken as 3, 2.5 is refused.
    if (std::fabs(n - r) > 0.0001) fehler(anfang, "parameter number is not a whole number");
    // Must come before the cast, as converting a double beyond the range of long is undefined. The
    // lower bound keeps 0 free as the mark of a named parameter.
    if (r < 1 || r > static_cast<double>(gcode::kMaxParameterNummer))
      fehler(anfang, "parameter number out of range (1 to " + std::to_string(gcode::kMaxParameterNummer) + ")");
    p.nummer = static_cast<long>(r);
    return p;
  }

  // At the '['.
  double ausdruck() {
    const std::size_t anfang = i_;
    ++i_;
    double v = binaer(1);
    leer();
    if (i_ >= z_.size() || z_[i_] != ']') {
      // At the line's end the column is that of the opening '[', otherwise that of the character
      // that does not fit.
      if (i_ >= z_.size()) fehler(anfang, "expression not closed: ']' missing");
      fehler(i_, "operator or ']' expected");
    }
    ++i_;
    return v;
  }

 private:
  void leer() { gcode::leerUeberspringen(z_, i_); }

  double wertInnen() {
    if (i_ >= z_.size()) fehler(i_, "value expected");
    const char c = z_[i_];
    if (c == '[') return ausdruck();
    if (c == '#') {
      const std::size_t anfang = i_;
      const TGcodeParameterName p = parameter();
      return p.nummer ? w_.nummer(p.nummer, static_cast<int>(anfang) + 1)
                      : w_.name(p.name, static_cast<int>(anfang) + 1);
    }
    if (c == '+' || c == '-') {
      // A sign belongs to its operand and binds tighter than any operator: [-3**2] is 9, and with
      // #1 = 3 so is [-#1**2].
      std::size_t k = i_ + 1;
      gcode::leerUeberspringen(z_, k);
      if (k < z_.size() && (istZiffer(z_[k]) || z_[k] == '.')) return zahl();
      ++i_;
      const double v = wert();
      return c == '-' ? -v : v;
    }
    if (istZiffer(c) || c == '.') return zahl();
    if (klein(c) >= 'a' && klein(c) <= 'z') return funktion();
    fehler(i_, "value expected");
  }

  double zahl() {
    const std::size_t anfang = i_;
    // Digits are gathered without their blanks, since from_chars needs them contiguous: "1 0.5"
    // reads as 10.5. The sign is kept apart because from_chars takes no '+'.
    char t[64];
    std::size_t n = 0;
    bool negativ = false, ziffer = false, punkt = false;
    if (z_[i_] == '+' || z_[i_] == '-') {
      negativ = z_[i_] == '-';
      ++i_;
    }
    for (; i_ < z_.size(); ++i_) {
      const char d = z_[i_];
      if (istLeer(d)) continue;
      if (d == '.') {
        if (punkt) fehler(i_, "second decimal point in a number");
        punkt = true;
      } else if (istZiffer(d)) {
        ziffer = true;
      } else {
        break;
      }
      if (n == sizeof t) fehler(anfang, "number too long");
      t[n++] = d;
    }
    // Catches a lone "." or a sign with only a point behind it.
    if (!ziffer) fehler(anfang, "number expected");
    double v = 0;
    const auto r = std::from_chars(t, t + n, v, std::chars_format::fixed);
    if (r.ec != std::errc() || r.ptr != t + n || !std::isfinite(v)) fehler(anfang, "number out of range");
    return negativ ? -v : v;
  }

  // The error column is that of the function's name, which the caller passes in.
  double klammer(std::size_t name, const std::string& f) {
    leer();
    if (i_ >= z_.size() || z_[i_] != '[') fehler(name, f + " needs its argument in [ ]");
    return ausdruck();
  }

  double funktion() {
    const std::size_t anfang = i_;
    std::size_t ende = 0;
    // The longest known name has six letters, so a word cut at eight still fails the lookup.
    const std::string f = buchstaben(z_, i_, 8, ende);
    i_ = ende;
    auto bereich = [&](bool ok, const char* text) {
      if (!ok) fehler(anfang, text);
    };
    // Handled apart because its argument is a name to look up; klammer() would ask for the value
    // of a parameter that may not be set.
    if (f == "exists") {
      leer();
      if (i_ >= z_.size() || z_[i_] != '[') fehler(anfang, "EXISTS needs a named parameter in [ ]");
      ++i_;
      leer();
      if (i_ >= z_.size() || z_[i_] != '#') fehler(i_, "EXISTS needs a named parameter: #<name>");
      const std::size_t p = i_;
      const TGcodeParameterName n = parameter();
      if (n.nummer) fehler(p, "EXISTS needs a named parameter: #<name>");
      leer();
      if (i_ >= z_.size() || z_[i_] != ']') fehler(i_, "']' expected");
      ++i_;
      return w_.gibt(n.name) ? 1.0 : 0.0;
    }
    // The '/' belongs to the function, so ATAN[1]/[1]/2 is 45 divided by 2. atan2 keeps the
    // quadrant: ATAN[1]/[-1] is 135, not -45.
    if (f == "atan") {
      const double a = klammer(anfang, "ATAN");
      leer();
      if (i_ >= z_.size() || z_[i_] != '/') fehler(anfang, "ATAN needs two arguments: ATAN[y]/[x]");
      ++i_;
      const double b = klammer(anfang, "ATAN");
      return std::atan2(a, b) / kGrad;
    }
    static const char* const kNamen[] = {"abs", "acos", "asin", "cos", "exp", "fix", "fup", "round", "ln", "sin",
                                         "sqrt", "tan"};
    bool bekannt = false;
    for (const char* n : kNamen) bekannt = bekannt || f == n;
    if (!bekannt) fehler(anfang, f.empty() ? "value expected" : "unknown function or word '" + f + "' in a value");
    std::string gross = f;
    for (char& c : gross) c = static_cast<char>(c - 'a' + 'A');
    const double x = klammer(anfang, gross);
    double v = 0;
    // In the branches with a limited domain, bereich throws before the right side of the comma
    // computes, so the message names the cause. FIX and FUP round down and up, not towards zero:
    // FIX[-2.8] is -3, FUP[-2.8] is -2. ROUND takes halves away from zero.
    if (f == "abs") v = std::fabs(x);
    else if (f == "acos") bereich(x >= -1 && x <= 1, "ACOS of a value outside -1 to 1"), v = std::acos(x) / kGrad;
    else if (f == "asin") bereich(x >= -1 && x <= 1, "ASIN of a value outside -1 to 1"), v = std::asin(x) / kGrad;
    else if (f == "cos") v = std::cos(x * kGrad);
    else if (f == "exp") v = std::exp(x);
    else if (f == "fix") v = std::floor(x);
    else if (f == "fup") v = std::ceil(x);
    else if (f == "round") v = std::round(x);
    else if (f == "ln") bereich(x > 0, "LN of zero or a negative value"), v = std::log(x);
    else if (f == "sin") v = std::sin(x * kGrad);
    else if (f == "sqrt") bereich(x >= 0, "SQRT of a negative value"), v = std::sqrt(x);
    else v = std::tan(x * kGrad);
    // Catches overflow, such as EXP[1000].
    if (!std::isfinite(v)) fehler(anfang, gross + " gives a value out of range");
    return v;
  }

  // Only looks ahead: i_ moves past blanks, not past the operator, whose end goes to ende.
  // binaer() relies on this to leave an operator of lower rank to its caller.
  Op op(std::size_t& ende) {
    leer();
    ende = i_;
    if (i_ >= z_.size()) return Op::Keiner;
    const char c = z_[i_];
    ende = i_ + 1;
    if (c == '*') {
      std::size_t k = i_ + 1;
      gcode::leerUeberspringen(z_, k);
      if (k < z_.size() && z_[k] == '*') {
        ende = k + 1;
        return Op::Hoch;
      }
      return Op::Mal;
    }
    if (c == '/') return Op::Durch;
    if (c == '+') return Op::Plus;
    if (c == '-') return Op::Minus;
    const std::string w = buchstaben(z_, i_, 3, ende);
    // Three letters may reach into the next operand: "EQ ABS[#1]" gives "eqa". So the two-letter
    // operators are compared by their first two letters only.
    if (w.size() >= 2) {
      const std::string zwei = w.substr(0, 2);
      static const struct { const char* n; Op o; } kZwei[] = {{"eq", Op::Eq}, {"ne", Op::Ne}, {"gt", Op::Gt},
                                                             {"ge", Op::Ge}, {"lt", Op::Lt}, {"le", Op::Le},
                                                             {"or", Op::Oder}};
      if (w == "mod" || w == "and" || w == "xor") {
        return w == "mod" ? Op::Mod : w == "and" ? Op::Und : Op::Xoder;
      }
      for (const auto& e : kZwei)
        if (zwei == e.n) {
          // Two letters only: the end is after the second one.
          std::size_t k = i_;
          // Counts letters rather than characters, because blanks may stand between them, as in "E
          // Q".
          int gesehen = 0;
          while (gesehen < 2) {
            if (!istLeer(z_[k])) ++gesehen;
            ++k;
          }
          ende = k;
          return e.o;
        }
    }
    return Op::Keiner;
  }

  // Precedence climbing; every operator binds to the left.
  double binaer(int minRang) {
    double links = wert();
    for (;;) {
      std::size_t ende = 0;
      // Blanks are skipped first so that opPos, the column for arithmetic errors, is the operator
      // itself.
      const std::size_t opPos = (leer(), i_);
      const Op o = op(ende);
      if (o == Op::Keiner) {
        // The end of the line is no error here; ausdruck() reports the missing ']' with the column
        // of its '['.
        if (i_ < z_.size() && z_[i_] != ']') fehler(i_, "operator or ']' expected");
        return links;
      }
      // i_ still stands before the operator, so the calling level reads it again and applies it.
      if (rang(o) < minRang) return links;
      i_ = ende;
      // One rank more makes the right side stop at an equal operator: [10-4-3] reads 4, stops at
      // the second minus, gives 6 and then 3. Likewise [2**3**2] is 64.
      const double rechts = binaer(rang(o) + 1);
      links = rechnen(o, links, rechts, opPos);
    }
  }

  static double rechnen(Op o, double a, double b, std::size_t pos) {
    double v = 0;
    switch (o) {
      case Op::Hoch:
        // std::pow would give NaN here; whole exponents are fine, so [-2**3] is -8.
        if (a < 0 && std::floor(b) != b) fehler(pos, "negative value to a power that is not whole");
        if (a == 0 && b < 0) fehler(pos, "zero to a negative power");
        v = std::pow(a, b);
        break;
      case Op::Mal: v = a * b; break;
      case Op::Durch:
        if (b == 0) fehler(pos, "division by zero");
        v = a / b;
        break;
      case Op::Mod:
        if (b == 0) fehler(pos, "MOD by zero");
        // The result is never negative, as in RS274/NGC's interpreters.
        v = std::fmod(a, b);
        // fmod takes the sign of a: [-7 MOD 3] gives -1 and becomes 2. fabs makes this hold for a
        // negative divisor too.
        if (v < 0) v += std::fabs(b);
        break;
      case Op::Plus: v = a + b; break;
      case Op::Minus: v = a - b; break;
      // Comparisons give 1 or 0. Only EQ and NE have the tolerance, so 1.00005 is both EQ and GT
      // to 1.
      case Op::Eq: v = std::fabs(a - b) < kGleich; break;
      case Op::Ne: v = !(std::fabs(a - b) < kGleich); break;
      case Op::Gt: v = a > b; break;
      case Op::Ge: v = a >= b; break;
      case Op::Lt: v = a < b; break;
      case Op::Le: v = a <= b; break;
      // Any value but 0 is true. Both sides are already evaluated, so an error on the right is
      // raised even when the left decides.
      case Op::Und: v = a != 0 && b != 0; break;
      case Op::Oder: v = a != 0 || b != 0; break;
      case Op::Xoder: v = (a != 0) != (b != 0); break;
      case Op::Keiner: break;
    }
    if (!std::isfinite(v)) fehler(pos, "the result is out of range");
    return v;
  }

  std::string_view z_;
  std::size_t& i_;
  TGcodeWerte& w_;
  int tiefe_ = 0;
};

}  // namespace

namespace gcode {

void leerUeberspringen(std::string_view zeile, std::size_t& i) {
  while (i < zeile.size() && istLeer(zeile[i])) ++i;
}

// Reads one value and no operator after it: "1+2" gives 1 and leaves i at the '+'.
double wertLesen(std::string_view zeile, std::size_t& i, TGcodeWerte& w) { return Leser(zeile, i, w).wert(); }

// The character at i is skipped without a look, so the caller must have seen the '#'.
TGcodeParameterName parameterLesen(std::string_view zeile, std::size_t& i, TGcodeWerte& w) {
  return Leser(zeile, i, w).parameter();
}

std::string parameterText(const TGcodeParameterName& p) {
  // Appended piece by piece: GCC 12 at -O3 warns falsely on "x" + string.
  std::string s(1, '#');
  if (p.nummer) return s.append(std::to_string(p.nummer));
  return s.append(1, '<').append(p.name).append(1, '>');
}

}  // namespace gcode
