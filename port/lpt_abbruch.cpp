/*
 * Holds the abort request in one process-wide flag that stays set until reset; relaxed order
 * suffices since no other data depends on it.
 */
#include "lpt_abbruch.h"

#include <atomic>

namespace {

std::atomic<bool> gAbbruch{false};
static_assert(std::atomic<bool>::is_always_lock_free, "must be usable from a signal handler");

}  // namespace

void lptAbbrechen() { gAbbruch.store(true, std::memory_order_relaxed); }

bool lptAbbruchAngefordert() { return gAbbruch.load(std::memory_order_relaxed); }

void lptAbbruchZuruecksetzen() { gAbbruch.store(false, std::memory_order_relaxed); }
