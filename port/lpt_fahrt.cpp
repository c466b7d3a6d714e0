// The vector move: step/direction signals for up to three axes along a
// straight line, timed by busy waiting on the counter.

#include <cmath>
#include <cstdint>

#include "lpt_abbruch.h"
#include "lpt_not_halt.h"
#include "lpt_echtzeit.h"
#include "lpt_fahrtbericht.h"
#include "lpt_fortschritt.h"
#include "lpt_nebensignale.h"
#include "lpt_rampe.h"
#include "lpt_zaehler.h"
#include "zeko_lpt.h"

namespace {

// Counter differences are taken over the low 32 bits, so a wrap of the
// counter's low word between two readings costs nothing.
int32_t tickDifferenz(int64_t spaeter, int64_t frueher) {
  return static_cast<int32_t>(static_cast<uint32_t>(spaeter) - static_cast<uint32_t>(frueher));
}

// A difference of 2^31 ticks or more (2.1 s at 1 GHz: the process was
// stopped, or a debugger held it) no longer fits the 32-bit difference,
// which would then read negative and keep a wait going for up to another
// 2^32 ticks. The full counter says such a wait is over.
bool ueberlang(int64_t spaeter, int64_t frueher) { return spaeter - frueher > INT32_MAX; }

struct TAchsSignale {
  uint32_t takt, richtung;
};

TAchsSignale signale(TlptAchse a) {
  switch (a) {
    case TlptAchse::X:
      return {lptBitBelegung.xTakt, lptBitBelegung.xRichtung};
    case TlptAchse::Y:
      return {lptBitBelegung.yTakt, lptBitBelegung.yRichtung};
    case TlptAchse::Z:
      break;
  }
  return {lptBitBelegung.zTakt, lptBitBelegung.zRichtung};
}

bool positiv(TlptAchse a, int32_t x, int32_t y, int32_t z) {
  switch (a) {
    case TlptAchse::X:
      return x >= 0;
    case TlptAchse::Y:
      return y >= 0;
    case TlptAchse::Z:
      break;
  }
  return z >= 0;
}

// One step: the direction line first, then the clock line's rising edge.
void schritt(TAchsSignale s, bool vorwaerts) {
  lptSetDatenBit(s.richtung, vorwaerts);
  lptSetDatenBit(s.takt, true);
}

size_t achsIndex(TlptAchse a) { return static_cast<size_t>(a); }

}  // namespace

std::array<int32_t, 3> lptSchritteGemacht{};
std::array<double, 3> lptRateBeiAbbruch{};
TlptFahrtEnde lptFahrtEnde = TlptFahrtEnde::Fertig;

const char* lptFahrtEndeText(TlptFahrtEnde e) {
  switch (e) {
    case TlptFahrtEnde::Fertig:
      break;
    case TlptFahrtEnde::Schalter:
      return "switch";
    case TlptFahrtEnde::Abbruch:
      return "abort";
  }
  return "done";
}

void lptWarteTicks(int32_t n) {
  const int64_t t0 = lptZaehlerJetzt();
  for (;;) {
    const int64_t t = lptZaehlerJetzt();
    lptNebensignaleBedienen(t);
    if (tickDifferenz(t, t0) > n || ueberlang(t, t0)) return;
  }
}

uint8_t lptFahrt(int32_t x, int32_t y, int32_t z, int32_t startFreq, int32_t arbeitsFreq,
                 int32_t rampenLaenge) {
  const TlptAchsenWahl w = lptAchsenWaehlen(x, y, z);
  lptSchritteGemacht = {};
  lptRateBeiAbbruch = {};
  lptFahrtEnde = TlptFahrtEnde::Fertig;
  if (w.n == 0) return 0;
  const TlptNebenFahrt neben;
  const TlptRampe rampe = lptRampeBerechnen(startFreq, arbeitsFreq, rampenLaenge, w.n);

  const TAchsSignale haupt = signale(w.haupt), neben1 = signale(w.neben1), neben2 = signale(w.neben2);
  const bool hauptVor = positiv(w.haupt, x, y, z), neben1Vor = positiv(w.neben1, x, y, z),
             neben2Vor = positiv(w.neben2, x, y, z);

  TlptTaktPlan plan(rampe, w.n);
  uint32_t rest = w.n;
  TlptNebenachse acc1(w.d1, w.n), acc2(w.d2, w.n);
  bool stop = false;
  // Steps emitted per axis, in the order haupt, neben1, neben2; handed to
  // lptSchritteGemacht with their signs once the move returns.
  uint32_t gemacht1 = 0, gemacht2 = 0;
  auto bericht = [&](TlptFahrtEnde ende) {
    auto mitVorzeichen = [](uint32_t n, bool vor) {
      return vor ? static_cast<int32_t>(n) : static_cast<int32_t>(0u - n);
    };
    lptSchritteGemacht[achsIndex(w.haupt)] = mitVorzeichen(w.n - rest, hauptVor);
    lptSchritteGemacht[achsIndex(w.neben1)] = mitVorzeichen(gemacht1, neben1Vor);
    lptSchritteGemacht[achsIndex(w.neben2)] = mitVorzeichen(gemacht2, neben2Vor);
    lptFahrtEnde = ende;
  };
  const uint64_t zyklenVorher = lptZyklen.load(std::memory_order_relaxed);
  // A stop (lptStoppen, heard only while the caller listens) ramps the move
  // down along its line and ends it with rest == bisRest.
  bool bremst = false;
  uint32_t bisRest = 0;

  while (rest > bisRest && !stop) {
    if (lptNotHaltPruefen() || lptAbbruchAngefordert()) {
      // The last cycle cleared its clock lines unless it ran untimed.
      lptSetDatenBit(lptBitBelegung.xTakt, false);
      lptSetDatenBit(lptBitBelegung.yTakt, false);
      lptSetDatenBit(lptBitBelegung.zTakt, false);
      bericht(TlptFahrtEnde::Abbruch);
      const double f = plan.freq();
      lptRateBeiAbbruch[achsIndex(w.haupt)] = f;
      lptRateBeiAbbruch[achsIndex(w.neben1)] = f * w.d1 / w.n;
      lptRateBeiAbbruch[achsIndex(w.neben2)] = f * w.d2 / w.n;
      return 1;
    }
    if (!bremst && lptStoppAngefordert()) {
      bremst = true;
      bisRest = rest - plan.bremsen(rest);
      if (rest == bisRest) break;
    }
    const int64_t t0 = lptZaehlerJetzt();
    schritt(haupt, hauptVor);
    --rest;
    lptZyklen.store(zyklenVorher + (w.n - rest), std::memory_order_relaxed);
    const bool schritt1 = acc1.takt();
    const bool schritt2 = acc2.takt();
    if (schritt1) schritt(neben1, neben1Vor);
    if (schritt2) schritt(neben2, neben2Vor);
    gemacht1 += schritt1 ? 1u : 0u;
    gemacht2 += schritt2 ? 1u : 0u;

    const bool ref = lptRefAktiv();
    stop = (lptFlags.RefStop && ref) || (lptFlags.StopBeiRefAktiv && ref) ||
           (lptFlags.StopBeiRefInaktiv && !ref);

    if (plan.freq() > 0) {
      const int32_t p = plan.periodeTicks(lptFrequenz);
      lptWarteTicks(p / 2);
      lptSetDatenBit(lptBitBelegung.xTakt, false);
      lptSetDatenBit(lptBitBelegung.yTakt, false);
      lptSetDatenBit(lptBitBelegung.zTakt, false);
      const int64_t t1 = lptZaehlerJetzt();
      const int32_t e = tickDifferenz(t1, t0);
      if (e > p) lptVerspaetungMerken(e - p);
      // A cycle stalled past the 32-bit range is late: one further reading,
      // as for any late cycle.
      lptWarteTicks(ueberlang(t1, t0) ? -1 : static_cast<int32_t>(static_cast<uint32_t>(p) - static_cast<uint32_t>(e)));
    }

    plan.weiter(rest);
  }
  if (bremst && !stop && rest > 0) {
    // At rest on the line, every step counted: it ends as an abort does.
    bericht(TlptFahrtEnde::Abbruch);
    return 1;
  }
  bericht(rest > 0 ? TlptFahrtEnde::Schalter : TlptFahrtEnde::Fertig);
  return 0;
}
