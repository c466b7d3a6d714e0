#include "ctl_aufruf.h"

#include "zahlen.h"

namespace {

std::string_view nachGleich(std::string_view arg) {
  const size_t p = arg.find('=');
  return p == std::string_view::npos ? std::string_view{} : arg.substr(p + 1);
}

std::optional<std::string> globaleOption(std::string_view arg, TCtlAufruf& a, bool& gelesen) {
  gelesen = true;
  std::string fehler;
  switch (startOptionLesen(arg, a.start, fehler)) {
    case TOptionErgebnis::Gelesen:
      return std::nullopt;
    case TOptionErgebnis::Fehler:
      return fehler;
    case TOptionErgebnis::Fremd:
      break;
  }
  const std::string_view wert = nachGleich(arg);
  if (arg == "--json") {
    a.json = true;
  } else if (arg == "--help" || arg == "-h") {
    a.hilfe = true;
  } else if (arg.starts_with("--address=")) {
    const auto basis = hexAdresseLesen(wert);
    if (!basis) return "--address needs a hexadecimal port address, not '" + std::string(wert) + "'";
    a.adresse = *basis;
  } else if (arg.starts_with("--ref=")) {
    if (wert != "separate" && wert != "common") return "--ref is separate or common";
    a.refGemeinsam = wert == "common";
  } else if (arg.starts_with("--active=")) {
    if (wert != "low" && wert != "high") return "--active is low or high";
    a.refHighAktiv = wert == "high";
  } else {
    gelesen = false;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> ctlAufrufLesen(const std::vector<std::string_view>& args, TCtlAufruf& a) {
  for (std::string_view arg : args) {
    if (siehtAusWieGanzzahl(arg) || !arg.starts_with("-")) {
      if (a.befehl.empty())
        a.befehl = arg;
      else
        a.operanden.emplace_back(arg);
      continue;
    }
    bool gelesen = false;
    if (auto fehler = globaleOption(arg, a, gelesen)) return fehler;
    if (gelesen) continue;
    const size_t gleich = arg.find('=');
    if (!arg.starts_with("--") || gleich == std::string_view::npos || gleich == 2)
      return "unknown option '" + std::string(arg) + "'";
    a.optionen.emplace_back(std::string(arg.substr(2, gleich - 2)), std::string(arg.substr(gleich + 1)));
  }
  return std::nullopt;
}
