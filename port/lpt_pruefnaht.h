#pragma once
// Test seams of the motion code. Programs never call these; tests use them to
// check behaviour that would otherwise take minutes of real time.

#include <chrono>
#include <cstdint>

// How far a search or release move of the reference run asks to travel; the
// stop switch ends it long before.
inline constexpr int32_t kLptSuchweg = 5000000;
void lptSetSuchweg(int32_t schritte);

// How long the launcher sleeps between two looks at the worker's fertig flag.
inline constexpr std::chrono::microseconds kLptPollIntervall{10000};
void lptSetPollIntervall(std::chrono::microseconds intervall);
