#pragma once
// The one way out of a running move: a request, safe to make from a signal
// handler, that ends the move, a pause or an E1 wait at its next cycle. The
// move clears its clock lines and reports abort status 1; the reference run
// then skips its remaining stages.

// Async-signal-safe.
void lptAbbrechen();
bool lptAbbruchAngefordert();
// For programs that go on after an abort (and for tests).
void lptAbbruchZuruecksetzen();
