#pragma once
// The stages of a reference run, in their order: the one sequence that the
// step-mode reference run (lptReferenzfahrt) and machine mode's
// (maschineReferenzfahrt) both walk. Each stage is a vector move that one
// stop switch of lptFlags ends; after each, the run rests a while. How far a
// stage moves, at which rates, and what a stage that misses its switch
// means is the walker's: step mode goes on, machine mode stops with the
// stage's message.

#include <array>
#include <cstdint>

#include "zeko_lpt.h"

enum class TlptRefWeg : uint8_t {
  AlleAchsen,  // all three axes forward
  Vor,         // the axis forward (away from its switch)
  Zurueck,     // the axis backward (towards its switch)
  Offset,      // the axis by the offset
};

enum class TlptRefHalt : uint8_t {
  Keiner,      // no stop switch (RefStop stays off, so the switch does not end it)
  BeiInaktiv,  // ends when the reference input releases
  BeiAktiv,    // ends when the reference input becomes active
};

struct TlptRefStufe {
  const char* name;           // as machine mode's messages say it
  bool nurBeiAktivemEingang;  // runs only while the reference input is active
  bool fuerAlle;              // runs even without a valid axis (the others need one)
  TlptRefWeg weg;
  TlptRefHalt halt;
  const char* ohneSchalter;   // machine mode: said when it ran to its end without its switch
};

inline constexpr std::array<TlptRefStufe, 5> kLptRefStufen{{
    {"free all axes", true, true, TlptRefWeg::AlleAchsen, TlptRefHalt::BeiInaktiv, "reference input not released"},
    {"release", true, false, TlptRefWeg::Vor, TlptRefHalt::BeiInaktiv, "switch not released"},
    {"search", false, false, TlptRefWeg::Zurueck, TlptRefHalt::BeiAktiv, "switch not found"},
    {"back off", false, false, TlptRefWeg::Vor, TlptRefHalt::BeiInaktiv, "switch not released"},
    {"offset", false, false, TlptRefWeg::Offset, TlptRefHalt::Keiner, nullptr},
}};

// The rest after every stage but the last, and at the end of the run, ms.
inline constexpr int32_t kLptRefPauseMs = 500;

// The stop switch of lptFlags a stage raises; null for none.
inline bool* lptRefHaltSchalter(TlptRefHalt h) {
  switch (h) {
    case TlptRefHalt::BeiInaktiv:
      return &lptFlags.StopBeiRefInaktiv;
    case TlptRefHalt::BeiAktiv:
      return &lptFlags.StopBeiRefAktiv;
    case TlptRefHalt::Keiner:
      break;
  }
  return nullptr;
}
