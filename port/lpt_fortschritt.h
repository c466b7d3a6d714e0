#pragma once
// How far a running motion job has got, for a display on the thread that
// launched it. The step loop publishes one counter, a single relaxed store
// per cycle; the launcher calls the observer after each of its 10 ms sleeps,
// on its own thread, so the worker never waits for a display.

#include <atomic>
#include <cstdint>
#include <functional>

// Cycles of the leading axis run since the process started, over all moves.
// Written only by the step loop.
extern std::atomic<uint64_t> lptZyklen;

// Called by lptStartVektorfahrt and lptStartReferenzfahrt on the calling
// thread while their worker runs, after each sleep of the wait; an empty
// function switches it off. The window lets its event loop run here and may
// ask for the abort (lpt_abbruch.h); nothing in it may start a move.
void lptSetBeobachter(std::function<void()> beobachter);
