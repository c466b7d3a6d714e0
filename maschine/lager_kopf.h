#pragma once
// The head that every store of a port begins with: what it is ("format"),
// the version of its layout and the port it belongs to. Written and checked
// here for the position store and the offset store alike, so that the two
// never disagree on it. Inside ostrel_maschine only.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

// A new store's JSON with the head in place (format, version, port in this
// order); the store adds its own keys after it.
nlohmann::ordered_json lagerKopf(const char* format, int version, const std::string& port);

// The port that j's head names, when j is an object whose head is the
// format and version given; nullopt for anything else (a store that is
// corrupt or not one).
std::optional<std::string> lagerKopfPort(const nlohmann::json& j, const char* format, int version);
