#pragma once
// Test helpers around the path planner: a program through a window of a
// given size, and the machine of the benchmarks.

#include <vector>

#include "bahn_planer.h"

// 100 steps/mm, 3000 mm/min, 200 mm/s^2 on every axis, 0.01 mm deviation.
inline TBahnGrenzen testMaschine() {
  TBahnGrenzen g;
  for (TAchsGrenze& a : g.achse) a = {100.0, 3000.0, 200.0};
  g.abweichungMm = 0.01;
  return g;
}

inline TBahnSegment gerade(int32_t dx, int32_t dy, int32_t dz, double f = 3000.0,
                           TBahnModus m = TBahnModus::Ueberschleifen) {
  TBahnSegment s;
  s.dx = dx;
  s.dy = dy;
  s.dz = dz;
  s.vorschubMmMin = f;
  s.modus = m;
  return s;
}

// The whole program through a planner with this window, as the executor
// feeds it: push while there is room, take out what is ready.
inline std::vector<TGeplantesSegment> planen(const TBahnGrenzen& g, const std::vector<TBahnSegment>& p,
                                             size_t fenster) {
  TBahnPlaner planer(g, fenster);
  std::vector<TGeplantesSegment> plan;
  for (const TBahnSegment& s : p) {
    while (planer.voll()) plan.push_back(planer.entnehmen());
    planer.schieben(s);
  }
  planer.abschliessen();
  while (planer.bereit()) plan.push_back(planer.entnehmen());
  return plan;
}
