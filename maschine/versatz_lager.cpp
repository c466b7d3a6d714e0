/*
 * Turns the offset state of one port into a JSON file and back. Writing puts a header with format,
 * version and port in front of the current offsets and, when a run start is recorded, adds a
 * second full set of offsets for it. Reading goes the other way and checks every field it takes,
 * so that a damaged file ends in an error and not in zero offsets. Both sets pass through the same
 * pair of helpers, so a key added to one helper has to be added to the other.
 */
#include "versatz_lager.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <nlohmann/json.hpp>

#include "datei_zugang.h"
#include "lager_kopf.h"
#include "lpt_abbruch.h"

namespace {

constexpr const char* kFormat = "ostrel-offsets";
constexpr int kVersion = 1;

nlohmann::ordered_json drei(const std::array<double, 3>& v) { return nlohmann::ordered_json::array({v[0], v[1], v[2]}); }

// Exactly three finite numbers of magnitude up to 1e9 pass. On false, v may already hold the first
// values.
bool dreiLesen(const nlohmann::json& j, std::array<double, 3>& v) {
  if (!j.is_array() || j.size() != 3) return false;
  for (size_t i = 0; i < 3; ++i) {
    if (!j[i].is_number()) return false;
    v[i] = j[i].get<double>();
    if (!std::isfinite(v[i]) || std::fabs(v[i]) > 1e9) return false;
  }
  return true;
}

nlohmann::ordered_json versatzJson(const TGcodeVersatz& v) {
  nlohmann::ordered_json j;
  j["active"] = gcodeSystemName(v.aktiv);
  nlohmann::ordered_json s;
  for (int i = 0; i < kGcodeSysteme; ++i) s[gcodeSystemName(i)] = drei(v.systeme[static_cast<size_t>(i)]);
  j["systems_mm"] = s;
  j["g92_mm"] = drei(v.g92);
  j["g92_saved_mm"] = drei(v.g92Gespeichert);
  if (v.g28) j["g28_mm"] = drei(*v.g28);
  if (v.g30) j["g30_mm"] = drei(*v.g30);
  j["tool"] = v.werkzeug;
  j["tool_length_mm"] = v.werkzeugLaengeMm;
  j["units"] = v.zoll ? "inch" : "mm";
  return j;
}

// Fills v field by field while checking, so after false it is partly overwritten and must not be
// used.
bool versatzAusJson(const nlohmann::json& j, TGcodeVersatz& v) {
  if (!j.is_object() || !j.contains("active") || !j["active"].is_string() || !j.contains("systems_mm") ||
      !j["systems_mm"].is_object())
    return false;
  // -1 marks "no match yet": it survives the loop when "active" names none of the known systems,
  // and the store is then refused.
  v.aktiv = -1;
  for (int i = 0; i < kGcodeSysteme; ++i) {
    const std::string n = gcodeSystemName(i);
    if (j["active"] == n) v.aktiv = i;
    if (!j["systems_mm"].contains(n) || !dreiLesen(j["systems_mm"][n], v.systeme[static_cast<size_t>(i)]))
      return false;
  }
  if (v.aktiv < 0) return false;
  if (!j.contains("g92_mm") || !dreiLesen(j["g92_mm"], v.g92)) return false;
  if (!j.contains("g92_saved_mm") || !dreiLesen(j["g92_saved_mm"], v.g92Gespeichert)) return false;
  // Both positions are optional: a missing key leaves the target as it was, while a key with a bad
  // value fails the whole read.
  for (auto [name, platz] : {std::pair{"g28_mm", &v.g28}, std::pair{"g30_mm", &v.g30}}) {
    if (!j.contains(name)) continue;
    std::array<double, 3> p{};
    if (!dreiLesen(j[name], p)) return false;
    *platz = p;
  }
  // A whole number is required: 3 passes, 3.0 does not; 0 is accepted.
  if (!j.contains("tool") || !j["tool"].is_number_integer() || j["tool"].get<long>() < 0) return false;
  v.werkzeug = j["tool"].get<long>();
  if (!j.contains("tool_length_mm") || !j["tool_length_mm"].is_number()) return false;
  v.werkzeugLaengeMm = j["tool_length_mm"].get<double>();
  if (!std::isfinite(v.werkzeugLaengeMm)) return false;
  if (!j.contains("units") || (j["units"] != "mm" && j["units"] != "inch")) return false;
  v.zoll = j["units"] == "inch";
  return true;
}

}  // namespace

std::string versatzPfad(const std::string& lagerDatei) {
  const std::string endung = ".json";
  // The size test keeps a name that is only ".json" whole; a name without the ending, such as
  // "lager", becomes "lager.offsets.json".
  if (lagerDatei.size() > endung.size() && lagerDatei.ends_with(endung))
    return lagerDatei.substr(0, lagerDatei.size() - endung.size()) + ".offsets.json";
  return lagerDatei + ".offsets.json";
}

bool versatzLesen(const std::string& pfad, const std::string& port, TVersatzStand& s, std::string& fehler) {
  s = {};
  struct stat lst {};
  // Only ENOENT counts as a fresh start; other lstat errors go on to the read below. lstat looks
  // at a link itself, so a dangling link is not taken for a missing file.
  if (::lstat(pfad.c_str(), &lst) != 0 && errno == ENOENT) return true;
  std::string text;
  if (!eingabeGanzLesen(pfad, {"offset store", kVersatzHoechstGroesse, false}, text, fehler)) return false;
  // With exceptions off, malformed text gives a discarded value instead of a throw.
  const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  const std::optional<std::string> kopfPort = lagerKopfPort(j, kFormat, kVersion);
  const bool form = kopfPort && j.contains("offsets") && versatzAusJson(j["offsets"], s.versatz);
  if (!form) {
    fehler = "offset store " + pfad + " is corrupt or not one: remove it and set the offsets again";
    return false;
  }
  // Checked after the form, so kopfPort is known to hold a value here.
  if (*kopfPort != port) {
    fehler = "offset store " + pfad + " belongs to port " + *kopfPort;
    return false;
  }
  if (j.contains("run_start")) {
    const nlohmann::json& r = j["run_start"];
    TLaufStart l;
    if (!r.is_object() || !r.contains("program") || !r["program"].is_string() || !r.contains("position_mm") ||
        !dreiLesen(r["position_mm"], l.positionMm) || !r.contains("offsets") || !versatzAusJson(r["offsets"], l.versatz)) {
      fehler = "offset store " + pfad + " is corrupt: remove it and set the offsets again";
      return false;
    }
    l.programm = r["program"].get<std::string>();
    // Stored only once complete, so a bad run_start never leaves a half-filled laufStart in s.
    s.laufStart = l;
  }
  return true;
}

bool versatzSchreiben(const std::string& pfad, const std::string& port, const TVersatzStand& s, std::string& fehler) {
  nlohmann::ordered_json j = lagerKopf(kFormat, kVersion, port);
  j["offsets"] = versatzJson(s.versatz);
  if (s.laufStart) {
    nlohmann::ordered_json r;
    r["program"] = s.laufStart->programm;
    r["position_mm"] = drei(s.laufStart->positionMm);
    r["offsets"] = versatzJson(s.laufStart->versatz);
    j["run_start"] = r;
  }
  return ausgabeErsetzen(pfad, j.dump(2) + "\n", fehler, [] { return lptAbbruchAngefordert(); });
}
