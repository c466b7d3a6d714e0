#pragma once
// The monotonic clock, read in one place. The port library's counter seam
// (lpt_zaehler.h) keeps its own reading: a test scripts that one.

#include <cstdint>

// CLOCK_MONOTONIC in nanoseconds.
int64_t monotonNs();
