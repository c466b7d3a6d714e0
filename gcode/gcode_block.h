#pragma once
// One line of a program taken apart into its words: the lexical rules.
// No meaning yet beyond what the characters say.

#include <string>
#include <string_view>
#include <vector>

#include "gcode_ausdruck.h"

struct TGcodeWort {
  char buchstabe;   // upper case
  double wert;
  int spalte;       // 1-based column of the letter
  int code;         // G and M: the number in tenths (G90.1 -> 901), otherwise 0
};

// "#1 = [expr]": set when the line has been read, in the order written.
struct TGcodeZuweisung {
  TGcodeParameterName ziel;
  double wert = 0;
  int spalte = 0;
};

// (MSG,...), (DEBUG,...), (PRINT,...), (ABORT,...): the text after the
// comma, parameters already put in for all but MSG.
struct TGcodeNachricht {
  enum class Art { Msg, Debug, Print, Abort };
  Art art = Art::Msg;
  std::string text;
  int spalte = 0;
};

struct TGcodeBlock {
  enum class Art { Leer, Prozent, Woerter };
  Art art = Art::Leer;
  std::vector<TGcodeWort> woerter;  // kept between lines: no allocation per line
  int ersteSpalte = 1;              // first character that is not a space
  std::vector<TGcodeZuweisung> zuweisungen;
  std::vector<TGcodeNachricht> nachrichten;
};

struct TGcodeLexFehler {
  int spalte = 0;
  std::string text;
};

// Reads `zeile` into `block`. Any letter but O makes a word: which words
// the language has is the interpreter's to say, after the block's codes. False with `fehler` filled on the first fault.
// Skipped: spaces, comments "( )" and ";", a line starting with "/".
// With `werte`, a value may be a parameter or an expression and the line may
// set parameters (read with the values before the line); without, '#' and
// '[' are refused.
bool gcodeZerlegen(std::string_view zeile, TGcodeBlock& block, TGcodeLexFehler& fehler,
                   TGcodeWerte* werte = nullptr);

// "G1", "M62", "X-0.5": a word as an error message names it.
std::string gcodeWortText(const TGcodeWort& w);
