#pragma once

#include <istream>
// Machine mode of ostrelctl: with a machine profile (--profile=FILE, or the
// user's $XDG_CONFIG_HOME/ostrel/profile.toml) the program works in
// millimetres on a position that the store keeps from run to run, checks
// soft limits and homed axes, and homes without running away. Without one
// nothing here is active and every command behaves as it always did.

#include <array>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "ctl_befehle.h"
#include "lpt_fahrtbericht.h"

namespace sim {
class TSimKarte;
}
class TMaschinenKern;
struct TProfil;


// Finds and loads the profile before any command is checked; the profile's
// port (driver unless the command line names one, and address) becomes the
// run's port, and the simulated machine is wired as the profile says. False
// with fehler when the profile does not load (exit status 2).
bool ctlProfilLaden(TCtlAufruf& a, std::string& fehler);
// Whether a profile is in use.
bool ctlMaschinenModus();
// The profile in use; null in step mode.
const TProfil* ctlProfil();

// The checks commands share, true when a passes; else false with fehler
// naming the command: machine mode (a profile in use); no operand and no
// option; and both, in that order, for the commands that only report.
bool ctlBrauchtProfil(const TCtlAufruf& a, std::string& fehler);
bool ctlOhneArgumente(const TCtlAufruf& a, std::string& fehler);
bool ctlNurProfil(const TCtlAufruf& a, std::string& fehler);

// After the driver is set up: reads the position store of the port and puts
// the simulated machine's axes where it says they stood. Warnings (position
// unknown) go to err.
// A run that moves the machine (bewegt) owns the port first: false, with
// "busy: PID N is using the port" said on err, while another program does.
bool ctlMaschineOeffnen(const std::shared_ptr<sim::TSimKarte>& karte, std::ostream& err, bool bewegt = true);
// After ctlMaschineOeffnen of a run that does not move: whether another
// program owns the port (a move, or ostrelctl serve). Such a run answers
// from the stores and leaves the driver unstarted and the port untouched.
bool ctlPortFremdBesessen();
// After the port was selected: the profile's wiring.
void ctlMaschinePortGewaehlt();
// Where profile test's answers come from (tests); nullptr: standard input
// on a terminal.
void ctlSetAntwortQuelle(std::istream* ein);
void ctlMaschineSchliessen();
// The run owns the port to serve it to a sender (serve): other programs are
// told so when they are refused.
void ctlMaschineAlsServer();
// The run's one machine session, built once by ctlMaschineOeffnen; null in
// step mode.
TMaschinenKern* ctlMaschine();

// "profile check FILE" and "sim-reset" need no port: run here, before the
// driver starts. True when the command was one of them (status set).
bool ctlOhneTreiber(const TCtlAufruf& a, std::ostream& aus, std::ostream& err, int& status);

// where, goto, jog, reset, profile, sim-reset.
std::vector<TCtlBefehl> ctlMaschinenBefehle();

// The E-stop latch (machine mode with an [estop] input): before a command
// that moves or switches, kCtlNotHalt with aus.fehler while the latch is set
// or the input active, else kCtlOk. After any command: when the input
// tripped during it, the machine's answer to it is stored (outputs off, the
// position lost, the latch set) and kCtlNotHalt with aus.fehler is returned;
// else status unchanged.
int ctlNotHaltVorher(const TCtlBefehl& b, TCtlAusgabe& aus);
int ctlNotHaltNachher(int status, TCtlAusgabe& aus);

// The step-mode commands in machine mode: move by motor step counts with the
// position kept and the homed axes' soft limits; home with the profile's
// reference run. Return the exit status.
int ctlMaschineMove(int32_t x, int32_t y, int32_t z, int32_t start, int32_t arbeit, int32_t rampe,
                    TCtlAusgabe& aus);
int ctlMaschineHome(const std::string& achsen, TCtlAusgabe& aus);

// How a move ended and the steps it made, into the command's JSON object
// and as a text line.
void ctlFahrtEndeBerichten(TlptFahrtEnde ende, const std::array<int64_t, 3>& schritte, nlohmann::ordered_json& j,
                           std::vector<std::string>& zeilen);
