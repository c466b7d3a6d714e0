#pragma once
// Options both programs (ostrel and ostrelctl) take at start: the port
// driver, the signal trace and the simulated machine's settings.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "optionen.h"
#include "sim_karte.h"
#include "treiber_wahl.h"

struct TStartOptionen {
  TTreiberArt treiber = TTreiberArt::Auto;
  std::string spur;  // --trace: file for the Value Change Dump, "" for none
  sim::TSimEinstellungen sim;
  std::string profil;  // --profile: the machine profile, "" to look in the user's config
};

// The start options as entries of the shared reader, writing into o.
std::vector<TOption> startOptionen(TStartOptionen& o);

// Reads one "--name=value" argument if it is a start option. Fremd: not one
// of ours; Fehler: ours but malformed (fehler says why, in one line).
TOptionErgebnis startOptionLesen(std::string_view arg, TStartOptionen& o, std::string& fehler);

// Usage lines of the start options, for --help.
const char* startOptionenHilfe();

struct TEingerichtet {
  std::shared_ptr<sim::TSimKarte> karte;  // the simulated card, when it runs
  std::string grund;                     // one line: the driver chosen and why
  // One line when the back end could not be set up (the trace file cannot be
  // written); then no back end is installed and nothing reaches the port.
  std::string fehler;
};

// Installs the chosen back end for the process, wrapped in the trace when
// one is asked for. The caller says the reason once, at start, and checks
// fehler. The trace is written to the end by lptExit (or at process exit).
// eingaben: the files the program reads (a run file); the trace refuses to
// overwrite them.
TEingerichtet treiberEinrichten(const TStartOptionen& o, const std::vector<std::string>& eingaben = {});

// errno of the trace's failed write once the driver is closed (lptExit), 0
// when there is no trace or all of it was written.
int spurSchreibFehler();
