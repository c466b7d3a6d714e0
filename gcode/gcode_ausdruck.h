#pragma once
// Values in a line: numbers, parameters (#1, #<name>, ##1), expressions in
// [ ] with the binary operators and unary functions of RS274/NGC, angles in
// degrees. What a parameter holds is the caller's to say (TGcodeWerte); this
// module knows only the syntax and the arithmetic, and refuses a value it
// cannot give (division by zero, a domain error, an unknown name) with the
// column where the faulty part starts.

#include <cstddef>
#include <string>
#include <string_view>

struct TGcodeAusdruckFehler {
  int spalte = 0;  // 1-based
  std::string text;
};

// A parameter as a line names it: a number, or a name (lower case, without
// spaces; a leading '_' makes it global).
struct TGcodeParameterName {
  long nummer = 0;  // 0: named
  std::string name;
};

// What the parameters hold. Errors are thrown as TGcodeAusdruckFehler.
class TGcodeWerte {
 public:
  virtual ~TGcodeWerte() = default;
  virtual double nummer(long nr, int spalte) = 0;
  virtual double name(const std::string& name, int spalte) = 0;
  virtual bool gibt(const std::string& name) = 0;  // EXISTS
};

namespace gcode {

// The real value at zeile[i]: a number (with sign), [expression], #parameter
// or a unary function. Moves i past it; throws TGcodeAusdruckFehler.
double wertLesen(std::string_view zeile, std::size_t& i, TGcodeWerte& w);

// The parameter after the '#' at zeile[i] (i moves past it): #nr, #[expr],
// ##nr, #<name>. Throws on a number that is not whole or out of range.
TGcodeParameterName parameterLesen(std::string_view zeile, std::size_t& i, TGcodeWerte& w);

// Skips spaces and tabs.
void leerUeberspringen(std::string_view zeile, std::size_t& i);

// "#<name>" or "#12", for messages.
std::string parameterText(const TGcodeParameterName& p);

}  // namespace gcode
