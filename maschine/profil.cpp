/*
 * Turns a TOML machine profile into a checked TProfil, finds the default paths of the profile and
 * the tool table, and prints a profile as readable text. profilLaden reads the file and passes its
 * text to profilLesen, which parses it and hands the tree to pruefen. pruefen takes the tables in
 * a fixed order through TPruefer, and the first fault is thrown as TFehler, which profilLesen
 * turns into a message and nullopt. The order matters: axis, output and board pins are claimed in
 * one shared list, safe_z_mm is compared with Z's travel, and the probe pin with the E-stop pin,
 * so the earlier tables must already be read.
 */
#include "profil.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <sstream>
#include <utility>
#include <toml++/toml.h>

#include "bahn_grenzen.h"
#include "datei_zugang.h"
#include "hex.h"
#include "lpt_pins.h"
#include "umrechnung.h"

namespace {

// Declared ahead because pruefen prints its limits with it, while the definition stands after
// pruefen.
std::string zahlText(double d);

// The first fault ends the check: one clear message, nothing half-loaded.
struct TFehler {
  // The complete message with file, line, column and key, so profilLesen can pass it on unchanged.
  std::string text;
};

// Typed access to the parsed tree. Each getter either returns a value of the right type or throws
// through fehler, so pruefen never tests a result for "not there" and only checks ranges.
class TPruefer {
 public:
  explicit TPruefer(std::string datei) : datei_(std::move(datei)) {}

  // Being noreturn lets the getters use a pointer straight after their null check. A message reads
  // like "profile.toml:12:3: axis.x.step_pin: missing".
  [[noreturn]] void fehler(const toml::source_region& ort, const std::string& schluessel,
                           const std::string& was) const {
    throw TFehler{datei_ + ":" + std::to_string(ort.begin.line) + ":" + std::to_string(ort.begin.column) +
                  ": " + schluessel + ": " + was};
  }

  // A table must hold only the keys named; every one of them must be there.
  const toml::table& tabelle(const toml::table& eltern, const toml::source_region& elternOrt,
                             const std::string& pfad, std::string_view name) const {
    const toml::node* n = eltern.get(name);
    // A missing table has no position of its own, so the message points at its parent.
    if (n == nullptr) fehler(elternOrt, voll(pfad, name), "missing table");
    const toml::table* t = n->as_table();
    // Reached when the name is there but holds a plain value, such as axis = 3; the message then
    // points at that value.
    if (t == nullptr) fehler(n->source(), voll(pfad, name), "must be a table");
    return *t;
  }

  // Refuses misspelled keys. Without this, a typo in an optional key would go unnoticed and the
  // default would quietly apply. A key added to the profile must also be added to the list its
  // caller passes here.
  void nurDiese(const toml::table& t, const std::string& pfad, std::initializer_list<std::string_view> namen) const {
    for (auto&& [k, v] : t) {
      bool bekannt = false;
      for (std::string_view n : namen) bekannt = bekannt || k.str() == n;
      if (!bekannt) fehler(k.source(), voll(pfad, k.str()), "unknown key");
    }
  }

  // Also serves to find the position of a value that was already read, for a range message; in
  // that use it cannot fail.
  const toml::node& wert(const toml::table& t, const std::string& pfad, std::string_view name) const {
    const toml::node* n = t.get(name);
    if (n == nullptr) fehler(ort(t), voll(pfad, name), "missing");
    return *n;
  }

  // A number, integer or not; finite.
  double zahl(const toml::table& t, const std::string& pfad, std::string_view name) const {
    const toml::node& n = wert(t, pfad, name);
    double d = 0;
    // TOML keeps 80 and 80.0 as different types; both are accepted here, so nobody has to write
    // the decimal point.
    if (const auto* i = n.as_integer())
      d = static_cast<double>(i->get());
    else if (const auto* f = n.as_floating_point())
      d = f->get();
    else
      fehler(n.source(), voll(pfad, name), "must be a number");
    // TOML can spell inf and nan. They are stopped here because a nan makes every ordering
    // comparison false, so checks such as "home below travel_min" would let it through.
    if (!std::isfinite(d)) fehler(n.source(), voll(pfad, name), "must be a finite number");
    return d;
  }

  // Takes integers only: 2.0 is refused, not rounded. The full 64-bit value is returned, so
  // callers must check the range before they narrow it.
  int64_t ganz(const toml::table& t, const std::string& pfad, std::string_view name) const {
    const toml::node& n = wert(t, pfad, name);
    const auto* i = n.as_integer();
    if (i == nullptr) fehler(n.source(), voll(pfad, name), "must be an integer");
    return i->get();
  }

  bool schalter(const toml::table& t, const std::string& pfad, std::string_view name) const {
    const toml::node& n = wert(t, pfad, name);
    const auto* b = n.as_boolean();
    if (b == nullptr) fehler(n.source(), voll(pfad, name), "must be true or false");
    return b->get();
  }

  std::string text(const toml::table& t, const std::string& pfad, std::string_view name) const {
    const toml::node& n = wert(t, pfad, name);
    const auto* s = n.as_string();
    if (s == nullptr) fehler(n.source(), voll(pfad, name), "must be a string");
    return s->get();
  }

  // Builds the dotted key for messages: an empty path with "port" gives "port", "axis.x" with
  // "step_pin" gives "axis.x.step_pin".
  static std::string voll(const std::string& pfad, std::string_view name) {
    return pfad.empty() ? std::string(name) : pfad + "." + std::string(name);
  }

 private:
  // A table's own region; the root has none, so it points at the start.
  static toml::source_region ort(const toml::table& t) {
    toml::source_region r = t.source();
    if (r.begin.line == 0) r.begin = {1, 1};
    return r;
  }

  std::string datei_;
};

// A number checked against a condition, with the reason in the message.
struct TZahlRegel {
  std::string_view name;
  // Points into the profile being filled. The value is stored first and checked afterwards, which
  // does no harm because a failed check discards the whole profile.
  double* ziel;
  // Sees finite numbers only, since zahl has refused the others.
  bool (*gut)(double);
  const char* sonst;
};

bool positiv(double d) { return d > 0; }
// Ten times what a light stepper machine reaches; a value beyond is a typo
// (a ramp of microseconds that no motor follows).
constexpr double kHoechstBeschleunigung = 100000;
bool beschleunigung(double d) { return d > 0 && d <= kHoechstBeschleunigung; }
// Past a millimetre an arc stops being one (a full circle as a few chords).
constexpr double kHoechstBogenToleranz = 1;
bool bogenToleranz(double d) { return d > 0 && d <= kHoechstBogenToleranz; }
// Unlike the arc tolerance, 0 is a valid value here.
bool eckAbweichung(double d) { return d >= 0 && d <= kHoechstBogenToleranz; }
// For values whose limits depend on other keys, such as the travel, the home position or the safe
// height; pruefen compares those once both sides are read.
bool beliebig(double) { return true; }

// Fills a new profile table by table. It returns only when every check has passed; a throw drops
// the half-filled profile, so a caller never sees one.
TProfil pruefen(const toml::table& wurzel, const TPruefer& p, const std::string& datei) {
  TProfil prof;
  prof.datei = datei;
  const toml::source_region anfang{{1, 1}, {1, 1}, nullptr};
  // port, axis, machine and outputs are required; estop, board and probe may be left out.
  p.nurDiese(wurzel, "", {"port", "axis", "machine", "outputs", "estop", "board", "probe"});

  // [port]
  const toml::table& port = p.tabelle(wurzel, anfang, "", "port");
  p.nurDiese(port, "port", {"driver", "address"});
  prof.treiber = p.text(port, "port", "driver");
  if (prof.treiber != "auto" && prof.treiber != "sim" && prof.treiber != "ppdev" && prof.treiber != "direct")
    p.fehler(p.wert(port, "port", "driver").source(), "port.driver", "must be auto, sim, ppdev or direct");
  {
    // The string must stay alive as long as s, which is only a view into it.
    const std::string a = p.text(port, "port", "address");
    std::string_view s = a;
    if (s.starts_with("0x") || s.starts_with("0X")) s.remove_prefix(2);
    unsigned wert = 0;
    // At most four digits keep the value within 16 bits, so the cast to uint16_t below loses
    // nothing. "0x378" loses its prefix and gives 3*256 + 7*16 + 8 = 888.
    bool gut = !s.empty() && s.size() <= 4;
    for (char c : s) {
      const int z = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                                                      : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                                                               : -1;
      gut = gut && z >= 0;
      // A wrong character counts as 0 only to let the loop finish; gut stays false and the value
      // is refused afterwards.
      wert = wert * 16 + static_cast<unsigned>(z < 0 ? 0 : z);
    }
    // Address 0 is refused too, as are an empty string and a bare "0x".
    if (!gut || wert == 0)
      p.fehler(p.wert(port, "port", "address").source(), "port.address",
               "must be a hexadecimal port address such as \"0x378\"");
    prof.adresse = static_cast<uint16_t>(wert);
  }

  // [axis.x], [axis.y], [axis.z]
  const toml::table& achsen = p.tabelle(wurzel, anfang, "", "axis");
  p.nurDiese(achsen, "axis", {"x", "y", "z"});
  // Who has each pin of the port (data pins 2 to 9, outputs 1, 14, 16, 17):
  // no pin does two jobs.
  std::array<std::string, 18> belegt;
  // Claims a pin for one key, or fails naming the key that has it, as in "pin 14 is already
  // outputs.spindle_pin". It indexes belegt without a check, so the caller must first have limited
  // n to real pins. An empty entry means the pin is free.
  auto belegen = [&](const toml::source_region& ort, const std::string& wer, int64_t n) {
    const auto i = static_cast<size_t>(n);
    if (!belegt[i].empty()) p.fehler(ort, wer, "pin " + std::to_string(n) + " is already " + belegt[i]);
    belegt[i] = wer;
  };
  for (size_t i = 0; i < 3; ++i) {
    const std::string pfad = std::string("axis.") + kAchsBuchstaben[i];
    const toml::table& t = p.tabelle(achsen, achsen.source(), "axis", std::string(1, kAchsBuchstaben[i]));
    p.nurDiese(t, pfad,
               {"steps_per_mm", "direction_inverted", "start_rate_mm_min", "max_rate_mm_min", "acceleration_mm_s2",
                "travel_min_mm", "travel_max_mm", "home_position_mm", "reference_rate_mm_min",
                "reference_offset_mm", "step_pin", "step_inverted", "dir_pin", "dir_inverted"});
    TAchsProfil& a = prof.achsen[i];
    // Each rule writes straight into this axis of the profile. The comparisons between keys follow
    // after the loop, when all nine numbers are known.
    const TZahlRegel regeln[] = {
        {"steps_per_mm", &a.schritteProMm, positiv, "must be above 0"},
        {"start_rate_mm_min", &a.startRateMmMin, positiv, "must be above 0"},
        {"max_rate_mm_min", &a.maxRateMmMin, positiv, "must be above 0"},
        {"acceleration_mm_s2", &a.beschleunigungMmS2, beschleunigung, "must be above 0 and at most 100000"},
        {"travel_min_mm", &a.wegMinMm, beliebig, ""},
        {"travel_max_mm", &a.wegMaxMm, beliebig, ""},
        {"home_position_mm", &a.homePositionMm, beliebig, ""},
        {"reference_rate_mm_min", &a.referenzRateMmMin, positiv, "must be above 0"},
        {"reference_offset_mm", &a.referenzOffsetMm, beliebig, ""},
    };
    for (const TZahlRegel& r : regeln) {
      *r.ziel = p.zahl(t, pfad, r.name);
      if (!r.gut(*r.ziel)) p.fehler(p.wert(t, pfad, r.name).source(), TPruefer::voll(pfad, r.name), r.sonst);
    }
    a.richtungInvertiert = p.schalter(t, pfad, "direction_inverted");
    auto ortVon = [&](std::string_view n) { return p.wert(t, pfad, n).source(); };
    auto falsch = [&](std::string_view n, const std::string& was) {
      p.fehler(ortVon(n), TPruefer::voll(pfad, n), was);
    };
    // Equal rates are allowed; the axis then simply has no ramp between them.
    if (a.maxRateMmMin < a.startRateMmMin) falsch("max_rate_mm_min", "must not be below start_rate_mm_min");
    if (a.referenzRateMmMin > a.maxRateMmMin) falsch("reference_rate_mm_min", "must not be above max_rate_mm_min");
    // Equal ends are refused as well, since an axis without travel could not be used.
    if (!(a.wegMinMm < a.wegMaxMm)) falsch("travel_min_mm", "must be below travel_max_mm");
    // Both ends of the travel are allowed as home position, which is where a switch usually sits.
    if (a.homePositionMm < a.wegMinMm || a.homePositionMm > a.wegMaxMm)
      falsch("home_position_mm", "must lie within travel_min_mm .. travel_max_mm");
    // The travel in steps must fit a vector move's 32-bit counts, with the
    // room homing needs (1.5 times the travel).
    const double spanneSchritte = mmInSchritten(a, a.wegMaxMm - a.wegMinMm);
    // The span alone is not enough: a travel from 1000 to 1010 mm is only 10 mm long, yet its
    // positions count up to 1010 mm from zero. So the end farther from zero is checked too.
    const double grenzeSchritte = mmInSchritten(a, std::max(std::fabs(a.wegMinMm), std::fabs(a.wegMaxMm)));
    // 2e9 stays under the 32-bit limit of 2147483647. With the factor 1.5 the span itself may
    // reach about 1.33e9 steps.
    if (spanneSchritte * 1.5 > 2.0e9 || grenzeSchritte > 2.0e9)
      falsch("travel_max_mm", "the travel in steps must stay below 2e9 steps / 1.5");
    if (spanneSchritte < 1) falsch("travel_max_mm", "the travel must span at least one step");
    // The fastest rate must be a step rate the vector move can run.
    if (mmInSchritten(a, a.maxRateMmMin / 60.0) > kBahnMaxSchrittrate)
      falsch("max_rate_mm_min", "is above " + std::to_string(static_cast<int>(kBahnMaxSchrittrate)) +
                                    " steps/s at this steps_per_mm");
    // The offset moves away from the switch into the travel; homing must not
    // drive past the far end, nor park the axis on its own switch.
    if (a.referenzOffsetMm < 0 || a.referenzOffsetMm >= a.wegMaxMm - a.wegMinMm)
      falsch("reference_offset_mm", "must be at least 0 and below the travel (travel_max_mm - travel_min_mm)");
    // Ties a pin key and its inversion key to their targets, so that the step and the direction
    // line go through the same checks.
    struct TPin {
      std::string_view name, inv;
      int* pin;
      bool* invertiert;
    };
    const TPin pins[] = {{"step_pin", "step_inverted", &a.leitungen.taktPin, &a.leitungen.taktInvertiert},
                         {"dir_pin", "dir_inverted", &a.leitungen.richtungPin, &a.leitungen.richtungInvertiert}};
    for (const TPin& pin : pins) {
      const int64_t n = p.ganz(t, pfad, pin.name);
      // Must come before belegen, which uses the number as an index.
      if (n < 2 || n > 9) falsch(pin.name, "must be a data pin, 2 to 9");
      // Claiming while reading also catches an axis whose step and direction pins are the same,
      // not just a clash between two axes.
      belegen(ortVon(pin.name), TPruefer::voll(pfad, pin.name), n);
      *pin.pin = static_cast<int>(n);
      *pin.invertiert = p.schalter(t, pfad, pin.inv);
    }
  }

  // [machine]
  const toml::table& m = p.tabelle(wurzel, anfang, "", "machine");
  p.nurDiese(m, "machine",
             {"homing_order", "direction_setup_us", "step_pulse_us", "arc_tolerance_mm", "safe_z_mm", "path_mode",
              "junction_deviation_mm", "spin_up_s", "plunge_feed_mm_min", "subroutine_path"});
  prof.referenzReihenfolge = p.text(m, "machine", "homing_order");
  {
    // Collects the letters already seen, in lower case, and becomes the stored order.
    std::string r;
    bool gut = !prof.referenzReihenfolge.empty();
    for (char c : prof.referenzReihenfolge) {
      const char k = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
      // A letter found in r is a repeat. "ZXY" is accepted and stored as "zxy", "zz" is refused,
      // and "z" alone passes, so an axis may be left out of the order.
      gut = gut && (k == 'x' || k == 'y' || k == 'z') && r.find(k) == std::string::npos;
      r += k;
    }
    if (!gut)
      p.fehler(p.wert(m, "machine", "homing_order").source(), "machine.homing_order",
               "must name each of x, y, z at most once, such as \"zxy\"");
    prof.referenzReihenfolge = r;
  }
  // Reads an integer of [machine] with both limits included. The check on the 64-bit value comes
  // before the cast, so the limits passed in must fit an int.
  auto ganzIm = [&](std::string_view name, int64_t von, int64_t bis, int& ziel) {
    const int64_t n = p.ganz(m, "machine", name);
    if (n < von || n > bis)
      p.fehler(p.wert(m, "machine", name).source(), TPruefer::voll("machine", name),
               "must be " + std::to_string(von) + " to " + std::to_string(bis));
    ziel = static_cast<int>(n);
  };
  ganzIm("direction_setup_us", 0, 10000, prof.richtungsVorlaufUs);
  // The one key with a default: how long a step line stays high matters only
  // to continuous motion, and a few microseconds suit nearly every driver.
  if (m.get("step_pulse_us") != nullptr) ganzIm("step_pulse_us", 1, 1000, prof.taktPulsUs);
  const TZahlRegel regeln[] = {
      {"arc_tolerance_mm", &prof.bogenToleranzMm, bogenToleranz, "must be above 0 and at most 1"},
      {"safe_z_mm", &prof.sichereZMm, beliebig, ""},
      {"junction_deviation_mm", &prof.eckAbweichungMm, eckAbweichung, "must be 0 to 1"},
  };
  for (const TZahlRegel& r : regeln) {
    *r.ziel = p.zahl(m, "machine", r.name);
    if (!r.gut(*r.ziel)) p.fehler(p.wert(m, "machine", r.name).source(), TPruefer::voll("machine", r.name), r.sonst);
  }
  // Optional, for a resume: the spindle's time to run up, and the plunge feed.
  auto wahlweise = [&](std::string_view name, double bis, double& ziel) {
    // A key left out keeps the value that TProfil starts with.
    if (m.get(name) == nullptr) return;
    ziel = p.zahl(m, "machine", name);
    if (!(ziel >= 0 && ziel <= bis))
      p.fehler(p.wert(m, "machine", name).source(), TPruefer::voll("machine", name),
               "must be 0 to " + zahlText(bis));
  };
  wahlweise("spin_up_s", 600, prof.anlaufS);
  wahlweise("plunge_feed_mm_min", 1e6, prof.eintauchMmMin);
  if (m.get("subroutine_path") != nullptr) {
    const std::string pfade = p.text(m, "machine", "subroutine_path");
    // Relative folders count from the folder of the profile, not from the current directory, so
    // the result does not depend on where the program was started.
    const std::filesystem::path basis = std::filesystem::path(datei).parent_path();
    std::size_t a = 0;
    while (a <= pfade.size()) {
      // Without a further colon, find returns npos and min turns it into the end of the string, so
      // the last piece is handled like the others.
      const std::size_t e = std::min(pfade.find(':', a), pfade.size());
      // Skips empty pieces. For /etc/m/profile.toml, "subs::/opt/nc" gives /etc/m/subs and
      // /opt/nc: the pieces start at 0, 5 and 6, and the one at 5 is empty. The next start, 14,
      // lies past the length of 13 and ends the loop.
      if (e > a) {
        const std::filesystem::path ordner(pfade.substr(a, e - a));
        prof.subPfad.push_back((ordner.is_absolute() ? ordner : basis / ordner).lexically_normal().string());
      }
      a = e + 1;
    }
    // Happens when the string is empty or holds nothing but colons.
    if (prof.subPfad.empty())
      p.fehler(p.wert(m, "machine", "subroutine_path").source(), "machine.subroutine_path", "names no folder");
  }
  // Needs the axes read before [machine], because the limits come from Z's finished entry.
  const TAchsProfil& z = prof.achsen[2];
  if (prof.sichereZMm < z.wegMinMm || prof.sichereZMm > z.wegMaxMm)
    p.fehler(p.wert(m, "machine", "safe_z_mm").source(), "machine.safe_z_mm", "must lie within Z's travel");
  const std::string modus = p.text(m, "machine", "path_mode");
  if (modus != "exact" && modus != "blend")
    p.fehler(p.wert(m, "machine", "path_mode").source(), "machine.path_mode", "must be exact or blend");
  prof.bahnModus = modus == "exact" ? TBahnModus::Genau : TBahnModus::Ueberschleifen;

  // [outputs]
  const toml::table& o = p.tabelle(wurzel, anfang, "", "outputs");
  p.nurDiese(o, "outputs", {"spindle_pin", "spindle_dir_pin", "flood_pin", "mist_pin"});
  struct TAusgang {
    std::string_view name;
    int* ziel;
  };
  const TAusgang ausgaenge[] = {{"spindle_pin", &prof.ausgaenge.spindel},
                                {"spindle_dir_pin", &prof.ausgaenge.spindelRichtung},
                                {"flood_pin", &prof.ausgaenge.flut},
                                {"mist_pin", &prof.ausgaenge.nebel}};
  for (const TAusgang& a : ausgaenge) {
    const int64_t n = p.ganz(o, "outputs", a.name);
    const auto ort = p.wert(o, "outputs", a.name).source();
    const std::string wer = TPruefer::voll("outputs", a.name);
    // 0 is the way to say that the machine lacks this output; the key itself must still be there.
    if (n != 0 && n != 1 && n != 14 && n != 16 && n != 17) p.fehler(ort, wer, "must be 1, 14, 16, 17 or 0 (none)");
    // 0 must not be claimed: otherwise a second output set to 0 would be reported as a clash.
    if (n != 0) belegen(ort, wer, n);
    *a.ziel = static_cast<int>(n);
  }

  // [estop] and [probe], each optional: an input pin, not E1's (13), active
  // low or high. anders(pin): why the table cannot have that pin as well,
  // "" when it can.
  auto eingangLesen = [&](const char* name, auto anders) -> std::optional<std::pair<int, bool>> {
    // A missing table is no fault; the caller then leaves the profile's entry as it is.
    if (wurzel.get(name) == nullptr) return std::nullopt;
    const toml::table& t = p.tabelle(wurzel, anfang, "", name);
    p.nurDiese(t, name, {"pin", "active"});
    const int64_t n = p.ganz(t, name, "pin");
    const auto ort = p.wert(t, name, "pin").source();
    const std::string wer = TPruefer::voll(name, "pin");
    // The range test comes before the cast, since a huge 64-bit number could otherwise shrink to a
    // valid pin number.
    const TlptLeitung* l = n > 0 && n < 100 ? lptEingang(static_cast<int>(n)) : nullptr;
    if (l == nullptr) p.fehler(ort, wer, "must be an input pin (10, 11, 12, 13 or 15)");
    if (l->pin == kLeitungPin13.pin) p.fehler(ort, wer, "pin 13 is already E1");
    // The caller's own reason comes after the general checks, so anders sees only input pins other
    // than 13.
    if (const std::string warum = anders(l->pin); !warum.empty()) p.fehler(ort, wer, warum);
    const std::string aktiv = p.text(t, name, "active");
    if (aktiv != "low" && aktiv != "high")
      p.fehler(p.wert(t, name, "active").source(), TPruefer::voll(name, "active"), "must be low or high");
    // The second value is true when the input is active at high level.
    return std::pair{l->pin, aktiv == "high"};
  };

  // [estop]: only an input that nothing else reads (the reference switches
  // are on 10, 11 and 12).
  if (const auto e = eingangLesen("estop", [](int pin) {
        // Leaves pin 15 as the only choice: 13 was refused before this is asked, and 10, 11 and 12
        // get this message.
        return pin != kLeitungPin15.pin ? "pin " + std::to_string(pin) + " is already a reference switch input"
                                        : std::string();
      }))
    prof.notHalt = {e->first, e->second};

  // [board], optional: the breakout board's own signals, each on a pin no
  // other function uses.
  if (wurzel.get("board") != nullptr) {
    const toml::table& b = p.tabelle(wurzel, anfang, "", "board");
    p.nurDiese(b, "board",
               {"charge_pump_pin", "charge_pump_hz", "enable_pin", "enable_active", "spindle_pwm_pin",
                "spindle_pwm_hz", "spindle_s_min", "spindle_s_max"});
    TPlatine& pl = prof.platine;
    auto pinVonBoard = [&](std::string_view name) {
      // A missing key means the board lacks the signal and gives 0. Writing 0 is refused below,
      // unlike in [outputs], where 0 means none.
      if (b.get(name) == nullptr) return 0;
      const int64_t n = p.ganz(b, "board", name);
      const auto ort = p.wert(b, "board", name).source();
      const std::string wer = TPruefer::voll("board", name);
      if (!(n >= 2 && n <= 9) && n != 1 && n != 14 && n != 16 && n != 17)
        p.fehler(ort, wer, "must be a data pin (2 to 9) or an output pin (1, 14, 16, 17)");
      // Uses the same list as the axes and [outputs], so a charge pump on an axis's step pin is
      // refused.
      belegen(ort, wer, n);
      return static_cast<int>(n);
    };
    // Reads a number that becomes necessary once the pin key wegen is set. If it is missing, the
    // message points at that pin key, because the missing one has no position. Both limits are
    // included.
    auto noetig = [&](std::string_view name, std::string_view wegen, double von, double bis) {
      if (b.get(name) == nullptr)
        p.fehler(p.wert(b, "board", wegen).source(), TPruefer::voll("board", name),
                 "missing (board." + std::string(wegen) + " needs it)");
      const double d = p.zahl(b, "board", name);
      if (!(d >= von && d <= bis))
        p.fehler(p.wert(b, "board", name).source(), TPruefer::voll("board", name),
                 "must be " + zahlText(von) + " to " + zahlText(bis));
      return d;
    };
    // The reverse of noetig: a setting whose pin is not given is refused, so a forgotten pin shows
    // up instead of the setting being ignored.
    auto ohne = [&](std::string_view name, std::string_view pin) {
      if (b.get(name) != nullptr)
        p.fehler(p.wert(b, "board", name).source(), TPruefer::voll("board", name),
                 "needs board." + std::string(pin));
    };
    pl.pumpePin = pinVonBoard("charge_pump_pin");
    if (pl.pumpePin != 0)
      pl.pumpeHz = noetig("charge_pump_hz", "charge_pump_pin", 1, 50000);
    else
      ohne("charge_pump_hz", "charge_pump_pin");
    pl.bereitPin = pinVonBoard("enable_pin");
    if (pl.bereitPin != 0) {
      // Without the key the enable line is active high. The position lookup in the next check is
      // therefore reached only when the key exists.
      const std::string aktiv = b.get("enable_active") != nullptr ? p.text(b, "board", "enable_active") : "high";
      if (aktiv != "low" && aktiv != "high")
        p.fehler(p.wert(b, "board", "enable_active").source(), "board.enable_active", "must be low or high");
      pl.bereitAktivHigh = aktiv == "high";
    } else {
      ohne("enable_active", "enable_pin");
    }
    pl.pwmPin = pinVonBoard("spindle_pwm_pin");
    if (pl.pwmPin != 0) {
      pl.pwmHz = noetig("spindle_pwm_hz", "spindle_pwm_pin", 1, 50000);
      pl.sMax = noetig("spindle_s_max", "spindle_pwm_pin", 0, 1e6);
      // Optional, so it is looked up first; noetig then only checks its range.
      if (b.get("spindle_s_min") != nullptr) pl.sMin = noetig("spindle_s_min", "spindle_pwm_pin", 0, 1e6);
      // The S values from min to max stand for 0 to 100 % duty, so equal ends would leave no range
      // to spread that over.
      if (!(pl.sMax > pl.sMin))
        p.fehler(p.wert(b, "board", "spindle_s_max").source(), "board.spindle_s_max",
                 "must be above spindle_s_min");
    } else {
      for (std::string_view k : {"spindle_pwm_hz", "spindle_s_min", "spindle_s_max"}) ohne(k, "spindle_pwm_pin");
    }
  }

  // [probe]: any input but E1 and the E-stop. A reference switch's input may
  // carry it (homing reads it as the switch, probing as the probe).
  if (const auto t = eingangLesen("probe", [&](int pin) {
        // Needs [estop] read before, since it compares with the pin stored in prof.notHalt.
        return pin == prof.notHalt.pin ? "pin " + std::to_string(pin) + " is already the E-stop" : std::string();
      }))
    prof.taster = {t->first, t->second};
  return prof;
}

// %g keeps six significant digits and drops trailing zeros: 0.0125 stays "0.0125", but 1000000
// becomes "1e+06" and 1234567 becomes "1.23457e+06". Good for messages, not for writing a value
// that must be read back exactly. 32 bytes hold any result.
std::string zahlText(double d) {
  char t[32];
  std::snprintf(t, sizeof t, "%g", d);
  return t;
}

}  // namespace

// datei is not opened here: it names the source in messages and is the base for relative
// subroutine folders. fehler is written only on failure, so the caller must go by the returned
// optional, not by an empty fehler.
std::optional<TProfil> profilLesen(std::string_view text, const std::string& datei, std::string& fehler) {
  try {
    const toml::table wurzel = toml::parse(text, datei);
    // The profile holds its own copies of the strings, so the parsed tree may go when this
    // returns.
    return pruefen(wurzel, TPruefer(datei), datei);
  } catch (const toml::parse_error& e) {
    // Syntax faults get the same file:line:column form as those of pruefen, only without a key.
    const auto& o = e.source().begin;
    fehler = datei + ":" + std::to_string(o.line) + ":" + std::to_string(o.column) + ": " +
             std::string(e.description());
  } catch (const TFehler& e) {
    fehler = e.text;
  }
  // Reached only after one of the handlers has filled fehler.
  return std::nullopt;
}

std::optional<TProfil> profilLaden(const std::string& datei, std::string& fehler) {
  std::string text;
  // The size limit kProfilHoechstGroesse goes along with the read; when reading fails, nothing is
  // parsed and fehler goes back to the caller.
  if (!eingabeGanzLesen(datei, {"profile", kProfilHoechstGroesse, false}, text, fehler)) return std::nullopt;
  return profilLesen(text, datei, fehler);
}

// A path given by the user is returned without looking for it, so a wrong one fails with a message
// when it is loaded. Only the default path is checked, and "" means that there is none.
std::string profilFinden(const std::string& option) {
  if (!option.empty()) return option;
  std::filesystem::path basis;
  // A relative XDG_CONFIG_HOME is ignored, as the XDG rules ask, and HOME is used instead.
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x != nullptr && x[0] == '/')
    basis = x;
  else if (const char* h = std::getenv("HOME"); h != nullptr && h[0] != '\0')
    basis = std::filesystem::path(h) / ".config";
  else
    return "";
  const std::filesystem::path p = basis / "ostrel" / "profile.toml";
  std::error_code fehler;
  // With the error_code form, a folder that cannot be searched counts as "no profile" and does not
  // throw.
  return std::filesystem::exists(p, fehler) ? p.string() : "";
}

// Follows the same rule for the folder as profilFinden but does not test whether the file exists;
// "" means that neither variable gave a usable folder.
std::string werkzeugTabellePfad() {
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x != nullptr && x[0] == '/')
    return (std::filesystem::path(x) / "ostrel" / "tools.tbl").string();
  if (const char* h = std::getenv("HOME"); h != nullptr && h[0] != '\0')
    return (std::filesystem::path(h) / ".config" / "ostrel" / "tools.tbl").string();
  return "";
}

// Writes the profile as lines of text in the units of the file. The estop, charge pump, enable,
// PWM and probe lines appear only when their pin is not 0; the four outputs are always listed, as
// "none" where unused.
std::string profilBeschreibung(const TProfil& p) {
  std::string s = "profile " + p.datei + "\n";
  s += "port: driver " + p.treiber + ", address " + hex4(p.adresse) + "\n";
  for (size_t i = 0; i < 3; ++i) {
    const TAchsProfil& a = p.achsen[i];
    // Turns the lower-case axis letter into its capital by the fixed distance between the two
    // alphabets.
    const char A = static_cast<char>(kAchsBuchstaben[i] - 'a' + 'A');
    // The letter must become a string first: a char plus ": " would be pointer arithmetic, not
    // joined text.
    s += std::string(1, A) + ": " + zahlText(a.schritteProMm) + " steps/mm" +
         (a.richtungInvertiert ? " (direction inverted)" : "") + ", rate " + zahlText(a.startRateMmMin) + " .. " +
         zahlText(a.maxRateMmMin) + " mm/min, acceleration " + zahlText(a.beschleunigungMmS2) + " mm/s^2\n";
    s += "   travel " + zahlText(a.wegMinMm) + " .. " + zahlText(a.wegMaxMm) + " mm, home at " +
         zahlText(a.homePositionMm) + " mm, reference run at " + zahlText(a.referenzRateMmMin) +
         " mm/min, offset " + zahlText(a.referenzOffsetMm) + " mm\n";
    s += "   step on pin " + std::to_string(a.leitungen.taktPin) + (a.leitungen.taktInvertiert ? " inverted" : "") +
         ", direction on pin " + std::to_string(a.leitungen.richtungPin) +
         (a.leitungen.richtungInvertiert ? " inverted" : "") + "\n";
  }
  s += "homing order: " + p.referenzReihenfolge + "\n";
  s += "direction set-up " + std::to_string(p.richtungsVorlaufUs) + " us, step pulse " +
       std::to_string(p.taktPulsUs) + " us\n";
  auto pin = [](int n) { return n == 0 ? std::string("none") : "pin " + std::to_string(n); };
  s += "outputs: spindle " + pin(p.ausgaenge.spindel) + ", spindle direction " + pin(p.ausgaenge.spindelRichtung) +
       ", flood " + pin(p.ausgaenge.flut) + ", mist " + pin(p.ausgaenge.nebel) + "\n";
  if (p.notHalt.pin != 0)
    s += "estop: pin " + std::to_string(p.notHalt.pin) + ", active " + (p.notHalt.aktivHigh ? "high" : "low") + "\n";
  const TPlatine& b = p.platine;
  if (b.pumpePin != 0) s += "charge pump: pin " + std::to_string(b.pumpePin) + ", " + zahlText(b.pumpeHz) + " Hz\n";
  if (b.bereitPin != 0)
    s += "enable: pin " + std::to_string(b.bereitPin) + ", active " + (b.bereitAktivHigh ? "high" : "low") + "\n";
  // The S range is printed next to the duty it stands for; with limits 0 and 24000 the line ends
  // in "S 0 .. 24000 = 0 .. 100 %".
  if (b.pwmPin != 0)
    s += "spindle PWM: pin " + std::to_string(b.pwmPin) + ", " + zahlText(b.pwmHz) + " Hz, S " + zahlText(b.sMin) +
         " .. " + zahlText(b.sMax) + " = 0 .. 100 %\n";
  if (p.taster.pin != 0)
    s += "probe: pin " + std::to_string(p.taster.pin) + ", active " + (p.taster.aktivHigh ? "high" : "low") + "\n";
  s += "arc tolerance " + zahlText(p.bogenToleranzMm) + " mm, safe Z " + zahlText(p.sichereZMm) +
       " mm, path mode " + (p.bahnModus == TBahnModus::Genau ? "exact" : "blend") + ", junction deviation " +
       zahlText(p.eckAbweichungMm) + " mm\n";
  return s;
}
