#pragma once
// One line of a program taken apart into its words: the lexical rules.
// No meaning yet beyond what the characters say.

#include <string>
#include <string_view>
#include <vector>

struct TGcodeWort {
  char buchstabe;   // upper case
  double wert;
  int spalte;       // 1-based column of the letter
  int code;         // G and M: the number in tenths (G90.1 -> 901), otherwise 0
};

struct TGcodeBlock {
  enum class Art { Leer, Prozent, Woerter };
  Art art = Art::Leer;
  std::vector<TGcodeWort> woerter;  // kept between lines: no allocation per line
  int ersteSpalte = 1;              // first character that is not a space
};

struct TGcodeLexFehler {
  int spalte = 0;
  std::string text;
};

// Reads `zeile` into `block`. Any letter but O makes a word: which words
// the language has is the interpreter's to say, after the block's codes. False with `fehler` filled on the first fault.
// Skipped: spaces, comments "( )" and ";", a line starting with "/".
bool gcodeZerlegen(std::string_view zeile, TGcodeBlock& block, TGcodeLexFehler& fehler);

// "G1", "M62", "X-0.5": a word as an error message names it.
std::string gcodeWortText(const TGcodeWort& w);
