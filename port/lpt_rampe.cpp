#include "lpt_rampe.h"

#include <algorithm>

TlptAchsenWahl lptAchsenWaehlen(int32_t x, int32_t y, int32_t z) {
  const uint32_t ax = lptBetrag(x), ay = lptBetrag(y), az = lptBetrag(z);
  using A = TlptAchse;
  if (ax >= ay) {
    if (ax >= az) return {A::X, A::Y, A::Z, ax, ay, az};
    return {A::Z, A::X, A::Y, az, ax, ay};
  }
  if (ay >= az) return {A::Y, A::X, A::Z, ay, ax, az};
  return {A::Z, A::X, A::Y, az, ax, ay};
}

TlptRampe lptRampeBerechnen(int32_t startFreq, int32_t arbeitsFreq, int32_t rampenLaenge, uint32_t n) {
  TlptRampe r{};
  r.startFreq = std::clamp(startFreq, 1, kMaxFreq);
  r.arbeitsFreq = std::clamp(arbeitsFreq, 1, kMaxFreq);
  rampenLaenge = std::clamp(rampenLaenge, 0, kMaxRampeMs);
  if (r.arbeitsFreq < r.startFreq) r.arbeitsFreq = r.startFreq;

  if (r.startFreq != r.arbeitsFreq) {
    // Extended precision, with the constants as plain doubles: the
    // truncation below depends on the last bit (start 100, working 200,
    // 150 ms is 60 steps, and 59 if 0.001 were a long double).
    constexpr double kSekundeProMs = 0.001;
    constexpr double kHalb = 0.5;
    const long double zeit =
        static_cast<long double>(rampenLaenge) * static_cast<long double>(kSekundeProMs);
    const long double halbePeriodenDifferenz =
        static_cast<long double>(kHalb) * (1.0L / r.startFreq - 1.0L / r.arbeitsFreq);
    // The quotient stays below 2^39 for all clamped inputs, so the 64-bit
    // truncation is defined; the ramp keeps its low 32 bits.
    const auto schritte = static_cast<int64_t>(zeit / halbePeriodenDifferenz);
    r.r = static_cast<uint32_t>(schritte);
    if (r.r != 0) r.steilheit = static_cast<double>(r.arbeitsFreq - r.startFreq) / r.r;
  }
  // The ramp may take at most half the move. The slope stays, so a shortened
  // ramp peaks below the working rate.
  if (2u * r.r > n) r.r = n >> 1;
  return r;
}
