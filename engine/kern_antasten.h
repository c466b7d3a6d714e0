#pragma once
// A probing move: from where the machine stands in a straight line toward a
// target at a feed, watching the probe input (lpt_taster) every cycle. When
// the input changes (contact made, or lost) the motion decelerates along the
// line within the axes' acceleration and stops; the point of the change is
// the probed position. The steps are never lost on the way (the stop is a
// ramp), so the position stays exact.

#include <array>
#include <cstdint>
#include <string>

#include "umrechnung.h"

struct TMaschine;

struct TKernTastung {
  std::string fehler;           // did not run: the store, no probe, the planner
  bool getroffen = false;       // the input changed on the way
  bool schonDa = false;         // it read so before the first step: nothing moved
  bool abgebrochen = false;     // an abort or the E-stop ended the move
  TAchsWerte tastSchritte{};    // machine steps where the change was seen
  TAchsWerte endeSchritte{};    // where the machine came to rest
  double bremsMm = 0;           // the deceleration distance from the feed
};

// bisKontakt: true stops on contact made (G38.2, G38.3), false on contact
// lost (G38.4, G38.5). The feed is capped by the axes' rates. The store
// says "moving" during the move and holds the exact position after it.
TKernTastung kernAntasten(TMaschine& m, const TAchsWerte& ziel, double vorschubMmMin, bool bisKontakt);
