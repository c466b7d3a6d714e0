/*
 * Turns what a job and its profile say into values and texts that a view can show as they stand. A
 * status answer goes field by field through small readers that give an empty value for a missing
 * key or a wrong type, so one bad field does not cost the others. The rest works from the profile:
 * it lists the control sockets to try and names the port's pins by the wiring. The functions work
 * on their arguments alone and keep no state between calls.
 */
#include "maschinen_stand.h"

#include <cmath>
#include <cstdio>

#include "lpt_pins.h"
#include "steuer_dienst.h"
#include "treiber_wahl.h"

namespace {

// All three axes or none: other keys are skipped, but an X, Y or Z that is no finite number
// empties the whole result, and so does a missing one. Keys in the JSON object are unique, so a
// count of 3 means that every place of mm was filled.
std::optional<std::array<double, 3>> achsenLesen(const nlohmann::json& j, const char* schluessel) {
  const auto it = j.find(schluessel);
  if (it == j.end() || !it->is_object()) return std::nullopt;
  std::array<double, 3> mm{};
  size_t gefunden = 0;
  // Walked, not looked up: the lookup's iterator inside an iterator's
  // object is more than GCC's -O3 can see is never null.
  for (const auto& [name, wert] : it->items()) {
    if (name.size() != 1 || name[0] < 'X' || name[0] > 'Z') continue;
    if (!wert.is_number() || !std::isfinite(wert.get<double>())) return std::nullopt;
    mm[static_cast<size_t>(name[0] - 'X')] = wert.get<double>();
    ++gefunden;
  }
  if (gefunden != 3) return std::nullopt;
  return mm;
}

std::string textLesen(const nlohmann::json& j, const char* schluessel) {
  const auto it = j.find(schluessel);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool wahrLesen(const nlohmann::json& j, const char* schluessel) {
  const auto it = j.find(schluessel);
  return it != j.end() && it->is_boolean() && it->get<bool>();
}

// The range is checked in 64 bits before the cast to T, so a number too big for an int gives
// nullopt and not a cut-off value. A floating-point 110.0 is no integer to the JSON library and
// gives nullopt as well.
template <typename T>
std::optional<T> ganzLesen(const nlohmann::json& j, const char* schluessel, T min, T max) {
  const auto it = j.find(schluessel);
  if (it == j.end() || !it->is_number_integer()) return std::nullopt;
  const int64_t n = it->get<int64_t>();
  if (n < static_cast<int64_t>(min) || n > static_cast<int64_t>(max)) return std::nullopt;
  return static_cast<T>(n);
}

}  // namespace

std::optional<TMaschinenStand> maschinenStandLesen(const nlohmann::json& antwort) {
  // Without "ok": true and a "state" key the answer counts as no status at all; past this line a
  // bad field only stays empty.
  if (!antwort.is_object() || !wahrLesen(antwort, "ok") || !antwort.contains("state")) return std::nullopt;
  TMaschinenStand s;
  s.aktiv = wahrLesen(antwort, "active");
  s.zustand = textLesen(antwort, "state");
  s.halt = textLesen(antwort, "hold");
  s.haltGewuenscht = wahrLesen(antwort, "hold_requested");
  s.stoppGewuenscht = wahrLesen(antwort, "stop_requested");
  s.zeile = ganzLesen<long>(antwort, "line", 0, 1L << 40);
  s.maschineMm = achsenLesen(antwort, "machine_mm");
  s.werkMm = achsenLesen(antwort, "work_mm");
  if (const auto it = antwort.find("feed_mm_min");
      it != antwort.end() && it->is_number() && std::isfinite(it->get<double>()))
    s.vorschubMmMin = it->get<double>();
  s.vorschubProzent = ganzLesen<int>(antwort, "feed_override", TKernSteuerung::kVorschubMin,
                                     TKernSteuerung::kVorschubMax);
  s.eilgangProzent = ganzLesen<int>(antwort, "rapid_override", 25, 100);
  return s;
}

std::vector<std::string> maschinenSocketPfade(const TProfil& p, const std::string& treiber) {
  const std::string art = treiber.empty() ? p.treiber : treiber;
  if (art != "auto") return {steuerSocketPfad(art, p.adresse)};
  std::vector<std::string> pfade;
  for (TTreiberArt t : {TTreiberArt::Ppdev, TTreiberArt::Direkt, TTreiberArt::Sim})
    pfade.push_back(steuerSocketPfad(lptTreiberName(t), p.adresse));
  return pfade;
}

namespace {

// The breakout board's signals, on a data pin or an output ([board]).
std::string platinenPinRolle(const TProfil& p, int pin) {
  const TPlatine& b = p.platine;
  char t[64];
  // Shared by data pins and outputs. The first match names the pin; %g drops trailing zeros, so
  // 12500 Hz reads "12.5 kHz" and 1000 Hz "1 kHz".
  if (b.pumpePin == pin) {
    std::snprintf(t, sizeof t, "Ladungspumpe %g kHz", b.pumpeHz / 1000.0);
    return t;
  }
  if (b.bereitPin == pin) return std::string("Freigabe (aktiv ") + (b.bereitAktivHigh ? "high)" : "low)");
  if (b.pwmPin == pin) {
    std::snprintf(t, sizeof t, "Spindel-PWM %g kHz", b.pwmHz / 1000.0);
    return t;
  }
  return "frei";
}

}  // namespace

std::string datenPinRolle(const TProfil* p, int pin) {
  for (size_t i = 0; i < 3; ++i) {
    const std::string achse(1, "XYZ"[i]);
    if (p == nullptr) {
      if (kLptAchsLeitungen[i].takt.pin == pin) return achse + " Takt";
      if (kLptAchsLeitungen[i].richtung.pin == pin) return achse + " Richtung";
      continue;
    }
    // With a profile its own wiring counts and the fixed table is not asked. An axis line wins
    // over a board signal on the same pin, because the board is looked up only after the loop.
    const TAchsLeitungen& l = p->achsen[i].leitungen;
    if (l.taktPin == pin) return achse + " Takt" + (l.taktInvertiert ? " (invertiert)" : "");
    if (l.richtungPin == pin) return achse + " Richtung" + (l.richtungInvertiert ? " (invertiert)" : "");
  }
  if (p != nullptr) return platinenPinRolle(*p, pin);
  return "frei";
}

std::string eingangsPinRolle(const TProfil* p, int pin) {
  // Asked before the fixed names: with the emergency stop on pin 11 the pin reads "Not-Halt" and
  // not "Y Referenzschalter".
  if (p != nullptr && p->notHalt.pin == pin)
    return std::string("Not-Halt (aktiv ") + (p->notHalt.aktivHigh ? "high)" : "low)");
  switch (pin) {
    case 10: return "X Referenzschalter";
    case 11: return "Y Referenzschalter";
    case 12: return "Z Referenzschalter";
    case 13: return "E1";
    default: return "frei";
  }
}

std::string ausgangsPinRolle(const TProfil* p, int pin) {
  if (p == nullptr) return "frei";
  const TAusgaenge& a = p->ausgaenge;
  if (a.spindel == pin) return "Spindel";
  if (a.spindelRichtung == pin) return "Spindel links";
  if (a.flut == pin) return "Kühlung (Flut)";
  if (a.nebel == pin) return "Kühlung (Nebel)";
  return platinenPinRolle(*p, pin);
}

std::string mmText(const std::optional<double>& mm) {
  if (!mm) return "-";
  char t[32];
  // Rounded before printing so that the sign can be dropped: -0.0004 becomes -0, which equals 0
  // and prints as "0.000", while 12.3456 gives "12.346".
  const double r = std::round(*mm * 1000) / 1000;
  std::snprintf(t, sizeof t, "%.3f", r == 0 ? 0.0 : r);
  return t;
}
