/*
 * Folds the clock's seconds and nanoseconds into one 64-bit count.
 */
#include "uhr.h"

#include <time.h>

int64_t monotonNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}
