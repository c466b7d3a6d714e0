#pragma once
// The cost of one step cycle, with tracing off and on, and the access cost
// of a real back end: printed as they are measured and returned as JSON.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "schrittzeit_kosten.h"
#include "schrittzeit_optionen.h"

// On the simulated card; simZugriff and schleifeNs (the loop's own work per
// cycle) feed treiberMessen. nullopt when the card could not be set up.
std::optional<nlohmann::ordered_json> kostenMessen(const TOptionen& o, const std::string& programm,
                                                   const std::string& spurDatei, TZugriffsKosten& simZugriff,
                                                   double& schleifeNs, std::string& fehler);

// The real back end asked for with --driver: the cost of one access on its
// port and the rate its cycle allows.
nlohmann::ordered_json treiberMessen(const TOptionen& o, double schleifeNs);
