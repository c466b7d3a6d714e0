/*
 * Writes and checks the fields that open each store; the port is returned only when format and
 * version match, and comparing it is left to the caller.
 */
#include "lager_kopf.h"

nlohmann::ordered_json lagerKopf(const char* format, int version, const std::string& port) {
  nlohmann::ordered_json j;
  j["format"] = format;
  j["version"] = version;
  j["port"] = port;
  return j;
}

std::optional<std::string> lagerKopfPort(const nlohmann::json& j, const char* format, int version) {
  if (!j.is_object() || !j.contains("format") || j["format"] != format || !j.contains("version") ||
      j["version"] != version || !j.contains("port") || !j["port"].is_string())
    return std::nullopt;
  return j["port"].get<std::string>();
}
