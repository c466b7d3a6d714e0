#include "lpt_taster.h"

#include <atomic>

#include "lpt_treiber.h"
#include "zeko_lpt.h"

namespace {

std::atomic<const TlptLeitung*> gEingang{nullptr};
std::atomic<bool> gAktivHigh{false};

}  // namespace

void lptSetTaster(const TlptLeitung* eingang, bool aktivHigh) {
  gAktivHigh.store(aktivHigh, std::memory_order_relaxed);
  gEingang.store(eingang, std::memory_order_release);
}

bool lptTasterEingerichtet() { return gEingang.load(std::memory_order_acquire) != nullptr; }

bool lptTasterKontakt() {
  const TlptLeitung* e = gEingang.load(std::memory_order_acquire);
  if (e == nullptr) return false;
  // One read into a local, as the E-stop's: called every cycle of the loop.
  uint32_t wert = 0;
  if (!GetPortVal(lptStatusPort, &wert, 1)) return false;
  return e->pegel(wert) == gAktivHigh.load(std::memory_order_relaxed);
}
