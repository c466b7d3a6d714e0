/*
 * Reads the window program's arguments into a TOstrelOptionen and supplies its usage text. One
 * table ties each option to the field it sets, shared start options first, and every argument is
 * tried against it until one is malformed. The usage text is separate from that table, so an
 * option added here must be entered in both.
 */
#include "ostrel_optionen.h"

#include "zitat.h"

std::optional<std::string> ostrelOptionenLesen(const std::vector<std::string_view>& args, TOstrelOptionen& o) {
  std::vector<TOption> optionen = startOptionen(o.start);
  optionen.push_back(schalterOption("--help", o.hilfe));
  optionen.push_back(schalterOption("--version", o.version));
  optionen.push_back(schalterOption("--verbose", o.ausfuehrlich, "-v"));
  optionen.push_back(wortOption("--sim-view", "yes", "no", "yes", o.simAnsicht));
  for (std::string_view arg : args) {
    // Anything else is Qt's or ignored.
    std::string fehler;
    // Only a malformed option stops the loop. An unknown argument such as "/TIME" passes through
    // without effect, and the fields set by earlier arguments keep their values when an error
    // returns.
    if (optionLesen(optionen, arg, fehler) == TOptionErgebnis::Fehler) return fehler;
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
         "2 bad usage (no window was opened), 5 the trace could not be written, 128 + N ended\n"
         "by signal N.\n";
}
