#include "ctl_aufruf.h"

#include <algorithm>

#include "zahlen.h"
#include "zitat.h"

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
  } else if (arg == "--unhomed") {
    a.ungehomt = true;
  } else if (arg == "--help" || arg == "-h") {
    a.hilfe = true;
  } else if (arg.starts_with("--address=")) {
    const auto basis = hexAdresseLesen(wert);
    if (!basis) return "--address needs a hexadecimal port address, not " + zitat(wert);
    a.adresse = *basis;
  } else if (arg.starts_with("--ref=")) {
    if (wert != "separate" && wert != "common") return "--ref is separate or common, not " + zitat(wert);
    a.refGemeinsam = wert == "common";
  } else if (arg.starts_with("--active=")) {
    if (wert != "low" && wert != "high") return "--active is low or high, not " + zitat(wert);
    a.refHighAktiv = wert == "high";
  } else {
    gelesen = false;
  }
  return std::nullopt;
}

// A command word or operand: an integer, "-" (standard input), or anything
// not starting with '-'.
bool istOperand(std::string_view arg) { return arg == "-" || siehtAusWieGanzzahl(arg) || !arg.starts_with("-"); }

void operandNehmen(std::string_view arg, TCtlAufruf& a) {
  if (a.befehl.empty())
    a.befehl = arg;
  else
    a.operanden.emplace_back(arg);
}

// "--name=value" as an option of the command; "--name" alone is a switch
// with an empty value.
std::optional<std::string> befehlsOption(std::string_view arg, TCtlAufruf& a) {
  const size_t gleich = std::min(arg.find('='), arg.size());
  if (!arg.starts_with("--") || gleich == 2) return "unknown option " + zitat(arg);
  a.optionen.emplace_back(std::string(arg.substr(2, gleich - 2)),
                          std::string(arg.substr(std::min(gleich + 1, arg.size()))));
  return std::nullopt;
}

}  // namespace

std::optional<std::string> ctlAufrufLesen(const std::vector<std::string_view>& args, TCtlAufruf& a) {
  for (std::string_view arg : args) {
    if (istOperand(arg)) {
      operandNehmen(arg, a);
      continue;
    }
    bool gelesen = false;
    if (auto fehler = globaleOption(arg, a, gelesen)) return fehler;
    if (gelesen) continue;
    if (auto fehler = befehlsOption(arg, a)) return fehler;
  }
  return std::nullopt;
}

std::optional<std::string> ctlZeileLesen(const std::vector<std::string_view>& woerter, TCtlAufruf& a) {
  a.befehl.clear();
  a.operanden.clear();
  a.optionen.clear();
  for (std::string_view wort : woerter) {
    if (istOperand(wort)) {
      operandNehmen(wort, a);
      continue;
    }
    // Checked on a scratch copy: a global option is refused here, not taken.
    TCtlAufruf probe = a;
    bool global = false;
    const auto fehler = globaleOption(wort, probe, global);
    if (global || fehler) return zitat(wort) + " is an option of the whole run: give it on the command line";
    if (auto f = befehlsOption(wort, a)) return f;
  }
  return std::nullopt;
}
