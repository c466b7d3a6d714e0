#pragma once
// The benchmark's command line: what to run and where the figures go.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lpt_echtzeit.h"
#include "start_optionen.h"

// The longest run the benchmark takes.
inline constexpr double kMaxSekunden = 60;

struct TWahlName {
  TEchtzeitWahl wahl;
  const char* name;
};
const char* wahlName(TEchtzeitWahl w);

struct TOptionen {
  double sekunden = 10;
  std::vector<std::string> raten{"1000", "10000", "32000", "64000", "ramp"};
  std::vector<TEchtzeitWahl> wahlen{TEchtzeitWahl::Fifo, TEchtzeitWahl::Nice, TEchtzeitWahl::Unveraendert};
  std::vector<bool> spuren{false, true};
  TStartOptionen start;
  bool treiberGefragt = false;
  uint16_t adresse = 0xDF88;
  std::string json, png;
  std::string bildRate = "64000";
  uint32_t zyklen = 20000;
  bool callgrind = true;
  bool nurKosten = false;
  bool hilfe = false;
};

extern const char* kHilfe;

// Reads the arguments into o; the message when one is wrong.
std::optional<std::string> optionenLesen(int argc, char** argv, TOptionen& o);
