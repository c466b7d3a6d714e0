/*
 * Sums the offsets in force and names the work systems.
 */
#include "gcode_versatz.h"

std::array<double, 3> TGcodeVersatz::gesamt() const {
  std::array<double, 3> v{};
  for (std::size_t i = 0; i < 3; ++i) v[i] = systeme[static_cast<std::size_t>(aktiv)][i] + g92[i];
  v[2] += werkzeugLaengeMm;
  return v;
}

std::string gcodeSystemName(int i) {
  if (i < 0 || i >= kGcodeSysteme) return {};
  // Index 0 gives G54 and 5 gives G59; 6 goes on with G59.1.
  if (i < 6) return "G5" + std::to_string(4 + i);
  return "G59." + std::to_string(i - 5);
}
