#pragma once
// The one rounding rule from millimetres to whole steps: the step nearest to
// the position (halves away from zero). Rounding is only ever applied to an
// absolute target, never to an increment, so it cannot add up. Everything
// with a machine profile converts through maschine/umrechnung
// (mmZuSchritte), which uses this; the interpreter, which knows no profile,
// and the benchmarks use it directly.

#include <cmath>
#include <cstdint>

inline int64_t schritteGerundet(double mm, double schritteProMm) {
  return static_cast<int64_t>(std::llround(mm * schritteProMm));
}
