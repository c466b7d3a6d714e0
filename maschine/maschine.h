#pragma once
// Machine mode: the layer that runs moves for a machine with a profile. It
// keeps the position in machine steps, checks soft limits and homed axes,
// writes the position store around every move, sets the direction lines
// ahead of a reversing move and homes without running away. Both programs
// (ostrel, ostrelctl) start their moves through it when a profile is in use.
//
// Calls the port library on the calling thread between moves and launches
// each move on the motion worker (lptStartVektorfahrt), so it has the same
// threading as the window's handlers: one caller at a time.

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "lager.h"
#include "lpt_fahrtbericht.h"
#include "lpt_nebensignale.h"
#include "profil.h"
#include "umrechnung.h"

struct TMaschine {
  TProfil profil;
  std::string treiber;        // the driver's name in the store's port ("sim", "ppdev", ...)
  std::string lagerDatei;     // the position store of this port
  TLagerStand stand;          // what the machine believes now
  bool bekannt = true;        // false until a homing after a lost position
  std::string warnung;        // why the position is unknown ("" when known)
  // Where the simulated machine's axes stand, when one runs (set by the
  // program's start): kept in the store with the position.
  std::function<TAchsWerte()> simPosition;
};

// Opens machine mode for the profile's port: reads the store (its warning
// lands in m.warnung). treiber is the back end's name.
TMaschine maschineOeffnen(const TProfil& p, const std::string& treiber);

// The simulated machine's axes at the store's belief (sim port only): call
// with the settings before the card is made.
void maschineSimStart(const TMaschine& m, std::array<int64_t, 3>& simStart);

// After the port was selected: the profile's wiring into lptBitBelegung
// and lptDatenInvertiert, and the data lines to their idle levels.
// Also sets up the board's signals ([board]), not yet running.
void maschineLeitungenSetzen(const TProfil& p);
// The board's signals of a profile as the port library takes them.
TlptNebensignale maschineNebensignale(const TProfil& p);
// A program that owns the port starts them (charge pump, enable, PWM),
// unless an E-stop is latched or active; lptExit stops them.
void maschineNebensignaleHalten(const TMaschine& m);

// After the E-stop input tripped (lptNotHaltAusgeloest): every output off,
// the axes that were moving lost (unhomed, the position unknown) and the
// latch set in the store's state (stand.notHalt) until maschineNotHaltReset.
void maschineNotHaltFolgen(TMaschine& m, const std::array<bool, 3>& bewegt);
// The operator's reset: refused (false, with fehler) while the input is
// still active.
bool maschineNotHaltReset(TMaschine& m, std::string& fehler);

// Why a move may not run, with the exit status ostrelctl gives it.
struct TVerweigerung {
  std::string text;
};

// Checks a move to target (machine steps) before anything moves. For a move
// in mm every moving axis must be homed unless ungehomt; soft limits hold on
// homed axes only. nullopt when it may run.
std::optional<TVerweigerung> maschineZielPruefen(const TMaschine& m, const TAchsWerte& ziel, bool inMm,
                                                 bool ungehomt);

struct TFahrtBericht {
  TlptFahrtEnde ende = TlptFahrtEnde::Fertig;
  TAchsWerte schritte{};  // machine steps made per axis
  std::string fehler;     // the store could not be written
};

// Where axis i was commanded in mm: the stored target while it rounds to
// the axis's steps, else the steps in mm. A jog adds to this.
double maschineZielMm(const TMaschine& m, size_t achse);

// The commanded mm targets of a goto or jog (nullopt: that axis was not named).
using TMmZiele = std::array<std::optional<double>, 3>;

// Runs one vector move by delta machine steps with the given rates: marks the
// store "moving", sets reversing direction lines and waits the profile's
// set-up time, moves, and stores the exact position it reached. With zielMm
// (a goto or jog) a finished move keeps those targets for the next jog;
// otherwise an axis that moved forgets its commanded target.
TFahrtBericht maschineFahren(TMaschine& m, const TAchsWerte& delta, int32_t startFreq, int32_t arbeitsFreq,
                             int32_t rampenLaenge, const TMmZiele* zielMm = nullptr);

struct TReferenzBericht {
  bool ok = false;
  bool abgebrochen = false;
  std::string fehler;  // "X: search: switch not found within 450 mm"
};

// Homes one axis (0 X, 1 Y, 2 Z) in the order of the reference run (free
// all axes, release, search, back off, offset), every search or release
// move limited to 1.5 times that axis's travel. Success sets the axis to
// its home position and marks it homed.
TReferenzBericht maschineReferenzfahrt(TMaschine& m, size_t achse);

// Before a move of the simulated machine by zaehlung motor steps: where it
// is headed, so that a program killed during the move leaves it on the way.
void maschineSimZiel(TMaschine& m, const int32_t zaehlung[3]);

// Stores the position as it is (after the move of another layer, or to
// record the simulated machine's positions).
bool maschineSpeichern(TMaschine& m, std::string& fehler);

// Whether axis i's direction line would change for a move of sign vor:
// set it and say so (the caller then waits the set-up time once).
bool maschineRichtungVorab(const TProfil& p, size_t achse, bool vor);
