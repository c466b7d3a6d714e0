#pragma once
// What the machine view knows of a running job: the status it read from the
// job's control socket (steuer_dienst.h), and the names of the port's pins
// from the profile's wiring. Qt-free.
//
// The view shows only what it has read: every field here is empty until a
// status answer carried it, and an answer whose field is missing or of the
// wrong kind leaves that field empty rather than guessing it.

#include <array>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "profil.h"

struct TMaschinenStand {
  bool aktiv = false;      // a job runs
  std::string zustand;     // "running", "pause", ... ("" when not read)
  std::string halt;        // "none", "decelerating", "held" ("" when not read)
  bool haltGewuenscht = false;
  bool stoppGewuenscht = false;
  std::optional<long> zeile;
  std::optional<std::array<double, 3>> maschineMm, werkMm;
  std::optional<double> vorschubMmMin;
  std::optional<int> vorschubProzent, eilgangProzent;
};

// The machine a view shows in mm: its profile and the control sockets its
// job may listen on (maschinenSocketPfade), tried in order.
struct TMaschinenAnbindung {
  TProfil profil;
  std::vector<std::string> sockets;
};

// A status answer ({"ok":true, ...}) read; nullopt when it is none.
std::optional<TMaschinenStand> maschinenStandLesen(const nlohmann::json& antwort);

// The sockets a job on this profile's port may listen on, in the order they
// are tried: the profile's driver, or with "auto" each driver ostrelctl
// may pick (ppdev, direct, sim). treiber: a driver named on the command
// line ("" for the profile's).
std::vector<std::string> maschinenSocketPfade(const TProfil& p, const std::string& treiber);

// What a pin does, by the profile's wiring; nullptr profile: step mode's
// fixed wiring. Data pins 2..9: "X Takt", "Y Richtung (invertiert)",
// "frei"; inputs 10..15: "X Referenzschalter", "E1", "Not-Halt (aktiv low)",
// "frei"; outputs 1, 14, 16, 17: "Spindel", "Kühlung (Flut)", "frei". The
// breakout board's signals on either: "Ladungspumpe 12.5 kHz", "Freigabe
// (aktiv high)", "Spindel-PWM 1 kHz".
std::string datenPinRolle(const TProfil* p, int pin);
std::string eingangsPinRolle(const TProfil* p, int pin);
std::string ausgangsPinRolle(const TProfil* p, int pin);

// "12.345" (three places, "-0.000" as "0.000"); "-" for an empty value.
std::string mmText(const std::optional<double>& mm);
