/*
 * Forwards port access to the one installed back end and refuses it until that has started.
 * Callers install a back end, initialize, choose a base, then read or write. Shutting down or
 * replacing the back end means initializing again.
 */
#include "lpt_treiber.h"

#include "lpt_meldung.h"
#include "lpt_nebensignale.h"

namespace {

std::unique_ptr<TPortTreiber> gTreiber;
// True only while gTreiber is set and started, so the functions that check it use gTreiber without
// a null test.
bool gGestartet = false;
std::string gGrund;

}  // namespace

void WinIoSetTreiber(std::unique_ptr<TPortTreiber> treiber) {
  // Must precede the assignment, which destroys the old back end.
  if (gGestartet) ShutdownWinIo();
  gTreiber = std::move(treiber);
}

TPortTreiber* WinIoTreiber() { return gTreiber.get(); }

const std::string& WinIoGrund() { return gGrund; }

bool InitializeWinIo() {
  gGrund.clear();
  if (!gTreiber) {
    gGrund = "no port driver chosen";
    return false;
  }
  if (gGestartet) return true;
  gGestartet = gTreiber->starten(gGrund);
  return gGestartet;
}

bool ShutdownWinIo() {
  if (!gGestartet) return false;
  gTreiber->beenden();
  gGestartet = false;
  return true;
}

bool GetPortVal(uint16_t port, uint32_t* value, uint8_t size) {
  if (!gGestartet || value == nullptr || size != 1) return false;
  const TlptPortZugriff zugriff;
  uint8_t b = 0;
  if (!gTreiber->lesen(port, b)) return false;
  *value = b;
  return true;
}

bool SetPortVal(uint16_t port, uint32_t value, uint8_t size) {
  if (!gGestartet || size != 1) return false;
  const TlptPortZugriff zugriff;
  // Only the low byte goes out: 0x1FF writes 0xFF.
  return gTreiber->schreiben(port, static_cast<uint8_t>(value & 0xFFu));
}

bool WinIoWaehleBasis(std::optional<uint16_t> basis, std::string& grund) {
  if (!gGestartet) {
    grund = lptText(TMeldungId::TreiberNichtGestartet);
    return false;
  }
  // grund stays untouched here.
  if (!basis) {
    gTreiber->keineBasis();
    return false;
  }
  return gTreiber->waehleBasis(*basis, grund);
}
