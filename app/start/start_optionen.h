#pragma once
// Options both programs (ostrel and ostrelctl) take at start: the port
// driver and the simulated machine's settings.

#include <memory>
#include <string>
#include <string_view>

#include "sim_karte.h"
#include "treiber_wahl.h"

struct TStartOptionen {
  TTreiberArt treiber = TTreiberArt::Auto;
  sim::SimEinstellungen sim;
};

enum class TOptionErgebnis { Fremd, Gelesen, Fehler };

// Reads one "--name=value" argument if it is a start option. Fremd: not one
// of ours; Fehler: ours but malformed (fehler says why, in one line).
TOptionErgebnis startOptionLesen(std::string_view arg, TStartOptionen& o, std::string& fehler);

// Usage lines of the start options, for --help.
const char* startOptionenHilfe();

struct TEingerichtet {
  std::shared_ptr<sim::SimKarte> karte;  // the simulated card, when it runs
  std::string grund;                     // one line: the driver chosen and why
};

// Installs the chosen back end for the process. The caller says the reason
// once, at start.
TEingerichtet treiberEinrichten(const TStartOptionen& o);
