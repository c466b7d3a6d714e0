#pragma once
// The one command-line reader of the programs (ostrel, ostrelctl, ostrelsim).
// Its contract, which a general parser does not keep:
//   - an option with a value is written "--name=value", never "--name value";
//   - a switch is a bare "--name" (or its short form, "-v");
//   - options may stand anywhere among the operands;
//   - a token that reads as a decimal integer, negative too, is an operand.
// A program declares its options as a table of TOption and reads each
// argument with optionLesen; what it does with arguments no option claims is
// its own choice (an operand, a command's option, Qt's, or an error).

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Reads the value of "--name=value"; returns why it is wrong (one line), or
// nothing when it was taken.
using TWertLesen = std::function<std::optional<std::string>(std::string_view wert)>;

struct TOption {
  std::string_view name;       // "--driver"
  TWertLesen wert;             // set: the option takes "=value"
  std::function<void()> an;    // set: a switch
  std::string_view kurz = {};  // a switch's short form, "-v"
};

enum class TOptionErgebnis { Fremd, Gelesen, Fehler };

// Whether arg is one of the options and, if so, reads it. Fremd: none of
// these; Fehler: one of these, malformed (fehler says why).
TOptionErgebnis optionLesen(const std::vector<TOption>& optionen, std::string_view arg, std::string& fehler);

// A decimal integer (negative ones too), "-" (standard input) or anything
// not starting with '-'.
bool istOperand(std::string_view arg);

// An option that is one of two words: "NAME is A or B, not 'x'" otherwise.
// ziel becomes true for wahr, false for the other word.
TOption wortOption(std::string_view name, std::string_view a, std::string_view b, std::string_view wahr,
                   bool& ziel);

// An option with a value.
TOption wertOption(std::string_view name, TWertLesen lesen);

// A switch.
TOption schalterOption(std::string_view name, bool& ziel, std::string_view kurz = {});
