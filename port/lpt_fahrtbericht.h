#pragma once
// What the last vector move did, for the layers that keep a machine position:
// the steps it emitted per axis and how it ended. lptFahrt fills this module
// state as it returns; a stop switch or an abort leaves the exact count of
// the steps that went out, so nothing has to be guessed afterwards.
//
// Written by the thread that ran the move; read after the launcher returned
// (the worker's fertig flag orders the two).

#include <array>
#include <cstdint>

enum class TlptFahrtEnde : uint8_t {
  Fertig,    // every step of the move went out
  Schalter,  // a stop condition of lptFlags ended it early
  Abbruch,   // lptAbbrechen ended it
};

// Steps of X, Y and Z emitted by the last lptFahrt, signed as its counts.
extern std::array<int32_t, 3> lptSchritteGemacht;
extern TlptFahrtEnde lptFahrtEnde;
// Steps per second of X, Y and Z in the cycle an abort cut the move off
// (0 for an axis at rest, and for every axis when the move ended otherwise,
// or decelerated to its start rate on a stop: lptStoppen while a listener
// waits, lptStoppHoeren). Above an axis's start rate its motor may overrun.
extern std::array<double, 3> lptRateBeiAbbruch;

// "done", "switch" or "abort": the word the reports use.
const char* lptFahrtEndeText(TlptFahrtEnde e);
