/*
 * Converts between millimetres and steps by an axis's schritteProMm; of the functions here only
 * mmZuSchritte rounds, and wegSchritte goes through it.
 */
#include "umrechnung.h"

#include "mm_schritte.h"

int64_t mmZuSchritte(const TAchsProfil& a, double mm) { return schritteGerundet(mm, a.schritteProMm); }

double mmInSchritten(const TAchsProfil& a, double mm) { return mm * a.schritteProMm; }

// Needs a checked profile: schritteProMm is 0 in a default TAchsProfil.
double schritteZuMm(const TAchsProfil& a, int64_t schritte) {
  return static_cast<double>(schritte) / a.schritteProMm;
}

int64_t motorSchritte(const TAchsProfil& a, int64_t maschinenSchritte) {
  return a.richtungInvertiert ? -maschinenSchritte : maschinenSchritte;
}

TWegSchritte wegSchritte(const TAchsProfil& a) { return {mmZuSchritte(a, a.wegMinMm), mmZuSchritte(a, a.wegMaxMm)}; }
