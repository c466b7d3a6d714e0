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
// ostrelctl gcode does: checked whole first (a refusal is said in the warning
// box and nothing moves), then run. zeigen gets the line and state as the
// window shows them (German); warten runs after each short wait (the lock's
// turn for the event loop). Esc stops the run as it stops a move. True when
// machine mode handled it.
bool fensterMaschineProgramm(const std::string& datei, const std::function<void(const std::string&)>& zeigen,
                             const std::function<void()>& warten);
