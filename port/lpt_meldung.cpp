/*
 * Passes each message or note to the target the program has set, or else writes it as one line to
 * standard error. The two targets are plain globals without a lock, so setting one must not
 * overlap with a send on another thread.
 */
#include "lpt_meldung.h"

#include <cerrno>
#include <cstdio>
#include <string>

namespace {

TMeldungsZiel gZiel;
THinweisZiel gHinweisZiel;

void zeileAufStderr(std::string_view text) {
  // Built whole and written by one fputs, so another thread's stdio output cannot split the line.
  const std::string zeile = std::string(program_invocation_short_name) + ": " + std::string(text) + "\n";
  std::fputs(zeile.c_str(), stderr);
}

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

void lptMeldungAmEnde(std::string_view text) { zeileAufStderr(text); }

void lptSetHinweisZiel(THinweisZiel ziel) { gHinweisZiel = std::move(ziel); }

void lptHinweis(std::string_view text, THinweisStufe stufe) {
  if (gHinweisZiel) {
    gHinweisZiel(text, stufe);
    return;
  }
  if (stufe == THinweisStufe::Wichtig) zeileAufStderr(text);
}
