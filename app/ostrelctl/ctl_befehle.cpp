#include "ctl_befehle.h"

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

}  // namespace

const std::vector<TCtlBefehl>& ctlBefehle() {
  static const std::vector<TCtlBefehl> kBefehle{
      {"inputs", "inputs", "Shows the debounced levels of pins 10, 11, 12, 13 and 15 and the reference input.",
       inputsPruefen},
      {"output", "output PIN set|reset", "Drives output pin 1, 14, 16 or 17 as the window's choice would.",
       outputPruefen},
  };
  return kBefehle;
}

const TCtlBefehl* ctlBefehl(std::string_view name) {
  for (const TCtlBefehl& b : ctlBefehle())
    if (b.name == name) return &b;
  return nullptr;
}
