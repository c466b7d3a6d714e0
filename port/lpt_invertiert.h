#pragma once
// Data lines whose electrical level is the inverse of their logical state:
// a driver that steps on a falling edge, or one whose direction input reads
// the other way. lptSetDatenBit applies it to every single-bit mask, so the
// vector move writes logical states and the pins show what the driver needs.
//
// Selecting a port (lptSetAdresse) clears it together with lptBitBelegung;
// a machine profile sets both again after the selection.

#include <cstdint>

extern uint32_t lptDatenInvertiert;
