#include "lpt_meldung.h"

#include <cstdio>
#include <string>

namespace {

TMeldungsZiel gZiel;

}  // namespace

void lptSetMeldungsZiel(TMeldungsZiel ziel) { gZiel = std::move(ziel); }

void lptMeldung(std::string_view text, std::string_view titel) {
  if (gZiel) {
    gZiel(text, titel);
    return;
  }
  const std::string zeile = std::string(titel) + ": " + std::string(text) + "\n";
  std::fputs(zeile.c_str(), stderr);
}
