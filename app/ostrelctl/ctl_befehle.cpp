#include "ctl_befehle.h"

#include "lpt_abbruch.h"
#include "zahlen.h"
#include "zeko_lpt.h"

namespace {

// Checks that the command got exactly n operands and only the options it
// knows.
bool formPruefen(const TCtlAufruf& a, size_t n, std::vector<std::string_view> erlaubt,
                 std::string& fehler) {
  if (a.operanden.size() != n) {
    fehler = a.befehl + " takes " + std::to_string(n) + " operand" + (n == 1 ? "" : "s") + ", got " +
             std::to_string(a.operanden.size());
    return false;
  }
  for (const auto& [name, wert] : a.optionen) {
    bool bekannt = false;
    for (std::string_view e : erlaubt) bekannt = bekannt || e == name;
    if (!bekannt) {
      fehler = "unknown option '--" + name + "' for " + a.befehl;
      return false;
    }
  }
  return true;
}

// A decimal operand or option value in the 32-bit range.
bool zahl(std::string_view was, const std::string& text, int32_t& wert, std::string& fehler) {
  const auto z = ganzzahlLesen(text);
  if (!z) {
    fehler = std::string(was) + " needs a decimal integer in the 32-bit range, not '" + text + "'";
    return false;
  }
  wert = *z;
  return true;
}

// Reads --name=value options that are numbers into their defaults' places.
bool zahlOptionen(const TCtlAufruf& a, std::initializer_list<std::pair<std::string_view, int32_t*>> ziele,
                  std::string& fehler) {
  for (const auto& [name, wert] : a.optionen)
    for (const auto& [zielName, ziel] : ziele)
      if (name == zielName && !zahl("--" + name, wert, *ziel, fehler)) return false;
  return true;
}

const char* pegel(bool hoch) { return hoch ? "high" : "low"; }

TCtlLauf inputsPruefen(const TCtlAufruf& a, std::string& fehler) {
  if (!formPruefen(a, 0, {}, fehler)) return {};
  return [](TCtlAusgabe& aus) {
    struct Eingang {
      const char* name;
      uint32_t maske;
    };
    static constexpr Eingang kEingaenge[] = {
        {"pin10", kPin10}, {"pin11", kPin11}, {"pin12", kPin12}, {"pin13", kPin13E1}, {"pin15", kPin15}};
    auto& inputs = aus.json["inputs"];
    for (const Eingang& e : kEingaenge) {
      const bool hoch = lptGetEingang(e.maske);
      inputs[e.name] = pegel(hoch);
      aus.zeilen.push_back(std::string(e.name) + ": " + pegel(hoch));
    }
    const bool ref = lptRefAktiv();
    aus.json["reference_active"] = ref;
    aus.zeilen.push_back(std::string("reference: ") + (ref ? "active" : "inactive"));
    return kCtlOk;
  };
}

TCtlLauf outputPruefen(const TCtlAufruf& a, std::string& fehler) {
  if (!formPruefen(a, 2, {}, fehler)) return {};
  const std::string& pinText = a.operanden[0];
  const int pin = pinText == "1" ? 1 : pinText == "14" ? 14 : pinText == "16" ? 16 : pinText == "17" ? 17 : 0;
  if (pin == 0) {
    fehler = "unknown output pin '" + pinText + "' (1, 14, 16 or 17)";
    return {};
  }
  const std::string& zustand = a.operanden[1];
  if (zustand != "set" && zustand != "reset") {
    fehler = "output state is set or reset, not '" + zustand + "'";
    return {};
  }
  const bool setzen = zustand == "set";
  return [pin, setzen, zustand](TCtlAusgabe& aus) {
    lptSetAusgang(pin, setzen ? 1 : 0);
    // "reset" sets the control bit; the port drives pin 16 as the bit is and
    // the other three inverted.
    const bool hoch = (pin == 16) ? !setzen : setzen;
    aus.json["output"] = {{"pin", pin}, {"state", zustand}, {"level", pegel(hoch)}};
    aus.zeilen.push_back("pin" + std::to_string(pin) + ": " + zustand + " (level " + pegel(hoch) + ")");
    return kCtlOk;
  };
}

TCtlLauf movePruefen(const TCtlAufruf& a, std::string& fehler) {
  if (!formPruefen(a, 3, {"start", "work", "ramp"}, fehler)) return {};
  int32_t x = 0, y = 0, z = 0, start = 400, arbeit = 1200, rampe = 200;
  if (!zahl("X", a.operanden[0], x, fehler) || !zahl("Y", a.operanden[1], y, fehler) ||
      !zahl("Z", a.operanden[2], z, fehler) ||
      !zahlOptionen(a, {{"start", &start}, {"work", &arbeit}, {"ramp", &rampe}}, fehler))
    return {};
  return [=](TCtlAusgabe& aus) {
    lptStartVektorfahrt(x, y, z, start, arbeit, rampe);
    const bool abgebrochen = lptAbbruchAngefordert();
    aus.json["move"] = {{"x", x},         {"y", y},         {"z", z},          {"start", start},
                        {"work", arbeit}, {"ramp", rampe}, {"aborted", abgebrochen}};
    aus.zeilen.push_back("move: X=" + std::to_string(x) + " Y=" + std::to_string(y) + " Z=" + std::to_string(z) +
                         " (start " + std::to_string(start) + ", work " + std::to_string(arbeit) + ", ramp " +
                         std::to_string(rampe) + " ms)" + (abgebrochen ? " aborted" : ""));
    return kCtlOk;
  };
}

TCtlLauf homePruefen(const TCtlAufruf& a, std::string& fehler) {
  if (!formPruefen(a, 1, {"offset", "ref-freq", "start", "ramp"}, fehler)) return {};
  const std::string& achse = a.operanden[0];
  std::string achsen;
  if (achse == "all")
    achsen = "zxy";  // Z first, clear of the work, then X and Y
  else if (achse.size() == 1 && std::string_view("xyzXYZ").find(achse[0]) != std::string_view::npos)
    achsen = achse;
  if (achsen.empty()) {
    fehler = "unknown axis '" + achse + "' (x, y, z or all)";
    return {};
  }
  int32_t offset = 25, refFreq = 600, start = 400, rampe = 200;
  if (!zahlOptionen(a, {{"offset", &offset}, {"ref-freq", &refFreq}, {"start", &start}, {"ramp", &rampe}},
                    fehler))
    return {};
  return [=](TCtlAusgabe& aus) {
    for (char c : achsen) {
      if (lptAbbruchAngefordert()) break;
      lptStartReferenzfahrt(c, offset, start, refFreq, rampe);
    }
    const bool abgebrochen = lptAbbruchAngefordert();
    aus.json["home"] = {{"axes", achsen}, {"offset", offset}, {"ref_freq", refFreq},
                        {"start", start}, {"ramp", rampe},    {"aborted", abgebrochen}};
    aus.zeilen.push_back("home: " + achsen + " (offset " + std::to_string(offset) + ", ref-freq " +
                         std::to_string(refFreq) + ", start " + std::to_string(start) + ", ramp " +
                         std::to_string(rampe) + " ms)" + (abgebrochen ? " aborted" : ""));
    return kCtlOk;
  };
}

}  // namespace

const std::vector<TCtlBefehl>& ctlBefehle() {
  static const std::vector<TCtlBefehl> kBefehle{
      {"inputs", "inputs", "Shows the debounced levels of pins 10, 11, 12, 13 and 15 and the reference input.",
       inputsPruefen},
      {"output", "output PIN set|reset", "Drives output pin 1, 14, 16 or 17 as the window's choice would.",
       outputPruefen},
      {"move", "move X Y Z [--start=F] [--work=F] [--ramp=MS]",
       "Vector move by signed step counts (defaults: start 400, work 1200 steps/s, ramp 200 ms).", movePruefen},
      {"home", "home AXIS|all [--offset=N] [--ref-freq=F] [--start=F] [--ramp=MS]",
       "Reference run of x, y or z, or all (Z, then X, then Y); defaults 25, 600, 400, 200.", homePruefen},
  };
  return kBefehle;
}

const TCtlBefehl* ctlBefehl(std::string_view name) {
  for (const TCtlBefehl& b : ctlBefehle())
    if (b.name == name) return &b;
  return nullptr;
}
