#pragma once
// The commands of ostrelctl. Each is checked completely (operands, options,
// numbers) before the port driver starts, so bad usage touches no register.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "ctl_aufruf.h"

// What a command reports: text lines, or fields of the one JSON object.
struct TCtlAusgabe {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  std::vector<std::string> zeilen;
};

// Exit status of a run: 0 done, 1 driver or port unavailable, 2 bad usage.
inline constexpr int kCtlOk = 0;
inline constexpr int kCtlNichtVerfuegbar = 1;
inline constexpr int kCtlFalscherAufruf = 2;

// A checked command, ready to run against the selected port.
using TCtlLauf = std::function<int(TCtlAusgabe&)>;

struct TCtlBefehl {
  std::string_view name;
  std::string_view aufruf;  // "output PIN set|reset"
  std::string_view hilfe;   // one sentence
  // Returns the run, or an empty function with fehler set.
  TCtlLauf (*pruefen)(const TCtlAufruf& a, std::string& fehler);
};

const std::vector<TCtlBefehl>& ctlBefehle();
const TCtlBefehl* ctlBefehl(std::string_view name);
