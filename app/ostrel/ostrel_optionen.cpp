#include "ostrel_optionen.h"

std::optional<std::string> ostrelOptionenLesen(const std::vector<std::string_view>& args, TOstrelOptionen& o) {
  for (std::string_view arg : args) {
    if (arg == "--help") {
      o.hilfe = true;
      continue;
    }
    if (arg == "--version") {
      o.version = true;
      continue;
    }
    if (arg == "--verbose" || arg == "-v") {
      o.ausfuehrlich = true;
      continue;
    }
    if (arg.starts_with("--sim-view=")) {
      const std::string_view wert = arg.substr(11);
      if (wert != "yes" && wert != "no") return "--sim-view is yes or no, not '" + std::string(wert) + "'";
      o.simAnsicht = wert == "yes";
      continue;
    }
    std::string fehler;
    if (startOptionLesen(arg, o.start, fehler) == TOptionErgebnis::Fehler) return fehler;
  }
  return std::nullopt;
}

std::string ostrelHilfe() {
  return std::string("usage: ostrel [OPTIONS] [/TIME]\n\n"
                     "Opens the Ostrel operator window.\n\nOptions:\n") +
         startOptionenHilfe() +
         "  --sim-view=yes|no               with --driver=sim, open the simulator view beside\n"
         "                                  the window (default yes)\n"
         "  -v, --verbose                   say which driver runs and how the motion worker is\n"
         "                                  scheduled, on standard error\n"
         "  --help                          this text\n"
         "  --version                       the program's version\n"
         "  /TIME                           first stamp the project files in the program's folder\n\n"
         "Other arguments are ignored. Exit status: 0 closed, 1 port driver or counter missing,\n"
         "2 bad usage (no window was opened).\n";
}
