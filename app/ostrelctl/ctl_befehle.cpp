/*
 * Turns a parsed command line into a checked action that can be run later. A lookup by name finds
 * the command's table entry, whose check function reads operands and options out of the TCtlAufruf
 * and returns a closure, or an empty function with the message in fehler. The closure holds copies
 * of the checked values and touches the port when it is called, so a whole run file can be checked
 * before its first command acts. When run, it fills a TCtlAusgabe with the same result twice, as
 * JSON fields and as text lines, and returns the exit status. Commands from other modules are
 * appended to the same table and go through the same path.
 */
#include "ctl_befehle.h"

#include <algorithm>
#include <cstdio>

#include "ctl_fortschritt.h"
#include "ctl_gcode.h"
#include "ctl_serve.h"
#include "ctl_steuerung.h"
#include "ctl_versatz.h"
#include "ctl_latenz.h"
#include "hex.h"
#include "ctl_maschine.h"
#include "maschinen_kern.h"
#include "lpt_fahrtbericht.h"
#include "lpt_abbruch.h"
#include "lpt_rampe.h"
#include "zahlen.h"
#include "zeko_lpt.h"
#include "zitat.h"

namespace {

// Checks that the command got exactly n operands and only the options it
// knows.
bool formPruefen(const TCtlAufruf& a, size_t n, std::initializer_list<std::string_view> erlaubt,
                 std::string& fehler) {
  // The operand count is settled before the options are looked at, so a check function may index
  // a.operanden up to n - 1 as soon as this has returned true.
  if (a.operanden.size() != n) {
    fehler = a.befehl + " takes " + std::to_string(n) + " operand" + (n == 1 ? "" : "s") + ", got " +
             std::to_string(a.operanden.size());
    return false;
  }
  return ctlOptionenPruefen(a, erlaubt, fehler);
}

// A decimal operand or option value in the 32-bit range.
bool zahl(std::string_view was, const std::string& text, int32_t& wert, std::string& fehler) {
  // The parameter was names the value in the message, such as X or --ramp; wert keeps its old
  // value when the text is no number.
  const auto z = ganzzahlLesen(text);
  if (!z) {
    fehler = std::string(was) + " needs a decimal integer in the 32-bit range, not " + zitat(text);
    return false;
  }
  wert = *z;
  return true;
}

// Reads --name=value options that are numbers into their defaults' places.
bool zahlOptionen(const TCtlAufruf& a, std::initializer_list<std::pair<std::string_view, int32_t*>> ziele,
                  std::string& fehler) {
  // A name without a matching target is passed over silently here, so formPruefen must have
  // refused unknown options first. Targets that are not named keep their defaults, and if a name
  // stands twice in the list the later value wins.
  for (const auto& [name, wert] : a.optionen)
    for (const auto& [zielName, ziel] : ziele)
      if (name == zielName && !zahl("--" + name, wert, *ziel, fehler)) return false;
  return true;
}

const char* pegel(bool hoch) { return hoch ? "high" : "low"; }

// The rates and ramp a move runs with after the step loop's clamping, and
// which of the asked values it changed.
struct TGeklemmt {
  // These are the values after clamping; arbeit holds the work rate of a move or the reference
  // rate of a home run.
  int32_t start, arbeit, rampe;
  std::vector<std::pair<std::string, int32_t>> gefragt;  // name, the value asked for

  // Works out the clamping for the report, from the same asked values the motion call gets.
  // arbeitName is the option's name for the second rate, so that home can say "ref-freq" where
  // move says "work". A work rate of 100000 comes back as 64000 and is remembered as the pair
  // work, 100000.
  TGeklemmt(std::string_view arbeitName, int32_t s, int32_t a, int32_t r) {
    const TlptRampe k = lptRampeBerechnen(s, a, r, 0);
    start = k.startFreq;
    arbeit = k.arbeitsFreq;
    // The ramp is clamped here and not taken from k: asked for -5 it becomes 0, and -5 is kept as
    // the asked value.
    rampe = std::clamp(r, 0, kMaxRampeMs);
    if (start != s) gefragt.emplace_back("start", s);
    if (arbeit != a) gefragt.emplace_back(arbeitName, a);
    if (rampe != r) gefragt.emplace_back("ramp", r);
  }

  // "; work clamped from 100000", or "" when nothing was clamped.
  std::string text() const {
    // The first entry opens with a semicolon and later ones follow after a comma, so the result
    // can be put straight behind "ms" inside the parentheses of the report line.
    std::string t;
    for (const auto& [name, wert] : gefragt)
      t += (t.empty() ? "; " : ", ") + name + " clamped from " + std::to_string(wert);
    return t;
  }

  // The asked values as a JSON object, when any was clamped.
  void json(nlohmann::ordered_json& j) const {
    // Leaves before the subscript below, because that would create the key: "clamped_from" is
    // absent, not empty, when the asked values were used unchanged.
    if (gefragt.empty()) return;
    auto& c = j["clamped_from"];
    for (const auto& [name, wert] : gefragt) c[name] = wert;
  }
};

TCtlLauf inputsPruefen(const TCtlAufruf& a, std::string& fehler) {
  // The empty braces become an empty TCtlLauf, which ctlSchrittPruefen reads as a failed check.
  // The check functions here all refuse in this way, with fehler already set.
  if (!formPruefen(a, 0, {}, fehler)) return {};
  return [](TCtlAusgabe& aus) {
    auto& inputs = aus.json["inputs"];
    for (const TlptLeitung& e : kLptEingaenge) {
      const bool hoch = lptGetEingang(e.maske());
      const std::string name = "pin" + std::to_string(e.pin);
      inputs[name] = pegel(hoch);
      aus.zeilen.push_back(name + ": " + pegel(hoch));
    }
    // The reference input is asked for separately from the pins above, because whether it counts
    // as active depends on the wiring chosen with --ref and --active.
    const bool ref = lptRefAktiv();
    aus.json["reference_active"] = ref;
    aus.zeilen.push_back(std::string("reference: ") + (ref ? "active" : "inactive"));
    return kCtlOk;
  };
}

TCtlLauf outputPruefen(const TCtlAufruf& a, std::string& fehler) {
  if (!formPruefen(a, 2, {}, fehler)) return {};
  const std::string& pinText = a.operanden[0];
  // The pin is compared as text with the numbers in the port's output table, so "14" matches while
  // "014" or "+14" is refused as unknown.
  const TlptLeitung* ausgang = nullptr;
  for (const TlptLeitung& l : kLptAusgaenge)
    if (pinText == std::to_string(l.pin)) ausgang = &l;
  if (ausgang == nullptr) {
    fehler = "unknown output pin " + zitat(pinText) + " (1, 14, 16 or 17)";
    return {};
  }
  const std::string& zustand = a.operanden[1];
  if (zustand != "set" && zustand != "reset") {
    fehler = "output state is set or reset, not " + zitat(zustand);
    return {};
  }
  // From here on the state is one of the two words, so a plain bool is enough.
  const bool setzen = zustand == "set";
  const int pin = ausgang->pin;
  // "reset" sets the control bit; the pin map says how the port drives it.
  const bool hoch = ausgang->pegel(setzen ? 0u : ausgang->maske());
  // The reported level is worked out from the pin map when the command is checked, not read back
  // from the port. For reset the pin's mask is passed as the set control bit, which gives low on
  // pin 1 and high on pin 16, the one the port does not invert.
  return [pin, setzen, hoch, zustand](TCtlAusgabe& aus) {
    // The driver call takes 1 for set and 0 for reset, which is the opposite of the control bit
    // used to work out the level.
    lptSetAusgang(pin, setzen ? 1 : 0);
    aus.json["output"] = {{"pin", pin}, {"state", zustand}, {"level", pegel(hoch)}};
    aus.zeilen.push_back("pin" + std::to_string(pin) + ": " + zustand + " (level " + pegel(hoch) + ")");
    return kCtlOk;
  };
}

TCtlLauf movePruefen(const TCtlAufruf& a, std::string& fehler) {
  if (!formPruefen(a, 3, {"start", "work", "ramp"}, fehler)) return {};
  int32_t x = 0, y = 0, z = 0, start = 400, arbeit = 1200, rampe = 200;
  // The chain stops at the first bad value, so fehler names the first one in the order X, Y, Z and
  // then the options.
  if (!zahl("X", a.operanden[0], x, fehler) || !zahl("Y", a.operanden[1], y, fehler) ||
      !zahl("Z", a.operanden[2], z, fehler) ||
      !zahlOptionen(a, {{"start", &start}, {"work", &arbeit}, {"ramp", &rampe}}, fehler))
    return {};
  // Captures by value, so the run needs nothing from a, which may be gone or refilled with the
  // next line by the time it is called.
  return [=](TCtlAusgabe& aus) {
    // Asked when the command runs, not when it is checked, since checking comes before the driver
    // starts. With a machine present the move and its whole report are handed over.
    if (ctlMaschine() != nullptr) return ctlMaschineMove(x, y, z, start, arbeit, rampe, aus);
    {
      // The enclosing block ends the progress display as soon as the move returns, before the
      // report is put together. The total it gets is the cycle count that lptAchsenWaehlen gives
      // for these three step counts.
      const TCtlFortschritt::TZeile zeile(aus.fortschritt, "move", lptAchsenWaehlen(x, y, z).n);
      lptStartVektorfahrt(x, y, z, start, arbeit, rampe);
    }
    // An aborted move is marked in the report but still returns kCtlOk below: the exit status for
    // a signal, 128 plus its number, is not decided here.
    const bool abgebrochen = lptAbbruchAngefordert();
    // The move was given the asked values; this repeats the clamping so that the report can show
    // the rates and ramp it really ran with.
    const TGeklemmt k("work", start, arbeit, rampe);
    aus.json["move"] = {{"x", x},           {"y", y},          {"z", z},          {"start", k.start},
                        {"work", k.arbeit}, {"ramp", k.rampe}, {"aborted", abgebrochen}};
    k.json(aus.json["move"]);
    aus.zeilen.push_back("move: X=" + std::to_string(x) + " Y=" + std::to_string(y) + " Z=" + std::to_string(z) +
                         " (start " + std::to_string(k.start) + ", work " + std::to_string(k.arbeit) + ", ramp " +
                         std::to_string(k.rampe) + " ms" + k.text() + ")" + (abgebrochen ? " aborted" : ""));
    // The step counts are copied after the move has returned and go with lptFahrtEnde to
    // ctlFahrtEndeBerichten, which gets the "move" object and the text lines to add to.
    const std::array<int64_t, 3> gemacht{lptSchritteGemacht[0], lptSchritteGemacht[1], lptSchritteGemacht[2]};
    ctlFahrtEndeBerichten(lptFahrtEnde, gemacht, aus.json["move"], aus.zeilen);
    return kCtlOk;
  };
}

TCtlLauf homePruefen(const TCtlAufruf& a, std::string& fehler) {
  if (!formPruefen(a, 1, {"offset", "ref-freq", "start", "ramp"}, fehler)) return {};
  const std::string& achse = a.operanden[0];
  std::string achsen;
  // The result is a string of axis letters to be run from left to right. A single letter keeps its
  // case, so "X" is also passed on and reported as "X"; the length test keeps "xy" from passing as
  // x.
  if (achse == "all")
    achsen = "zxy";  // Z first, clear of the work, then X and Y
  else if (achse.size() == 1 && std::string_view("xyzXYZ").find(achse[0]) != std::string_view::npos)
    achsen = achse;
  if (achsen.empty()) {
    fehler = "unknown axis " + zitat(achse) + " (x, y, z or all)";
    return {};
  }
  // formPruefen has already run, so a misspelt option is still called unknown, while a valid one
  // such as --ramp gets the message about the profile. The operand is passed on as it was given:
  // "all" is not expanded to axes on this path.
  if (ctlMaschinenModus()) {
    if (!a.optionen.empty()) {
      fehler = "in machine mode the profile gives the reference run's rates and offset: home takes no option";
      return {};
    }
    return [achse](TCtlAusgabe& aus) { return ctlMaschineHome(achse, aus); };
  }
  int32_t offset = 25, refFreq = 600, start = 400, rampe = 200;
  if (!zahlOptionen(a, {{"offset", &offset}, {"ref-freq", &refFreq}, {"start", &start}, {"ramp", &rampe}},
                    fehler))
    return {};
  return [=](TCtlAusgabe& aus) {
    for (char c : achsen) {
      // Tested before each axis, so that an abort during the Z run keeps X and Y from starting.
      if (lptAbbruchAngefordert()) break;
      // One progress display per axis, ended at the close of each pass. The total is 0, meaning
      // unknown, because how far the switch is away is not known beforehand.
      const TCtlFortschritt::TZeile zeile(aus.fortschritt, std::string("home ") + c, 0);
      lptStartReferenzfahrt(c, offset, start, refFreq, rampe);
    }
    const bool abgebrochen = lptAbbruchAngefordert();
    const TGeklemmt k("ref-freq", start, refFreq, rampe);
    // "axes" lists the axes asked for, not those completed; after an abort the "aborted" field is
    // the sign that some may not have run.
    aus.json["home"] = {{"axes", achsen},   {"offset", offset}, {"ref_freq", k.arbeit},
                        {"start", k.start}, {"ramp", k.rampe},  {"aborted", abgebrochen}};
    k.json(aus.json["home"]);
    aus.zeilen.push_back("home: " + achsen + " (offset " + std::to_string(offset) + ", ref-freq " +
                         std::to_string(k.arbeit) + ", start " + std::to_string(k.start) + ", ramp " +
                         std::to_string(k.rampe) + " ms" + k.text() + ")" + (abgebrochen ? " aborted" : ""));
    return kCtlOk;
  };
}

TCtlLauf addressPruefen(const TCtlAufruf& a, std::string& fehler) {
  if (!formPruefen(a, 1, {}, fehler)) return {};
  const auto basis = hexAdresseLesen(a.operanden[0]);
  if (ctlMaschinenModus()) {
    // Gets the optional as it is, even when the text was no address, so in machine mode a refusal
    // by the profile comes before the message about the digits.
    if (auto nein = kernAdresseVerweigert(*ctlProfil(), basis)) {
      fehler = std::move(*nein);
      return {};
    }
  }
  if (!basis) {
    fehler = "address needs a hexadecimal port address (1 to 4 digits, 0x optional), not " + zitat(a.operanden[0]);
    return {};
  }
  // The reference wiring is copied from the command line along with the address, because it has to
  // be set again after the port is selected.
  return [b = *basis, gemeinsam = a.refGemeinsam, highAktiv = a.refHighAktiv](TCtlAusgabe& aus) {
    lptSetAdresse(ctlAdresseText(b));
    // The answer is kept for the report and the status; the wiring below is set either way, and
    // the new address stays selected even if no port answers.
    const bool da = lptPortVorhanden();
    // Selecting resets the reference wiring; the command line's choice holds
    // for every port of the run.
    lptSetRefEingang(gemeinsam, highAktiv);
    // Machine mode: the profile's port again, with its wiring.
    ctlMaschinePortGewaehlt();
    aus.json["port_answers"] = da;
    aus.zeilen.push_back("address " + ctlAdresseText(b) + ": " + (da ? "a port answers" : "no port answers"));
    return da ? kCtlOk : kCtlNichtVerfuegbar;
  };
}

std::string sekundenText(int32_t ms) {
  char text[32];
  // %g leaves out trailing zeros, so 5000 gives "5" and 250 gives "0.25". It keeps six significant
  // digits: 1234567 gives "1234.57".
  std::snprintf(text, sizeof text, "%g", ms / 1000.0);
  return text;
}

TCtlLauf waitE1Pruefen(const TCtlAufruf& a, std::string& fehler) {
  if (!formPruefen(a, 0, {"timeout"}, fehler)) return {};
  // Empty means waiting without a limit, which is different from a limit of 0.
  std::optional<int32_t> grenzeMs;
  // No name test is needed, since formPruefen let nothing but "timeout" through. If it is given
  // more than once each value is checked and the last one holds.
  for (const auto& [name, wert] : a.optionen) {
    grenzeMs = sekundenAlsMsLesen(wert);
    if (!grenzeMs) {
      fehler = "--timeout needs seconds (such as 5 or 0.25, at most 2147483), not " + zitat(wert);
      return {};
    }
  }
  return [grenzeMs](TCtlAusgabe& aus) {
    bool offen = true;
    if (grenzeMs) {
      // The limit in counter ticks, saturated where it would not fit.
      const int64_t ms = *grenzeMs;
      // The division tests for overflow before the product is formed, and the test for 0 keeps it
      // from dividing by zero. With a counter of 1000000000 ticks a second, 250 ms become 250 *
      // 1000000000 / 1000 = 250000000 ticks.
      const int64_t ticks = ms != 0 && lptFrequenz > INT64_MAX / ms ? INT64_MAX : ms * lptFrequenz / 1000;
      offen = lptWarteAufE1Bis(ticks);
    } else {
      lptWarteAufE1(true);
      // The wait without a limit gives no result that is used here, so the abort flag tells how it
      // ended: without an abort request, E1 or the reference input must have ended it.
      offen = !lptAbbruchAngefordert();
    }
    // Opening takes precedence: if the limited wait saw the input open, a simultaneous abort
    // request is not reported as an abort.
    const bool abgebrochen = !offen && lptAbbruchAngefordert();
    auto& j = aus.json["wait_e1"];
    j["opened"] = offen;
    // JSON null stands for no limit, so that a reader can tell it from a limit of 0 seconds.
    j["timeout_s"] = grenzeMs ? nlohmann::ordered_json(*grenzeMs / 1000.0) : nlohmann::ordered_json(nullptr);
    j["aborted"] = abgebrochen;
    if (offen || abgebrochen) {
      aus.zeilen.push_back(offen ? "wait-e1: open (E1 high or reference input active)" : "wait-e1: aborted");
      return kCtlOk;
    }
    // Reached only with a limit set, which is why grenzeMs may be dereferenced: without one, a
    // wait that did not open was aborted and has returned above.
    aus.zeilen.push_back("wait-e1: timed out after " + sekundenText(*grenzeMs) + " s");
    aus.fehler = "wait-e1: neither E1 nor the reference input within " + sekundenText(*grenzeMs) + " s";
    return kCtlZeitAbgelaufen;
  };
}

// Run files are read by ctlHaupt; this answers only for a "run" inside one.
TCtlLauf runPruefen(const TCtlAufruf&, std::string& fehler) {
  fehler = "run files do not nest";
  return {};
}

}  // namespace

bool ctlOptionenPruefen(const TCtlAufruf& a, std::initializer_list<std::string_view> erlaubt, std::string& fehler) {
  // Reports the first option that is not in the list; with an empty list any option is refused.
  for (const auto& [name, wert] : a.optionen) {
    if (std::find(erlaubt.begin(), erlaubt.end(), name) == erlaubt.end()) {
      fehler = "unknown option " + zitat("--" + name) + " for " + a.befehl;
      return false;
    }
  }
  return true;
}

// This text is also what addressPruefen hands to lptSetAdresse, so its form has to stay one the
// driver can read, not just one that looks right in reports.
std::string ctlAdresseText(uint16_t basis) { return hex4(basis); }

const std::vector<TCtlBefehl>& ctlBefehle() {
  // Entries are filled by position in the order of TCtlBefehl's fields. An entry that sets
  // ohnePort, as gcode does, must therefore write out waehltAdresse before it, even when it is
  // false.
  static const std::vector<TCtlBefehl> kBefehle{
      {"inputs", "inputs", "Shows the debounced levels of pins 10, 11, 12, 13 and 15 and the reference input.",
       inputsPruefen,
       "Each pin is read ten times and counts as high when at least eight reads saw it high; the reference\n"
       "input is evaluated as --ref and --active say."},
      {"output", "output PIN set|reset", "Drives output pin 1, 14, 16 or 17 as the window's choice would.",
       outputPruefen,
       "\"reset\" sets the pin's control bit and \"set\" clears it: pins 1, 14 and 17 go low on reset and\n"
       "high on set, pin 16 (not inverted by the port) the other way round."},
      {"move", "move X Y Z [--start=F] [--work=F] [--ramp=MS]",
       "Vector move by signed step counts (defaults: start 400, work 1200 steps/s, ramp 200 ms).", movePruefen,
       "X, Y and Z are signed 32-bit step counts; the sign gives the direction. The rate rises linearly\n"
       "from --start to --work over --ramp milliseconds and falls back before the end. An active\n"
       "reference input stops the move. On a terminal a long move shows its steps and rate. Rates are\n"
       "clamped to 1 .. 64000 steps/s (work never below start) and the ramp to 0 .. 60000 ms; the answer\n"
       "shows the values the move ran with and which were clamped."},
      {"home", "home AXIS|all [--offset=N] [--ref-freq=F] [--start=F] [--ramp=MS]",
       "Reference run of x, y or z, or all (Z, then X, then Y); defaults 25, 600, 400, 200.", homePruefen,
       "Frees a pressed switch, searches it in the negative direction, backs off until it opens and moves\n"
       "--offset steps. The stages are separated by pauses of 500 ms."},
      {"address", "address HEX", "Selects the port at this base address and says whether one answers.",
       addressPruefen,
       "HEX is one to four hexadecimal digits, 0x optional (378, 0x278, DF88). Later commands of a run\n"
       "use this port. Exit status 1 when no port answers there.",
       true},
      {"wait-e1", "wait-e1 [--timeout=S]", "Waits until E1 (pin 13) is high or the reference input is active.",
       waitE1Pruefen,
       "Without --timeout it waits as long as it takes. With --timeout=S (seconds, such as 5 or 0.25) it\n"
       "gives up after S seconds with exit status 3."},
      {"run", "run FILE", "Runs the commands in FILE, one a line, in one process.", runPruefen,
       "Each line is a command with its operands and options as on the command line, without the global\n"
       "options (they hold for the whole run); # starts a comment, blank lines are skipped. Every line is\n"
       "checked before the first one runs, so a bad line touches no register. The simulated machine keeps\n"
       "its state from line to line. The run stops at the first command that fails and names its line.\n"
       "With --json each command prints one object on a line of its own (JSON Lines), with its line number."},
      {"latency", "latency [--seconds=N]",
       "Measures how late this PC lets a step come (default 10 s) and the highest step rate it holds.",
       latenzPruefen,
       "Waits out periods of 15.6 us (64000 steps/s) back to back for N seconds (1 to 3600) on a thread set\n"
       "up as the motion worker, and prints the lateness histogram, percentiles and maximum, the cost of a\n"
       "cycle's work on the port (read only: no line moves) and the highest step rate this PC holds.\n"
       "Ctrl-C ends it early with what was measured. See \"Step timing\" in the README."},
      {"gcode", "gcode FILE [--dry-run] [--from-line=N] [--svg=OUT.svg] [--optional-stop]",
       "Machine mode: checks a G-code program whole, then runs it (or prints it: --dry-run; FILE - is stdin).",
       ctlGcodePruefen,
       "The whole program is checked first (words, modal rules, arcs, every end point against the travel,\n"
       "homed axes); a fault is reported as FILE:LINE:COLUMN: message with exit status 2, and nothing\n"
       "moves. Then it runs: feeds and rapids under G64 (or the profile's path_mode blend) as one blended\n"
       "path move, under G61 each segment as one vector move; outputs, dwells and pauses at rest. M0, M6\n"
       "(and M1 with --optional-stop) wait for E1 high (pin 13) or Enter on a terminal. Ctrl-C decelerates\n"
       "along the path, ends there and prints the line and the exact position (a second Ctrl-C stops at\n"
       "once). On a terminal space holds and resumes, s stops, + and - change the feed override; ostrelctl\n"
       "hold, resume, stop, override and status reach the job from elsewhere. --dry-run touches no port and\n"
       "prints one line per action with its planned speeds and a summary; with --json one JSON object per\n"
       "action (JSON Lines) and the summary last. --from-line=N resumes: the state of the lines before N,\n"
       "then up to the safe Z, across and down to where line N starts. --svg=OUT.svg draws the tool path\n"
       "from above: rapids dashed, feeds solid, the travel as a frame. See docs/gcode.md.",
       false, ctlGcodeOhnePort},
      {"serve", "serve [--link=PATH]",
       "Machine mode: the machine as a grbl 1.1 board on a pseudo-terminal, for G-code senders.",
       ctlServePruefen,
       "Owns the port until it ends (other commands that move the machine are refused meanwhile), opens a\n"
       "pseudo-terminal and links it at PATH (default $XDG_RUNTIME_DIR/ostrel/grbl-DRIVER-ADDRESS), which a\n"
       "sender opens as its serial port (the baud rate is ignored). Lines are answered ok or error:N, the\n"
       "realtime bytes ? ! ~ Ctrl-X and the overrides act at once; the settings ($$) are the profile's and\n"
       "read-only. SIGINT or SIGTERM ends it and removes the link. See docs/sender.md."},
  };
  // Built once, on the first call, from the table above followed by the commands of the other
  // modules. The vector is not changed afterwards, so pointers to its entries stay valid.
  static const std::vector<TCtlBefehl> kAlle = [] {
    std::vector<TCtlBefehl> alle = kBefehle;
    for (TCtlBefehl& b : ctlMaschinenBefehle()) alle.push_back(b);
    for (TCtlBefehl& b : ctlVersatzBefehle()) alle.push_back(b);
    for (TCtlBefehl& b : ctlSteuerBefehle()) alle.push_back(b);
    return alle;
  }();
  return kAlle;
}

const TCtlBefehl* ctlBefehl(std::string_view name) {
  // The match is exact, including case, and the first entry with the name wins. The pointer leads
  // into the static table, so a TCtlSchritt can keep it without owning it.
  for (const TCtlBefehl& b : ctlBefehle())
    if (b.name == name) return &b;
  return nullptr;
}

bool ctlSchrittPruefen(const TCtlAufruf& a, TCtlSchritt& s, std::string& fehler) {
  // On failure s.befehl tells the two cases apart: null for an unknown name, set when the command
  // exists but its operands or options were refused. s.zeile is left for the caller to fill in.
  s.befehl = ctlBefehl(a.befehl);
  if (s.befehl == nullptr) {
    fehler = "unknown command " + zitat(a.befehl) + " (try --help)";
    return false;
  }
  s.lauf = s.befehl->pruefen(a, fehler);
  // An empty function converts to false, so a check function that refuses must return one;
  // returning a callable after setting fehler would count as success.
  return static_cast<bool>(s.lauf);
}
