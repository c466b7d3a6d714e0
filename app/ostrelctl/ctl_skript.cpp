/*
 * Turns a run file into checked steps: text is split into words line by line, and a line that
 * passes both the command-line parser and the command's own check is appended to schritte in file
 * order.
 */
#include "ctl_skript.h"

#include <string_view>

#include "eingabe_datei.h"
#include "zitat.h"

namespace {

std::vector<std::string_view> woerter(std::string_view zeile) {
  // The cut comes before the split, so a '#' inside a word ends the line too: "where#now" leaves
  // "where".
  zeile = zeile.substr(0, zeile.find('#'));
  std::vector<std::string_view> w;
  constexpr std::string_view kLeer = " \t\r\v\f";
  size_t i = 0;
  while ((i = zeile.find_first_not_of(kLeer, i)) != std::string_view::npos) {
    const size_t ende = std::min(zeile.find_first_of(kLeer, i), zeile.size());
    w.push_back(zeile.substr(i, ende - i));
    i = ende;
  }
  return w;
}

}  // namespace

bool ctlSkriptLesen(const std::string& pfad, const TCtlAufruf& global, std::vector<TCtlSchritt>& schritte,
                    std::string& fehler) {
  return eingabeLesen(pfad, "run file", [&](std::string_view zeile, size_t n) {
    const int nummer = static_cast<int>(n);
    const std::vector<std::string_view> w = woerter(zeile);
    if (w.empty()) return true;
    // A fresh copy for this line, so that what one line sets does not carry over into the next.
    TCtlAufruf a = global;
    TCtlSchritt s;
    s.zeile = nummer;
    std::string grund;
    if (auto f = ctlZeileLesen(w, a)) {
      grund = *f;
    } else if (a.befehl.empty()) {
      grund = "no command, only options";
    } else {
      ctlSchrittPruefen(a, s, grund);
    }
    if (!grund.empty()) {
      fehler = einzeilig(pfad) + ":" + std::to_string(nummer) + ": " + grund;
      return false;
    }
    schritte.push_back(std::move(s));
    return true;
  }, fehler);
}
