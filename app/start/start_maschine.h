#pragma once
// Machine mode at start, as both programs enter it: the profile found and
// loaded before the driver is chosen, its port and wiring taken over, and
// after the driver is set up the position store opened and the simulated
// machine put where the store says it stood.

#include <memory>
#include <optional>
#include <string>

#include "maschine.h"
#include "maschinen_kern.h"
#include "profil.h"
#include "start_optionen.h"

// Finds the profile (--profile, else the user's config file) and loads it.
// With one, the profile's driver replaces "auto", and a simulated card is
// made at the profile's address and wired as the profile says. nullopt with
// fehler empty: no profile, step mode; with fehler set: it does not load.
std::optional<TProfil> startProfilLaden(TStartOptionen& o, std::string& fehler);

// After treiberEinrichten: machine mode on the installed back end's port,
// as the process's one machine session, which the program hands to its
// window or commands. karte may be null (real hardware). A stored position
// that cannot be true of this machine is unknown (with the warning why); a
// program killed mid-move leaves the simulated machine where that move was
// headed. Null without a driver.
std::unique_ptr<TMaschinenKern> startMaschineOeffnen(const TProfil& p, const std::shared_ptr<sim::TSimKarte>& karte);

// A program that will move the machine owns its port first, before it
// reads the store: the descriptor holds the ownership until it closes.
// Refused at once while another program owns it: empty, fehler "busy: PID
// N is using the port". Null driver (no port): empty, fehler empty.
TDateiFd startPortBesitzen(const TProfil& p, std::string& fehler);
