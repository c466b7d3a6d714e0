#include "lpt_not_halt.h"

#include <atomic>

#include "lpt_abbruch.h"
#include "lpt_treiber.h"
#include "zeko_lpt.h"

namespace {

std::atomic<const TlptLeitung*> gEingang{nullptr};
std::atomic<bool> gAktivHigh{false};
std::atomic<bool> gAusgeloest{false};

}  // namespace

void lptSetNotHalt(const TlptLeitung* eingang, bool aktivHigh) {
  gAktivHigh.store(aktivHigh, std::memory_order_relaxed);
  gEingang.store(eingang, std::memory_order_release);
}

bool lptNotHaltEingerichtet() { return gEingang.load(std::memory_order_acquire) != nullptr; }

bool lptNotHaltAktiv() {
  const TlptLeitung* e = gEingang.load(std::memory_order_acquire);
  if (e == nullptr) return false;
  // One read, into a local: the step loop calls this every cycle, and the
  // shared register scratch belongs to the caller's thread.
  uint32_t wert = 0;
  // A port that cannot be read cannot say the machine may move.
  if (!GetPortVal(lptStatusPort, &wert, 1)) return true;
  return e->pegel(wert) == gAktivHigh.load(std::memory_order_relaxed);
}

bool lptNotHaltPruefen() {
  if (gEingang.load(std::memory_order_acquire) == nullptr) return false;
  if (lptNotHaltAktiv()) {
    gAusgeloest.store(true, std::memory_order_relaxed);
    lptAbbrechen();
  }
  return gAusgeloest.load(std::memory_order_relaxed);
}

bool lptNotHaltAusgeloest() { return gAusgeloest.load(std::memory_order_relaxed); }

void lptNotHaltZuruecksetzen() { gAusgeloest.store(false, std::memory_order_relaxed); }
