// The reference run: free the switch, search it in the negative direction,
// back off until it releases, then move the offset. Every movement is a
// vector move that one of the stop switches in lptFlags ends.

#include "lpt_abbruch.h"
#include "lpt_pruefnaht.h"
#include "zeko_lpt.h"

namespace {

int32_t gSuchweg = kLptSuchweg;

constexpr int32_t kPauseMs = 500;

}  // namespace

void lptSetSuchweg(int32_t schritte) { gSuchweg = schritte; }

bool lptWarteMs(int32_t n) {
  // Ticks per millisecond; the low 32 bits serve as the wait.
  const auto tpm = static_cast<int32_t>(static_cast<uint32_t>(lptFrequenz / 1000));
  bool r = false;
  for (;;) {
    lptWarteTicks(tpm);
    r = lptRefAktiv();
    if (n <= 0 || lptAbbruchAngefordert()) break;
    --n;
    if (r) break;
  }
  return r;
}

void lptReferenzfahrt(char achse, int32_t offset, int32_t startFreq, int32_t refFreq,
                      int32_t rampenLaenge) {
  const bool refStop = lptFlags.RefStop;
  lptFlags.StopBeiRefInaktiv = false;
  lptFlags.StopBeiRefAktiv = false;
  lptFlags.RefStop = false;

  // Every stage runs only while no move has reported an abort.
  uint8_t abbruch = 0;
  auto fahrt = [&](int32_t x, int32_t y, int32_t z) {
    abbruch = lptFahrt(x, y, z, startFreq, refFreq, rampenLaenge);
  };
  const int32_t weg = gSuchweg;

  // A switch already pressed: move all axes away until it opens.
  if (abbruch == 0 && lptRefAktiv()) {
    lptFlags.StopBeiRefInaktiv = true;
    fahrt(weg, weg, weg);
    lptFlags.StopBeiRefInaktiv = false;
    if (abbruch == 0) lptWarteMs(kPauseMs);
  }

  int32_t ax = 0, ay = 0, az = 0;
  int32_t* zaehlung = nullptr;
  switch (achse) {
    case 'X':
    case 'x':
      zaehlung = &ax;
      break;
    case 'Y':
    case 'y':
      zaehlung = &ay;
      break;
    case 'Z':
    case 'z':
      zaehlung = &az;
      break;
    default:
      break;
  }
  // Moves the selected axis alone by s steps.
  auto achsFahrt = [&](int32_t s) {
    *zaehlung = s;
    fahrt(ax, ay, az);
    *zaehlung = 0;
  };

  if (zaehlung != nullptr) {
    // Release.
    if (abbruch == 0 && lptRefAktiv()) {
      lptFlags.StopBeiRefInaktiv = true;
      achsFahrt(weg);
      lptFlags.StopBeiRefInaktiv = false;
      if (abbruch == 0) lptWarteMs(kPauseMs);
    }
    // Search.
    if (abbruch == 0) {
      lptFlags.StopBeiRefAktiv = true;
      achsFahrt(-weg);
      lptFlags.StopBeiRefAktiv = false;
      if (abbruch == 0) lptWarteMs(kPauseMs);
    }
    // Back off.
    if (abbruch == 0) {
      lptFlags.StopBeiRefInaktiv = true;
      achsFahrt(weg);
      lptFlags.StopBeiRefInaktiv = false;
      if (abbruch == 0) lptWarteMs(kPauseMs);
    }
    // Offset: no stop switch, RefStop still off, so the switch does not end it.
    if (abbruch == 0) achsFahrt(offset);
  }

  if (abbruch == 0) lptWarteMs(kPauseMs);
  lptFlags.RefStop = refStop;
}
