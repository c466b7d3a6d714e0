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

// A stop that decelerates (a category 1 stop). Async-signal-safe. While a
// path move runs that can decelerate (lptBahnGeplant listens), the first
// request makes it decelerate along its path to rest and end there, and
// then counts as an abort (lptAbbruchAngefordert), so that the program
// ends as after one; any other time, and for a second request while it
// decelerates, it is lptAbbrechen.
void lptStoppen();
bool lptStoppAngefordert();
// The path move's side: listening from lptStoppHoeren(true) on; at false,
// a stop asked meanwhile becomes an abort. Also cleared by lptAbbruchZuruecksetzen.
void lptStoppHoeren(bool an);
