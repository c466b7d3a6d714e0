#pragma once
// Data lines whose electrical level is the inverse of their logical state:
// a driver that steps on a falling edge, or one whose direction input reads
// the other way. lptSetDatenBit applies it to every single-bit mask, so the
// vector move writes logical states and the pins show what the driver needs.
//
// Selecting a port (lptSetAdresse) clears it together with lptBitBelegung;
// a machine profile sets both again after the selection.

#include <cstdint>
#include <optional>

#include "zeko_lpt.h"

extern uint32_t lptDatenInvertiert;

// A machine's wiring after the port was selected: which data bits are the
// clock and direction lines, and which of them are inverted; then every data
// line to its logical 0 (clock lines idle). The one way to set both from
// outside the port library.
void lptSetLeitungen(const TlptBitBelegung& belegung, uint32_t invertiert);

// The logical state of one data line (a single-bit mask) as the port holds
// it now; nullopt when the port cannot be read.
std::optional<bool> lptDatenBit(uint32_t maske);
