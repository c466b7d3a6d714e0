#include "umrechnung.h"

#include <cmath>

int64_t mmZuSchritte(const TAchsProfil& a, double mm) {
  return static_cast<int64_t>(std::llround(mm * a.schritteProMm));
}

double schritteZuMm(const TAchsProfil& a, int64_t schritte) {
  return static_cast<double>(schritte) / a.schritteProMm;
}

int64_t motorSchritte(const TAchsProfil& a, int64_t maschinenSchritte) {
  return a.richtungInvertiert ? -maschinenSchritte : maschinenSchritte;
}

TWegSchritte wegSchritte(const TAchsProfil& a) { return {mmZuSchritte(a, a.wegMinMm), mmZuSchritte(a, a.wegMaxMm)}; }
