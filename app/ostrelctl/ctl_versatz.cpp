/*
 * Sets and lists the offsets that turn machine positions into work coordinates, and the tool
 * lengths that go with them. Each check function parses its arguments once and returns a closure
 * with the values; the closure reads the machine and the offset store only when it runs, so it
 * sees what earlier commands of a run file left behind. The rule behind the arithmetic is: machine
 * position = system origin + G92 offset + tool length (Z only) + work position. zero and probe
 * solve it for the origin, tool --touch-off for the length. Changes are made in a copy and take
 * effect when the store or table is written.
 */
#include "ctl_versatz.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "ctl_maschine.h"
#include "datei_zugang.h"
#include "gcode_werkzeuge.h"
#include "kern_antasten.h"
#include "kern_versatz.h"
#include "lpt_abbruch.h"
#include "maschine.h"
#include "maschinen_kern.h"
#include "profil.h"
#include "zitat.h"

namespace {

// The axis index runs from 0 to 2 for X, Y and Z, which relies on these letters being consecutive
// in the character set.
char gross(size_t i) { return static_cast<char>('X' + static_cast<int>(i)); }
std::string klein(size_t i) { return std::string(1, static_cast<char>('x' + static_cast<int>(i))); }

// Values that would round to zero are printed as plain 0.0, so -0.0004 gives "0.000" and not
// "-0.000".
std::string mm(double wert) {
  char t[32];
  std::snprintf(t, sizeof t, "%.3f", std::fabs(wert) < 5e-4 ? 0.0 : wert);
  return t;
}
// Rounds to thousandths. Adding 0.0 turns a negative zero into a positive one: -0.0004 rounds to
// -0.0 and leaves as 0.0.
double mmJson(double wert) { return std::round(wert * 1000.0) / 1000.0 + 0.0; }

nlohmann::ordered_json dreiJson(const std::array<double, 3>& v) {
  nlohmann::ordered_json j;
  for (size_t i = 0; i < 3; ++i) j[klein(i)] = mmJson(v[i]);
  return j;
}
std::string dreiText(const std::array<double, 3>& v) {
  std::string s;
  for (size_t i = 0; i < 3; ++i) s += std::string(i ? " " : "") + gross(i) + "=" + mm(v[i]);
  return s;
}

// The position is kept in steps; each axis is converted with its own profile.
std::array<double, 3> maschinenMm(const TMaschine& m) {
  std::array<double, 3> p{};
  for (size_t i = 0; i < 3; ++i) p[i] = schritteZuMm(m.profil.achsen[i], m.stand.schritte[i]);
  return p;
}

// The closures dereference ctlMaschine(), so each check function calls this before anything else.
bool brauchtProfil(const TCtlAufruf& a, std::string& fehler) {
  if (ctlMaschinenModus()) return true;
  fehler = a.befehl + " works in machine mode only: give a machine profile with --profile=FILE";
  return false;
}

// The axes' values of "X=0 Y=0": the operands.
bool achsWerte(const TCtlAufruf& a, const std::vector<std::string>& ops, std::array<std::optional<double>, 3>& w,
               std::string& fehler) {
  if (ops.empty()) {
    fehler = a.befehl + " needs at least one of X=MM, Y=MM, Z=MM";
    return false;
  }
  for (const std::string& op : ops) {
    const std::string_view achsen = "xyzXYZ";
    // At least three characters are needed, so "X=" without a number is refused here, before the
    // parsing.
    if (op.size() < 3 || op[1] != '=' || achsen.find(op[0]) == std::string_view::npos) {
      fehler = a.befehl + " takes X=MM, Y=MM and Z=MM, not " + zitat(op);
      return false;
    }
    // The string holds the letters twice, so the remainder by 3 drops the case: "Y" is found at 4
    // and gives 1, just as "y" at 1 does.
    const size_t i = achsen.find(op[0]) % 3;
    const std::string zahl = op.substr(2);
    char* ende = nullptr;
    const double d = std::strtod(zahl.c_str(), &ende);
    // strtod alone would also take "inf", "0x10", "1e3" or a leading blank; the character list
    // leaves plain decimals only. The comparison with the end refuses trailing text such as "1-2".
    if (ende != zahl.c_str() + zahl.size() || !std::isfinite(d) || std::fabs(d) > 1e6 ||
        zahl.find_first_not_of("0123456789+-.") != std::string::npos) {
      fehler = std::string(1, gross(i)) + " needs millimetres (such as 0 or -2.5), not " + zitat(zahl);
      return false;
    }
    // Upper and lower case share a slot, so "x=1 X=2" counts as a repeat too.
    if (w[i]) {
      fehler = std::string(1, gross(i)) + " is given twice";
      return false;
    }
    w[i] = d;
  }
  return true;
}

// The position must be sure for every axis named: known and homed.
std::optional<std::string> positionUnsicher(const TMaschine& m, const std::array<std::optional<double>, 3>& w) {
  // w serves as a mask here: only whether an axis has a value counts, not which. The result is the
  // reason for refusing, or nothing when the named axes are known and homed.
  if (!m.bekannt) return m.warnung.empty() ? std::string("position unknown: home first") : m.warnung;
  for (size_t i = 0; i < 3; ++i)
    if (w[i] && !m.stand.referenziert[i])
      return std::string(1, gross(i)) + " is not homed: its position is not sure; home first";
  return std::nullopt;
}

// Sets the origin of the active system for the named axes; the others keep theirs. The wanted
// values are captured by copy, while the position is read when the closure runs.
TCtlLauf zeroPruefen(const TCtlAufruf& a, std::string& fehler) {
  std::array<std::optional<double>, 3> w;
  if (!brauchtProfil(a, fehler) || !achsWerte(a, a.operanden, w, fehler)) return {};
  if (!a.optionen.empty()) {
    fehler = "zero takes no option";
    return {};
  }
  return [w](TCtlAusgabe& aus) {
    const TMaschine& m = ctlMaschine()->maschine();
    auto& j = aus.json["zero"];
    if (auto nein = positionUnsicher(m, w)) {
      aus.fehler = "zero: refused: " + *nein;
      j["refused"] = *nein;
      return kCtlFalscherAufruf;
    }
    const std::string pfad = kernVersatzPfad(m), port = kernVersatzPort(m);
    TVersatzStand s;
    std::string f;
    // The whole store is loaded and written back, so entries that are not touched here survive.
    if (!versatzLesen(pfad, port, s, f)) {
      aus.fehler = f;
      return kCtlNichtVerfuegbar;
    }
    TGcodeVersatz& v = s.versatz;
    const auto p = maschinenMm(m);
    // A reference into s, so that changing o changes what versatzSchreiben stores.
    auto& o = v.systeme[static_cast<size_t>(v.aktiv)];
    // Solves the position rule for the origin. With Z at 50, a G92 offset of 2, a tool length of
    // 10 and Z=5 asked for, the origin becomes 50 - 2 - 10 - 5 = 33.
    for (size_t i = 0; i < 3; ++i)
      if (w[i]) o[i] = p[i] - v.g92[i] - (i == 2 ? v.werkzeugLaengeMm : 0.0) - *w[i];
    if (!versatzSchreiben(pfad, port, s, f)) {
      aus.fehler = f;
      return kCtlNichtVerfuegbar;
    }
    // The work position is worked out again from the new offsets for all three axes, so the report
    // also covers the axes that were not named.
    const auto g = v.gesamt();
    std::array<double, 3> werk{};
    for (size_t i = 0; i < 3; ++i) werk[i] = p[i] - g[i];
    const std::string name = gcodeSystemName(v.aktiv);
    j["system"] = name;
    j["origin_mm"] = dreiJson(o);
    j["work_mm"] = dreiJson(werk);
    aus.zeilen.push_back("zero: " + name + " origin " + dreiText(o) + " mm (machine)");
    aus.zeilen.push_back("work (" + name + "): " + dreiText(werk) + " mm");
    return kCtlOk;
  };
}

// A positive number of millimetres (or mm/min) of an option.
bool mmOption(const std::string& name, const std::string& wert, bool nullErlaubt, double& ziel,
              std::string& fehler) {
  // strtod must consume the whole text. nullErlaubt admits 0, as for a plate without thickness,
  // while a feed or distance of 0 is refused. ziel is written only on success, so a default in it
  // survives a refusal.
  char* ende = nullptr;
  const double d = std::strtod(wert.c_str(), &ende);
  if (wert.empty() || *ende != '\0' || !std::isfinite(d) || d < 0 || (d == 0 && !nullErlaubt) || d > 1e6) {
    fehler = "--" + name + " needs a " + (nullErlaubt ? "" : "positive ") + "number, not " + zitat(wert);
    return false;
  }
  ziel = d;
  return true;
}

// Used when --feed is absent. The help text of probe names the same 50 mm/min, so the two have to
// change together.
constexpr double kAntastVorschubMmMin = 50;

// Checks the options, then returns a closure that refuses what can be refused at rest, moves Z
// down, and sets the Z origin from the contact. Each exit before versatzSchreiben leaves the store
// as it was.
TCtlLauf probePruefen(const TCtlAufruf& a, std::string& fehler) {
  if (!brauchtProfil(a, fehler)) return {};
  if (a.operanden.size() != 1 || (a.operanden[0] != "Z" && a.operanden[0] != "z")) {
    fehler = "probe takes one operand, the axis Z (the tool's tip down onto a touch plate)";
    return {};
  }
  // Optional rather than 0, because a plate of 0 mm is a valid answer and must differ from no
  // --plate at all.
  std::optional<double> platte, weg;
  double vorschub = kAntastVorschubMmMin;
  for (const auto& [name, wert] : a.optionen) {
    double d = 0;
    if (name == "plate") {
      if (!mmOption(name, wert, true, d, fehler)) return {};
      platte = d;
    } else if (name == "feed") {
      if (!mmOption(name, wert, false, vorschub, fehler)) return {};
    } else if (name == "distance") {
      if (!mmOption(name, wert, false, d, fehler)) return {};
      weg = d;
    } else {
      fehler = "unknown option " + zitat("--" + name) + " for probe";
      return {};
    }
  }
  if (!platte) {
    fehler = "probe needs the plate's thickness: probe Z --plate=MM";
    return {};
  }
  return [=](TCtlAusgabe& aus) {
    TMaschine& m = ctlMaschine()->maschine();
    auto& j = aus.json["probe"];
    // Only Z has to be homed; the 0.0 merely marks that axis as asked for.
    if (auto nein = positionUnsicher(m, {std::nullopt, std::nullopt, 0.0})) {
      aus.fehler = "probe: refused: " + *nein;
      j["refused"] = *nein;
      return kCtlFalscherAufruf;
    }
    // Pin 0 means that the profile names no probe input. Without one no contact could end the
    // move.
    if (m.profil.taster.pin == 0) {
      aus.fehler = "probe: refused: no probe input: name one in the profile's [probe] table";
      j["refused"] = "no probe input";
      return kCtlFalscherAufruf;
    }
    const std::string pfad = kernVersatzPfad(m), port = kernVersatzPort(m);
    TVersatzStand s;
    std::string f;
    // The store is read before the move, so an unreadable store ends the command with the tool
    // still at rest.
    if (!versatzLesen(pfad, port, s, f)) {
      aus.fehler = f;
      return kCtlNichtVerfuegbar;
    }
    // Down to the travel's end, or the distance given (no further than the travel).
    const TAchsProfil& z = m.profil.achsen[2];
    const double jetzt = schritteZuMm(z, m.stand.schritte[2]);
    // The higher of the two limits wins. From Z=10 with a travel minimum of -15, a distance of 5
    // stops at 5, while a distance of 30 would reach -20 and is held at -15.
    const double unten = weg ? std::max(z.wegMinMm, jetzt - *weg) : z.wegMinMm;
    // Starting from the present steps keeps X and Y where they are; only Z gets a new target.
    TAchsWerte ziel = m.stand.schritte;
    ziel[2] = mmZuSchritte(z, unten);
    // Compared in steps, after rounding, so a distance too short to make one step is refused as
    // well, as is any target that is not below the present position.
    if (ziel[2] >= m.stand.schritte[2]) {
      aus.fehler = "probe: refused: Z stands at the end of its travel: nowhere to probe";
      j["refused"] = "at the end of travel";
      return kCtlFalscherAufruf;
    }
    const TKernTastung t = kernAntasten(m, ziel, vorschub, true);
    j["feed"] = mmJson(vorschub);
    // The outcomes are tested in order: an error of the move, an abort, a probe already in
    // contact, then no contact. The origin below is reached only after a real contact, and the
    // JSON has the end position for the outcomes after an error.
    if (!t.fehler.empty()) {
      aus.fehler = "probe: " + t.fehler;
      return kCtlNichtVerfuegbar;
    }
    j["contact"] = t.getroffen;
    j["position_steps"] = nlohmann::ordered_json{{"x", t.endeSchritte[0]}, {"y", t.endeSchritte[1]},
                                                 {"z", t.endeSchritte[2]}};
    if (t.abgebrochen) {
      aus.fehler = "probe: stopped before a contact";
      return kCtlOk;  // the abort path gives the status
    }
    if (t.schonDa) {
      aus.fehler = "probe: refused: the probe is in contact already (clear it, or lift Z)";
      return kCtlFalscherAufruf;
    }
    if (!t.getroffen) {
      aus.fehler = "probe: no contact down to Z=" + mm(unten) + " mm (machine)";
      return kCtlSchalter;
    }
    // The active system's Z origin, so that the contact reads the plate's
    // thickness (the G92 offset and the tool length in force are kept).
    const double kontakt = schritteZuMm(z, t.tastSchritte[2]);
    TGcodeVersatz& v = s.versatz;
    auto& o = v.systeme[static_cast<size_t>(v.aktiv)];
    // With contact at -42, a 10 mm plate and no other offsets, the origin becomes -52, so the
    // point of contact reads -42 + 52 = 10.
    o[2] = kontakt - v.g92[2] - v.werkzeugLaengeMm - *platte;
    if (!versatzSchreiben(pfad, port, s, f)) {
      aus.fehler = f;
      return kCtlNichtVerfuegbar;
    }
    // This one uses the resting position: stopping 0.2 mm below the contact of that example reads
    // 9.8, not 10.
    const double werk = schritteZuMm(z, t.endeSchritte[2]) - v.gesamt()[2];
    const std::string name = gcodeSystemName(v.aktiv);
    j["contact_mm"] = mmJson(kontakt);
    j["system"] = name;
    j["origin_z_mm"] = mmJson(o[2]);
    j["work_z_mm"] = mmJson(werk);
    aus.zeilen.push_back("probe: contact at Z=" + mm(kontakt) + " mm (machine), stopped " +
                         mm(schritteZuMm(z, t.tastSchritte[2]) - schritteZuMm(z, t.endeSchritte[2])) +
                         " mm below it (deceleration at most " + mm(t.bremsMm) + " mm)");
    aus.zeilen.push_back("probe: " + name + " Z origin " + mm(o[2]) + " mm (machine): the contact reads Z=" +
                         mm(*platte) + ", the machine stands at Z=" + mm(werk) + " (" + name + ")");
    return kCtlOk;
  };
}

// Reads the store and lists it as text and JSON; nothing is written and no position is needed, so
// it also works before homing.
TCtlLauf offsetsPruefen(const TCtlAufruf& a, std::string& fehler) {
  if (!brauchtProfil(a, fehler)) return {};
  if (!a.operanden.empty() || !a.optionen.empty()) {
    fehler = "offsets takes no operand and no option";
    return {};
  }
  return [](TCtlAusgabe& aus) {
    const TMaschine& m = ctlMaschine()->maschine();
    TVersatzStand s;
    std::string f;
    if (!versatzLesen(kernVersatzPfad(m), kernVersatzPort(m), s, f)) {
      aus.fehler = f;
      return kCtlNichtVerfuegbar;
    }
    const TGcodeVersatz& v = s.versatz;
    auto& j = aus.json["offsets"];
    j["active"] = gcodeSystemName(v.aktiv);
    aus.zeilen.push_back("active: " + gcodeSystemName(v.aktiv));
    for (int i = 0; i < kGcodeSysteme; ++i) {
      const auto& o = v.systeme[static_cast<size_t>(i)];
      j["systems_mm"][gcodeSystemName(i)] = dreiJson(o);
      aus.zeilen.push_back(gcodeSystemName(i) + ": " + dreiText(o) + " mm" + (i == v.aktiv ? " (active)" : ""));
    }
    j["g92_mm"] = dreiJson(v.g92);
    // The saved G92 offset is mentioned only when it differs from the one in force, here and in
    // the JSON field below.
    aus.zeilen.push_back("G92: " + dreiText(v.g92) + " mm" +
                         (v.g92 != v.g92Gespeichert ? " (G92.3 restores " + dreiText(v.g92Gespeichert) + ")" : ""));
    if (v.g92 != v.g92Gespeichert) j["g92_saved_mm"] = dreiJson(v.g92Gespeichert);
    // Both positions are optional. One that was never set is reported as zeros in the JSON and as
    // "machine zero" in the text. The key is the name in lower case, so G28 becomes g28_mm.
    for (auto [name, p] : {std::pair{"G28", &v.g28}, std::pair{"G30", &v.g30}}) {
      std::string key = name;
      key[0] = 'g';
      j[key + "_mm"] = *p ? dreiJson(**p) : dreiJson({});
      aus.zeilen.push_back(std::string(name) + ": " + (*p ? dreiText(**p) + " mm (machine)" : "machine zero"));
    }
    j["tool"] = v.werkzeug;
    j["tool_length_mm"] = mmJson(v.werkzeugLaengeMm);
    aus.zeilen.push_back("tool: T" + std::to_string(v.werkzeug) + ", length offset Z=" + mm(v.werkzeugLaengeMm) +
                         " mm" + (v.werkzeugLaengeMm == 0 ? " (none in force)" : ""));
    j["units"] = v.zoll ? "inch" : "mm";
    if (v.zoll) aus.zeilen.push_back("units: inch (G20) when the last program ended");
    return kCtlOk;
  };
}

// Lists the table, or with --touch-off or --length changes one tool. Operands after the first are
// kept apart as axis words for --touch-off.
TCtlLauf toolPruefen(const TCtlAufruf& a, std::string& fehler) {
  if (!brauchtProfil(a, fehler)) return {};
  // "tool 3 --touch-off Z=0" and "tool 3 --touch-off=Z=0" alike.
  std::vector<std::string> achsOps(a.operanden.begin() + std::min<std::ptrdiff_t>(1, std::ssize(a.operanden)),
                                   a.operanden.end());
  // An empty value means that the axis word follows as an operand of its own; only then are
  // further operands accepted.
  bool antastenOhneWert = false;
  for (const auto& [name, wert] : a.optionen)
    if (name == "touch-off" && wert.empty()) antastenOhneWert = true;
  if (!achsOps.empty() && !antastenOhneWert) {
    fehler = "tool takes one operand, the tool number (Z=MM only after --touch-off)";
    return {};
  }
  // 0 stands for "no tool named", which is free because accepted numbers start at 1.
  long nummer = 0;
  if (!a.operanden.empty()) {
    char* ende = nullptr;
    nummer = std::strtol(a.operanden[0].c_str(), &ende, 10);
    // A number too large for strtol comes back as the largest long, which the upper bound refuses
    // too.
    if (a.operanden[0].empty() || *ende != '\0' || nummer < 1 || nummer > 1000000000) {
      fehler = "tool needs a tool number of 1 or more, not " + zitat(a.operanden[0]);
      return {};
    }
  }
  std::optional<double> antasten, laenge;
  for (const auto& [name, wert] : a.optionen) {
    if (name == "touch-off") {
      std::array<std::optional<double>, 3> w;
      if (!achsWerte(a, wert.empty() ? achsOps : std::vector<std::string>{wert}, w, fehler)) return {};
      // achsWerte needs at least one axis, so once X and Y are ruled out, w[2] is certain to hold
      // a value.
      if (w[0] || w[1]) {
        fehler = "--touch-off takes Z=MM: a tool's length is along Z";
        return {};
      }
      antasten = w[2];
    } else if (name == "length") {
      char* ende = nullptr;
      const double d = std::strtod(wert.c_str(), &ende);
      if (wert.empty() || *ende != '\0' || !std::isfinite(d) || std::fabs(d) > 1e6) {
        fehler = "--length needs millimetres, not " + zitat(wert);
        return {};
      }
      laenge = d;
    } else {
      fehler = "unknown option " + zitat("--" + name) + " for tool";
      return {};
    }
  }
  // A length belongs to one tool; without this test the run would look for tool 0 and add it to
  // the table.
  if ((antasten || laenge) && nummer == 0) {
    fehler = "tool needs the tool number to set a length: tool N --touch-off Z=MM";
    return {};
  }
  if (antasten && laenge) {
    fehler = "tool takes --touch-off or --length, not both";
    return {};
  }
  return [=](TCtlAusgabe& aus) {
    const TMaschine& m = ctlMaschine()->maschine();
    const std::string pfad = werkzeugTabellePfad();
    std::string f;
    // Loaded when the command runs, so a change made by an earlier line of a run file is seen.
    auto t = werkzeugTabelleLaden(pfad, f);
    if (!t) {
      aus.fehler = f;
      return kCtlFalscherAufruf;
    }
    auto& j = aus.json["tool"];
    j["table"] = pfad;
    if (antasten || laenge) {
      double l = laenge.value_or(0);
      if (antasten) {
        // Only a touch-off depends on where the machine stands; --length skips this block and
        // works with an unknown position.
        if (auto nein = positionUnsicher(m, {std::nullopt, std::nullopt, antasten})) {
          aus.fehler = "tool: refused: " + *nein;
          return kCtlFalscherAufruf;
        }
        TVersatzStand s;
        if (!versatzLesen(kernVersatzPfad(m), kernVersatzPort(m), s, f)) {
          aus.fehler = f;
          return kCtlNichtVerfuegbar;
        }
        // The length that makes the current position read Z in the active
        // work system once G43 takes this tool.
        const TGcodeVersatz& v = s.versatz;
        // The tool length in force is left out on purpose of the formula, since the new one
        // replaces it. With Z at 50, an origin of 30, no G92 offset and Z=0 asked for, the length
        // is 50 - 30 - 0 - 0 = 20.
        l = maschinenMm(m)[2] - v.systeme[static_cast<size_t>(v.aktiv)][2] - v.g92[2] - *antasten;
      }
      TWerkzeug* w = t->finden(nummer);
      if (!w) {
        TWerkzeug neu;
        neu.nummer = neu.tasche = nummer;
        // The index is taken before the empty line is appended, so it points at that new line. The
        // pocket starts out equal to the tool number.
        neu.zeile = t->zeilen.size();
        t->zeilen.emplace_back();
        t->werkzeuge.push_back(neu);
        // The pointer is fetched after push_back, which may move the elements.
        w = &t->werkzeuge.back();
      }
      // Rounds to a millionth of a millimetre, which drops the binary noise of the subtraction
      // before the value goes into the text.
      w->laengeMm = std::round(l * 1e6) / 1e6;
      w->geaendert = true;
      // The abort test is handed over as a callback, so writing the file can notice a request to
      // stop; a failure is reported and nothing is shown as set.
      if (!ausgabeErsetzen(pfad, werkzeugTabelleText(*t), f, [] { return lptAbbruchAngefordert(); })) {
        aus.fehler = f;
        return kCtlNichtVerfuegbar;
      }
      j["set"] = {{"tool", nummer}, {"length_mm", mmJson(w->laengeMm)}};
      aus.zeilen.push_back("tool: T" + std::to_string(nummer) + " length Z=" + mm(w->laengeMm) + " mm in " + pfad);
      return kCtlOk;
    }
    nlohmann::ordered_json liste = nlohmann::ordered_json::array();
    if (t->werkzeuge.empty()) aus.zeilen.push_back("tool: no tools in " + pfad);
    for (const TWerkzeug& w : t->werkzeuge) {
      // With number 0 the filter is off and the whole table is listed.
      if (nummer != 0 && w.nummer != nummer) continue;
      liste.push_back({{"tool", w.nummer}, {"pocket", w.tasche}, {"length_mm", mmJson(w.laengeMm)},
                       {"diameter_mm", mmJson(w.durchmesserMm)}, {"comment", w.kommentar}});
      aus.zeilen.push_back("T" + std::to_string(w.nummer) + ": length Z=" + mm(w.laengeMm) + " mm, diameter " +
                           mm(w.durchmesserMm) + " mm, pocket " + std::to_string(w.tasche) +
                           (w.kommentar.empty() ? "" : " (" + w.kommentar + ")"));
    }
    // An empty table is no error when everything was asked for, but a named tool that is not found
    // is.
    if (nummer != 0 && liste.empty()) {
      aus.fehler = "tool: T" + std::to_string(nummer) + " is not in " + pfad;
      return kCtlFalscherAufruf;
    }
    j["tools"] = liste;
    return kCtlOk;
  };
}

}  // namespace

// Adds the work position to the output of another command. An unreadable store becomes a text line
// and false, without setting aus.fehler, so the caller decides whether that counts as a failure;
// no JSON field is written then.
bool ctlWerkPosition(const TMaschine& m, TCtlAusgabe& aus) {
  TVersatzStand s;
  std::string f;
  if (!versatzLesen(kernVersatzPfad(m), kernVersatzPort(m), s, f)) {
    aus.zeilen.push_back("work: unknown: " + f);
    return false;
  }
  const auto p = maschinenMm(m);
  const auto g = s.versatz.gesamt();
  std::array<double, 3> werk{};
  for (size_t i = 0; i < 3; ++i) werk[i] = p[i] - g[i];
  const std::string name = gcodeSystemName(s.versatz.aktiv);
  aus.json["system"] = name;
  aus.json["work_mm"] = dreiJson(werk);
  // The label names a tool length or G92 offset in force, since either shifts the reading away
  // from the plain system origin.
  aus.zeilen.push_back("work (" + name + (s.versatz.werkzeugLaengeMm != 0 ? ", tool length" : "") +
                       (s.versatz.g92 != std::array<double, 3>{} ? ", G92" : "") + "): " + dreiText(werk) + " mm");
  return true;
}

// Ties each command to its check function and help. The help states exit statuses, defaults and
// refusals of the closures above, so a change there has to be carried over here.
std::vector<TCtlBefehl> ctlVersatzBefehle() {
  return {
      {"zero", "zero [X=MM] [Y=MM] [Z=MM]",
       "Machine mode: touch off: the active work system's origin set so that the position reads these values.",
       zeroPruefen,
       "Sets the origin of the active work system (G54 unless a program selected another) in the offset\n"
       "store, so that where the machine stands reads X, Y, Z as given in work coordinates (the G92 offset and\n"
       "the tool length in force are kept). Nothing moves. Refused (exit status 2) while the position is\n"
       "unknown or an axis named is not homed."},
      {"probe", "probe Z --plate=MM [--feed=MM_PER_MIN] [--distance=MM]",
       "Machine mode: touch off Z on a touch plate: down until the probe input makes contact.", probePruefen,
       "Moves Z down at the feed (default 50 mm/min) until the probe input ([probe] in the profile) makes\n"
       "contact, at most the distance given or to the end of Z's travel, and decelerates to rest. Then the\n"
       "active work system's Z origin is set so that the point of contact reads the plate's thickness.\n"
       "Z must be homed. No contact: exit status 4, no offset changed; the probe in contact before the\n"
       "move: exit status 2, nothing moves."},
      {"offsets", "offsets",
       "Machine mode: the offset store: every work system's origin, the G92 offset, G28/G30 and the tool.",
       offsetsPruefen,
       "All in machine millimetres. The store lies beside the position store of the profile's port and is\n"
       "written by zero, by programs (G10, G92, G28.1, G30.1, G54-G59.3, G43, M6) and kept across runs."},
      {"tool", "tool [N] [--touch-off Z=MM | --length=MM]",
       "Machine mode: the tool table (tools.tbl in the config folder), and a tool's length.", toolPruefen,
       "Without options lists the table (one tool with N). --touch-off Z=MM sets tool N's length so that\n"
       "the position reads Z=MM in the active work system once G43 takes the tool; --length sets it as\n"
       "given. The table keeps LinuxCNC's line format (T1 P1 Z12.5 D6 ;comment); other lines stay as they\n"
       "were."},
  };
}
