// Signal layer of zeko_lpt: driver start and stop, the counter check, port
// selection, data bits, output pins, debounced inputs and the reference logic.

#include <string>

#include "hex.h"
#include "lpt_abbruch.h"
#include "lpt_adresse.h"
#include "lpt_invertiert.h"
#include "lpt_meldung.h"
#include "lpt_nebensignale.h"
#include "lpt_treiber.h"
#include "lpt_zaehler.h"
#include "zeko_lpt.h"
#include "zitat.h"

uint16_t lptDatenPort = 0;
uint16_t lptStatusPort = 0;
uint16_t lptSteuerPort = 0;
// Scratch for the register reads below: it holds the last raw register value, and a failed read
// leaves the earlier one in place.
uint32_t lptWert = 0;
int64_t lptFrequenz = 0;
TlptBitBelegung lptBitBelegung{};
TlptFlags lptFlags{};
uint32_t lptDatenInvertiert = 0;

namespace {

bool gPortVorhanden = false;

// The only pin assignment the machines use, from the pin map.
constexpr TlptBitBelegung kBelegung{
    .xTakt = kLeitungXTakt.maske(), .xRichtung = kLeitungXRichtung.maske(), .yTakt = kLeitungYTakt.maske(),
    .yRichtung = kLeitungYRichtung.maske(), .zTakt = kLeitungZTakt.maske(), .zRichtung = kLeitungZRichtung.maske()};

}  // namespace

bool lptInit() {
  if (InitializeWinIo()) return true;
  lptMeldung(TMeldungId::TreiberFehlt);
  return false;
}

void lptExit() {
  // The board's signals stop with the program's hold on the port.
  lptNebensignaleLoslassen();
  ShutdownWinIo();
  gPortVorhanden = false;
}

bool lptTimerInit() {
  lptFrequenz = lptZaehler().frequenz();
  if (lptFrequenz > 0) return true;
  lptMeldung(TMeldungId::ZaehlerFehlt);
  return false;
}

void lptSetAdresse(std::string_view text) {
  lptNebensignaleLoslassen();  // they belong to the port chosen before
  const std::optional<uint16_t> basis = lptAdresseLesen(text);
  const uint16_t b = basis.value_or(0);
  lptDatenPort = b;
  lptStatusPort = static_cast<uint16_t>(b + 1);
  lptSteuerPort = static_cast<uint16_t>(b + 2);
  lptBitBelegung = kBelegung;
  lptDatenInvertiert = 0;
  lptSetRefEingang(false, false);
  lptSetRefStop(true);

  std::string grund;
  gPortVorhanden = WinIoWaehleBasis(basis, grund);
  if (!basis) {
    lptMeldung(TMeldungId::KeinePortadresse, {zitat(text)});
  } else if (!gPortVorhanden) {
    lptMeldung(TMeldungId::KeinPort, {hex4(b), grund});
  }
  SetPortVal(lptDatenPort, 0, 1);
}

bool lptPortVorhanden() { return gPortVorhanden; }

void lptSetRefEingang(bool gemeinsam, bool highAktiv) {
  lptFlags.RefGemeinsam = gemeinsam;
  lptFlags.RefHighAktiv = highAktiv;
}

void lptSetRefStop(bool on) { lptFlags.RefStop = on; }

void lptSetLeitungen(const TlptBitBelegung& belegung, uint32_t invertiert) {
  lptBitBelegung = belegung;
  lptDatenInvertiert = invertiert;
  // Puts every line at logical off: an inverted line rests with its bit set, so the mask itself is
  // the idle pattern.
  SetPortVal(lptDatenPort, invertiert, 1);
}

std::optional<bool> lptDatenBit(uint32_t maske) {
  uint32_t wert = 0;
  if (!GetPortVal(lptDatenPort, &wert, 1)) return std::nullopt;
  return ((wert & maske) != 0) != ((lptDatenInvertiert & maske) != 0);
}

// Read-modify-write, so the other data lines keep their levels; if the read fails, nothing is
// written. With inversion 0x02, switching mask 0x02 on clears that bit: a register of 0x03 becomes
// 0x01.
void lptSetDatenBit(uint32_t maske, bool on) {
  if ((maske & lptDatenInvertiert) != 0) on = !on;
  if (!GetPortVal(lptDatenPort, &lptWert, 1)) return;
  SetPortVal(lptDatenPort, on ? (lptWert | maske) : (lptWert & ~maske), 1);
}

void lptSetAusgang(int pin, int state) {
  const TlptLeitung* ausgang = lptAusgang(pin);
  if (ausgang == nullptr) return;
  const uint32_t maske = ausgang->maske();
  if (!GetPortVal(lptSteuerPort, &lptWert, 1)) return;
  // "reset" sets the control bit. The port inverts bits 0, 1 and 3, so that
  // drives pins 1, 14 and 17 low but pin 16 high.
  SetPortVal(lptSteuerPort, state == 0 ? (lptWert | maske) : (lptWert & ~maske), 1);
}

// High needs at least 8 of 10 reads at electrical high; 7 still count as low. A failed read counts
// as low too, and a mask that matches no status input gives false.
bool lptGetEingang(uint32_t maske) {
  const TlptLeitung* eingang = nullptr;
  for (const TlptLeitung& l : kLptEingaenge)
    if (l.maske() == maske) eingang = &l;
  int hoch = 0;
  for (int i = 0; i < 10; ++i) {
    if (!GetPortVal(lptStatusPort, &lptWert, 1)) continue;
    if (eingang != nullptr && eingang->pegel(lptWert)) ++hoch;
  }
  return hoch > 7;
}

// All 30 reads are made before the flags choose. With separate low-active switches one low pin is
// enough, so failed reads report the reference as active; with high-active ones they report it as
// inactive.
bool lptRefAktiv() {
  const bool a = lptGetEingang(kPin10);
  const bool b = lptGetEingang(kPin11);
  const bool c = lptGetEingang(kPin12);
  if (lptFlags.RefGemeinsam) return lptFlags.RefHighAktiv ? b : !b;
  if (lptFlags.RefHighAktiv) return a || b || c;
  return !a || !b || !c;
}

namespace {

// One look at the gate's two conditions, both always sampled.
bool e1TorOffen() {
  const bool e1 = lptGetEingang(kPin13E1);
  const bool r = lptRefAktiv();
  return e1 || r;
}

}  // namespace

void lptWarteAufE1(bool enabled) {
  if (!enabled) return;
  while (!e1TorOffen() && !lptAbbruchAngefordert()) {
  }
}

// The gate is looked at before the limit, so an open gate wins even with maxTicks 0. One look
// takes 40 status reads, so the wait can overrun the limit by about that long. False means either
// timeout or abort.
bool lptWarteAufE1Bis(int64_t maxTicks) {
  const int64_t t0 = lptZaehlerJetzt();
  for (;;) {
    if (e1TorOffen()) return true;
    if (lptAbbruchAngefordert() || lptZaehlerJetzt() - t0 > maxTicks) return false;
  }
}
