/*
 * Splits ostrelctl's words into a command, its operands, its own options and the global settings.
 * Both entry points sort each word the same way: operand first, then global option, then command
 * option. They differ in what a global option does: on the command line it takes effect, in a run
 * file's line it is refused.
 */
#include "ctl_aufruf.h"

#include "optionen.h"
#include <algorithm>

#include "zahlen.h"
#include "zitat.h"

namespace {

// The global options: the start options and ostrelctl's own.
std::vector<TOption> globaleOptionen(TCtlAufruf& a) {
  // The entries write into a, so the table must not outlive it.
  std::vector<TOption> t = startOptionen(a.start);
  const std::vector<TOption> eigene{
      schalterOption("--json", a.json),
      schalterOption("--unhomed", a.ungehomt),
      schalterOption("--help", a.hilfe, "-h"),
      schalterOption("--version", a.version),
      schalterOption("--verbose", a.ausfuehrlich, "-v"),
      wertOption("--address",
       [&a](std::string_view w) -> std::optional<std::string> {
         const auto basis = hexAdresseLesen(w);
         if (!basis) return "--address needs a hexadecimal port address, not " + zitat(w);
         a.adresse = *basis;
         return std::nullopt;
       }),
      wortOption("--ref", "separate", "common", "common", a.refGemeinsam),
      wortOption("--active", "low", "high", "high", a.refHighAktiv),
  };
  t.insert(t.end(), eigene.begin(), eigene.end());
  return t;
}

// gelesen tells whether the word belongs to a global option at all, so it is also true when that
// option is malformed and a message is returned.
std::optional<std::string> globaleOption(std::string_view arg, TCtlAufruf& a, bool& gelesen) {
  std::string fehler;
  const TOptionErgebnis e = optionLesen(globaleOptionen(a), arg, fehler);
  gelesen = e != TOptionErgebnis::Fremd;
  if (e == TOptionErgebnis::Fehler) return fehler;
  return std::nullopt;
}

// The first operand becomes the command and later ones its operands, wherever options stand
// between them.
void operandNehmen(std::string_view arg, TCtlAufruf& a) {
  if (a.befehl.empty())
    a.befehl = arg;
  else
    a.operanden.emplace_back(arg);
}

// "--name=value" as an option of the command; "--name" alone is a switch
// with an empty value.
std::optional<std::string> befehlsOption(std::string_view arg, TCtlAufruf& a) {
  // Without "=" gleich is the word's length. "--tief=5" has it at 6, giving "tief" and "5";
  // "--tief" gives "tief" and an empty value. A gleich of 2 means the name is empty, as in "--" or
  // "--=5".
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
  // An old command left standing would make operandNehmen take this line's command for an operand.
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
    // A malformed global option gets this message too, in place of its own.
    if (global || fehler) return zitat(wort) + " is an option of the whole run: give it on the command line";
    if (auto f = befehlsOption(wort, a)) return f;
  }
  return std::nullopt;
}
