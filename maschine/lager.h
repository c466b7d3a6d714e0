#pragma once
// The position store: where the machine on one port (driver and address)
// stands, in machine steps, and which axes are homed. One small JSON file
// per port in $XDG_STATE_HOME/ostrel/ (~/.local/state/ostrel/ when unset).
//
// - Every write replaces the file atomically: a temporary file beside it,
//   fsync, rename, fsync of the folder. A reader sees the old or the new
//   state, never a mix.
// - Writers take an exclusive flock on "<file>.lock" for the replacement,
//   so two programs writing one store cannot interleave.
// - Before a move the store says "moving"; after it, the exact position. A
//   program that dies mid-move leaves "moving" behind, and the next reader
//   gets an unknown position with every homed flag cleared.
// - A file that is not a store of this port (corrupt, foreign, another
//   version) is never trusted: the reader gets an unknown position and a
//   warning saying why. Nothing here throws or crashes on bad input.
// - A position once lost stays lost in the store ("lost") until every axis
//   is homed again: a move in steps or with --unhomed does not make it known.
// - One owner per port: a program that moves the machine holds
//   "<file>.owner" (flock, with its PID inside) for its whole run, so that
//   no other program moves the same machine and the store follows one
//   program's steps only. Readers of the store need no owner.
// - The store is read like every input (regular file, size cap), and every
//   wait for a lock ends when the program is asked to stop.

#include <array>
#include <optional>
#include <string>

#include "datei_zugang.h"
#include "profil.h"
#include "umrechnung.h"

struct TLagerStand {
  TAchsWerte schritte{};                  // machine steps of X, Y, Z
  std::array<bool, 3> referenziert{};     // homed since the position was last lost
  bool bewegt = false;                    // the "moving" mark
  bool verloren = false;                  // the position was lost: only homing all axes finds it
  bool notHalt = false;                   // the E-stop tripped: refused until the operator resets
  // The simulated machine's own axis positions, so that it starts where the
  // store says it stood (simulated port only).
  std::optional<TAchsWerte> simPosition;
  // Where the simulated machine is headed while "moving": a program killed
  // mid-move leaves it somewhere on the way, not where it started.
  std::optional<TAchsWerte> simZiel;
  // The target in mm that a goto, a jog or homing last commanded of each
  // axis: the next jog adds to it, not to the rounded steps, so that small
  // jogs never drift. Believed only while it rounds to the axis's steps
  // (anything else that moved the axis left it behind).
  std::array<std::optional<double>, 3> zielMm{};
};

struct TLagerLesung {
  TLagerStand stand;      // with the moving mark or a bad file: nothing homed
  bool bekannt = true;    // false: the position cannot be trusted
  std::string warnung;    // why not, one line ("" when bekannt)
};

// "sim-0xDF88.json" in the state folder.
std::string lagerPfad(const std::string& treiber, uint16_t adresse);

// Reads the store; a missing file is a fresh machine (known, nothing homed).
TLagerLesung lagerLesen(const std::string& pfad, const std::string& port);
// Writes stand atomically under the lock; on failure fehler says why.
bool lagerSchreiben(const std::string& pfad, const std::string& port, const TLagerStand& stand, std::string& fehler);
// Removes the store (the port's next reader starts fresh).
bool lagerEntfernen(const std::string& pfad, std::string& fehler);

// "sim 0xDF88": how a store names its port.
std::string lagerPort(const std::string& treiber, uint16_t adresse);

// A store is a few hundred bytes; anything far larger is not one.
inline constexpr size_t kLagerHoechstGroesse = 64 * 1024;

// Whether a stored position can be true of this machine: a homed axis
// within its travel widened by the reference offset, every axis within the
// step range of one move. nullopt when it can, else why not (one line).
std::optional<std::string> lagerUnmoeglich(const TLagerStand& stand, const TProfil& p);

// Makes this process the port's only mover for as long as the returned
// descriptor stays open. Refused at once (empty, with fehler "busy: PID N
// is using the port") while another process holds it.
// An owner that serves the machine to a sender (ostrelctl serve) is named
// so: "busy: the machine is served to a G-code sender by PID N (ostrelctl serve)".
TDateiFd lagerBesitzen(const std::string& pfad, std::string& fehler);
// The owner (this process, holding lagerBesitzen's descriptor d) notes that
// it serves the machine, for the refusals of other programs.
void lagerBesitzAlsServer(const TDateiFd& d);

// The PID of the program that owns the port now (0 when its note is
// missing), or nullopt when none does.
std::optional<long> lagerBesitzer(const std::string& pfad);
