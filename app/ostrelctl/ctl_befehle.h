#pragma once
// The commands of ostrelctl. Each is checked completely (operands, options,
// numbers) before the port driver starts, so bad usage touches no register.

#include <csignal>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "ctl_aufruf.h"

class TCtlFortschritt;

// What a command reports: text lines, or fields of the one JSON object.
struct TCtlAusgabe {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  std::vector<std::string> zeilen;
  std::string fehler;  // why the command failed (one line), when it says more than its status
  // fehler is printed as it stands, without the program's name: it begins
  // "FILE:LINE:COLUMN:" for editors to jump to.
  bool fehlerRoh = false;
  // What the operator must see while the command runs (a pause, a note);
  // null when nobody is told.
  std::ostream* meldungen = nullptr;
  // Where a motion command shows its progress; null when nothing is shown
  // (standard output is no terminal).
  TCtlFortschritt* fortschritt = nullptr;
};

// Exit status: 0 done, 1 driver or port unavailable, 2 bad usage (nothing
// was sent to the port), 3 wait-e1 timed out, 4 the reference input stopped
// a machine-mode move, 5 output lost
// (standard output or the trace could not be written; a run stops at the
// first lost output), 6 the E-stop input stopped the machine or its latch
// refuses the command (machine mode), 7 no job runs on the profile's port
// (hold, resume, stop, override, status find none to ask).
// A signal taken through the abort path ends it with 128 + the signal; a
// gcode job stopped through its control socket or its s key did not run to
// its end either and ends as Ctrl-C would have ended it (kCtlGestoppt).
inline constexpr int kCtlOk = 0;
inline constexpr int kCtlNichtVerfuegbar = 1;
inline constexpr int kCtlFalscherAufruf = 2;
inline constexpr int kCtlZeitAbgelaufen = 3;
inline constexpr int kCtlSchalter = 4;
inline constexpr int kCtlAusgabeVerloren = 5;
inline constexpr int kCtlNotHalt = 6;
inline constexpr int kCtlKeinAuftrag = 7;
inline constexpr int kCtlGestoppt = 128 + SIGINT;
// Not an exit status: a command's ohnePort part hands over to its run
// against the port.
inline constexpr int kCtlMitPort = -1;

// A checked command, ready to run against the selected port.
using TCtlLauf = std::function<int(TCtlAusgabe&)>;

struct TCtlBefehl {
  std::string_view name;
  std::string_view aufruf;  // "output PIN set|reset"
  std::string_view hilfe;   // one sentence
  // Returns the run, or an empty function with fehler set.
  TCtlLauf (*pruefen)(const TCtlAufruf& a, std::string& fehler);
  std::string_view beschreibung = {};  // more for "COMMAND --help": operands, options, output
  bool waehltAdresse = false;          // selects a port itself: no selection of --address before it
  // Runs on the command line before any driver starts, in place of the run
  // (which then only refuses a place in a run file). Returns the exit status,
  // or kCtlMitPort when the run goes on against the port.
  int (*ohnePort)(const TCtlAufruf& a, std::ostream& aus, std::ostream& err) = nullptr;
};

const std::vector<TCtlBefehl>& ctlBefehle();
const TCtlBefehl* ctlBefehl(std::string_view name);

// One checked command of a run, with where it came from.
struct TCtlSchritt {
  const TCtlBefehl* befehl = nullptr;
  TCtlLauf lauf;
  int zeile = 0;  // line in the run file, 0 on the command line
};

// Looks the command of a up and checks it. On false fehler says why.
bool ctlSchrittPruefen(const TCtlAufruf& a, TCtlSchritt& s, std::string& fehler);

// Checks that a command got only the options it knows ("--name=value" with
// these names). On false fehler says which one it did not.
bool ctlOptionenPruefen(const TCtlAufruf& a, std::initializer_list<std::string_view> erlaubt, std::string& fehler);

// "0x0378"
std::string ctlAdresseText(uint16_t basis);
