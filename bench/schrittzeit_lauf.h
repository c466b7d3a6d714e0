#pragma once
// The benchmark's runs: moves on the simulated card through the motion
// worker, every X clock edge recorded, held against the move's plan.

#include <cstddef>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "lpt_echtzeit.h"
#include "schrittzeit_aufnahme.h"
#include "schrittzeit_auswertung.h"

// Puts the simulated card (traced or not, recorded or not) in as the back
// end and selects its port. aufnahme: the recorder, or nullptr without one.
// False when that failed; fehler then says why, or is empty when the port
// library has said it already.
bool schrittzeitEinrichten(bool spur, bool aufnehmen, const std::string& spurDatei, TAufnahmeTreiber*& aufnahme,
                           std::string& fehler);

struct TLauf {
  std::string rate;  // steps per second, or "ramp"
  TEchtzeitWahl wahl;
  bool spur;
  TThreadLage lage;
  size_t fahrten = 0;
  TSchrittzeitErgebnis e;
};

// One run of about sekunden at this rate, scheduling and tracing.
std::optional<TLauf> schrittzeitLauf(const std::string& rate, TEchtzeitWahl wahl, bool spur, double sekunden,
                                     const std::string& spurDatei, std::string& fehler);

std::string rateText(const std::string& r);
// The run as a line of the table and as JSON.
void zeileDrucken(const TLauf& l);
nlohmann::ordered_json laufJson(const TLauf& l);
