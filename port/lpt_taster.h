#pragma once
// The probe input: an input line of the pin map that a probing move watches
// every cycle of its step loop. Unlike the E-stop it ends nothing by itself
// and latches nothing: only a move that asks for it (TlptBahnTakt::antasten)
// reads it, and decelerates along its path once it changes.
//
// No probe is set up unless a machine profile names one.

#include "lpt_pins.h"

// The input at its connector pin and the level that means "contact";
// nullptr switches it off.
void lptSetTaster(const TlptLeitung* eingang, bool aktivHigh);
bool lptTasterEingerichtet();
// Reads the input once now: true while it is in contact (false when none is
// set up, or the port cannot be read).
bool lptTasterKontakt();
