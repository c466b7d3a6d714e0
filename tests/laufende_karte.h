#pragma once
// The simulated card of the ostrelctl run in progress in this process (under
// the tracer too), for tests that work its inputs by hand mid-run.

#include "lpt_treiber.h"
#include "treiber_sim.h"
#include "treiber_spur.h"

inline sim::TSimKarte* laufendeKarte() {
  TPortTreiber* t = WinIoTreiber();
  if (auto* s = dynamic_cast<TSpurTreiber*>(t)) t = &s->innen();
  auto* sim = dynamic_cast<TSimTreiber*>(t);
  return sim != nullptr ? &sim->karte() : nullptr;
}
