/*
 * Converts a probing result to program coordinates; a contact merely assumed counts as not
 * measured.
 */
#include "gcode_antasten.h"

TGcodeTastpunkt gcodeTastpunkt(const TGcodeTastErgebnis& e, const std::array<double, 3>& versatz) {
  TGcodeTastpunkt t;
  for (std::size_t i = 0; i < 3; ++i) t.programmMm[i] = e.tastMm[i] - versatz[i];
  t.ausgeloest = e.ausgeloest;
  t.gemessen = !e.angenommen;
  return t;
}
