#pragma once
// What the view takes from the shared record. Only the same user can write
// the Tafel, but a view trusts none of it: every value it computes with
// is checked here first, and what lies out of range is dropped (a sample,
// a state: the view keeps the last good one) or held to the range (the
// record's clock rate, the travel shown).

#include <cstdint>

#include "sim_abbild.h"

// Positions, step counts and times the view works with lie within
// ±kAnsichtGrenze: the differences and sums it forms then stay far inside
// int64_t. A real machine stays many orders below.
inline constexpr int64_t kAnsichtGrenze = int64_t{1} << 60;

// The record's ticks per second, held to 1 .. 10^12.
int64_t ansichtTickProSekunde(const sim::TSimAbbild& a);

bool ansichtProbeGueltig(const sim::TSimProbe& p);
bool ansichtZustandGueltig(const sim::TSimZustand& z);

// A value held to ±kAnsichtGrenze.
int64_t ansichtBegrenzt(int64_t wert);
