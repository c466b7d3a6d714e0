#include "ctl_skript.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string_view>

#include "zitat.h"

namespace {

std::vector<std::string_view> woerter(std::string_view zeile) {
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
  std::ifstream datei(pfad);
  if (!datei) {
    fehler = "cannot read run file " + zitat(pfad) + ": " + std::strerror(errno);
    return false;
  }
  std::string zeile;
  int nummer = 0;
  while (std::getline(datei, zeile)) {
    ++nummer;
    const std::vector<std::string_view> w = woerter(zeile);
    if (w.empty()) continue;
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
  }
  if (datei.bad()) {
    fehler = "cannot read run file " + zitat(pfad) + ": " + std::strerror(errno);
    return false;
  }
  return true;
}
