#pragma once
// The E-stop input: an input line of the pin map that, while active, ends
// every move at the next cycle of its step loop (no deceleration), through
// the abort path. It only tells Ostrel: the real E-stop must cut the drivers'
// power in hardware.
//
// Once seen active it stays tripped (latched) until lptNotHaltZuruecksetzen,
// so that the layers above can switch the outputs off, forget the position
// of the axes that were moving and refuse further commands.
//
// No E-stop is set up unless a machine profile names one (step mode keeps
// its specified behaviour).

#include "lpt_pins.h"

// The input at its connector pin and the level that means "E-stop";
// nullptr switches it off.
void lptSetNotHalt(const TlptLeitung* eingang, bool aktivHigh);
bool lptNotHaltEingerichtet();
// Reads the input once now: true while it is active (false when none is set up).
bool lptNotHaltAktiv();
// The step loops call this every cycle: an active input trips the latch and
// requests the abort. True when tripped.
bool lptNotHaltPruefen();
// Tripped since the last reset.
bool lptNotHaltAusgeloest();
void lptNotHaltZuruecksetzen();
