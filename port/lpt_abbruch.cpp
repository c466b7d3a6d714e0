/*
 * Two lock-free atomics hold the requests: an abort flag and a three-state stop that turns into an
 * abort when no move can decelerate for it.
 */
#include "lpt_abbruch.h"

#include <atomic>

namespace {

std::atomic<bool> gAbbruch{false};
static_assert(std::atomic<bool>::is_always_lock_free, "must be usable from a signal handler");

// 0: no path move listens, 1: one listens, 2: it was asked to stop.
std::atomic<int> gStopp{0};
static_assert(std::atomic<int>::is_always_lock_free, "must be usable from a signal handler");

}  // namespace

void lptAbbrechen() { gAbbruch.store(true, std::memory_order_relaxed); }

bool lptAbbruchAngefordert() { return gAbbruch.load(std::memory_order_relaxed); }

void lptAbbruchZuruecksetzen() {
  gAbbruch.store(false, std::memory_order_relaxed);
  gStopp.store(0, std::memory_order_relaxed);
}

void lptStoppen() {
  int hoert = 1;
  // Only 1 becomes 2; finding 0 (nobody listens) or 2 (second request) fails the exchange and
  // aborts.
  if (!gStopp.compare_exchange_strong(hoert, 2, std::memory_order_relaxed)) lptAbbrechen();
}

bool lptStoppAngefordert() { return gStopp.load(std::memory_order_relaxed) == 2; }

void lptStoppHoeren(bool an) {
  if (an) {
    int nicht = 0;
    // A plain store of 1 would wipe out a pending 2.
    gStopp.compare_exchange_strong(nicht, 1, std::memory_order_relaxed);
    return;
  }
  // Read and cleared in one step, so a signal in between cannot be lost.
  if (gStopp.exchange(0, std::memory_order_relaxed) == 2) lptAbbrechen();
}
