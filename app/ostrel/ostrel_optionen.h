#pragma once
// The command line of the window program, read in one place before any
// window exists:
//
//   ostrel [--driver=auto|sim|ppdev|direct] [--profile=FILE] [--sim-base=HEX]
//          [--sim-view=yes|no] [-v|--verbose] [--help] [--version] [/TIME]
//
// Any other argument is ignored, as the window always took any command line
// (Qt's own, such as -platform, reach Qt). "/TIME" in any letter case is not
// read here: the window scans the whole command line for it at start.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "start_optionen.h"

struct TOstrelOptionen {
  TStartOptionen start;
  bool hilfe = false;
  bool version = false;
  bool ausfuehrlich = false;  // the driver and the worker's scheduling on standard error
  bool simAnsicht = true;  // on the simulated card, start the simulator view beside the window
};

// args: the arguments after the program path. On a malformed option of ours
// returns the message (one line); o is then partly filled.
std::optional<std::string> ostrelOptionenLesen(const std::vector<std::string_view>& args, TOstrelOptionen& o);

// The text of --help.
std::string ostrelHilfe();
