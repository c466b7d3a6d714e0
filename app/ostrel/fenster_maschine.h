#pragma once
// Machine mode of the window. The program's entry hands over the machine
// before the window exists; the window's controls stay as they are, and its
// handlers run their moves and reference runs through the machine layer so
// that the position store follows them. A refused move or a failed homing
// is said in the window's usual warning box.
//
// Without a machine (step mode) every function here does nothing and
// returns false: the handlers go on as they always did.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class TKernSteuerung;
class TMaschinenKern;

// The process's machine session (startMaschineOeffnen); nullptr: step mode.
// It must outlive the window. Every move, homing and port rule of the window
// goes through it, as ostrelctl's do.
void fensterMaschineSetzen(TMaschinenKern* k);
TMaschinenKern* fensterMaschine();

// The address the window selects at start: the profile's ("0x0378"), or
// the window's own default in step mode.
std::string fensterStartAdresse();
// Machine mode's rule for the port the window is about to select (the text
// of the address field, or "0x378"/"0x278"): the text to show when it is
// refused, nullopt when it may be selected (always in step mode).
std::optional<std::string> fensterMaschineAdresseVerweigert(const std::string& text);
// Machine mode's E-stop rule for a command that moves or switches: true when
// it is refused (the latch is set or the input active), said in the warning
// box. Always false in step mode.
bool fensterMaschineNotHaltVerweigert();
// After the window selected a port: the profile's wiring.
void fensterMaschinePortGewaehlt();
// The vector move by motor step counts, limit-checked on homed axes. True
// when machine mode handled it.
bool fensterMaschineVektorfahrt(int32_t x, int32_t y, int32_t z, int32_t startFreq, int32_t arbeitsFreq,
                                int32_t rampenLaenge);
// The profile's bounded reference run of one axis. True when machine mode
// handled it.
bool fensterMaschineReferenzfahrt(char achse);

// Runs the G-code program in the file datei through the machine core, as
// ostrelctl gcode does: refused while the E-stop is latched or its input
// active, checked whole first (a refusal is said in the warning box and
// nothing moves), then run with the window's control block, which the job's
// control socket serves too (ostrelctl hold, the machine view's buttons).
// zeigen gets the line, the state, the hold and the overrides as the window
// shows them (German); warten runs after each short wait (the lock's turn for
// the event loop). Esc stops the run as it stops a move. An E-stop tripped
// during the run is stored as the command line stores it (outputs off, the
// axes lost, the latch set). True when machine mode handled it.
bool fensterMaschineProgramm(const std::string& datei, const std::function<void(const std::string&)>& zeigen,
                             const std::function<void()>& warten);

// The window's control block: its hold and overrides reach the program that
// runs; the overrides stay from one program to the next.
TKernSteuerung& fensterSteuerung();

// The E-stop of the profile ([estop]) as the window shows it. Reading it
// also latches an input found active while nothing moves, as a run would
// (every output off, no axis lost, the latch stored), so that it takes the
// reset once released. All false in step mode.
struct TFensterNotHalt {
  bool eingerichtet = false;  // the profile names an E-stop input
  bool eingang = false;       // the input is active now
  bool verriegelt = false;    // latched (also one kept in the store): refused until reset
};
TFensterNotHalt fensterNotHaltLesen();
// The operator's reset of the latch, as ostrelctl reset: nullopt when it is
// cleared (or none was set), else why not (the input is still active, the
// store could not be written).
std::optional<std::string> fensterNotHaltZuruecksetzen();
// The text for a command refused while the latch is set or the input active.
inline constexpr const char* kFensterNotHaltText =
    "E-stop active: every output is off; release the E-stop input, then Reset";
