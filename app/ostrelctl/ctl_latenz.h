#pragma once
// ostrelctl latency [--seconds=N]: how late this PC lets a busy wait of one
// step period come back, under the scheduling the motion worker takes.
//
// A worker thread set up like the motion worker waits out periods of the
// fastest step rate (64000 steps/s) back to back on the step counter for N
// seconds (default 10, at most 3600), each measured from the end of the one
// before, and notes how much longer than its period each wait took: the
// lateness a step edge would have had. It also times the selected port's
// reference check, which every step cycle performs, and works out the
// highest step rate this PC holds:
//
//   the largest rate (at most 64000) at which
//   - 99.9 % of the periods are stretched by at most a quarter of their
//     length (p99.9 lateness <= period / 4), and
//   - a cycle's work (the reference check, ten more accesses and six
//     counter readings) takes at most half a period, since the loop waits
//     half a period after the reference check.
//
// The same figure for every period (the maximum lateness instead of the
// 99.9th percentile) is printed too, and the kernel it found (PREEMPT_RT
// or not) beside the scheduling the worker got. The waits touch no register; the port
// is read only for the cost of the reference check, so the command runs on
// any driver, the simulated card included.

#include <string>

#include "ctl_befehle.h"

TCtlLauf latenzPruefen(const TCtlAufruf& a, std::string& fehler);
