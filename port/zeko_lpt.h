#pragma once
// zeko_lpt: the port library. Plain functions over module-wide state; one
// instance per process.
//
// Signals: the three registers of a PC parallel port (data at the base,
// status at base + 1, control at base + 2), every access one byte through
// the driver operations. The window's thread and the motion worker use this
// state in turn, never at once (the window waits for each worker), so no
// lock guards it.

#include <cstdint>
#include <string_view>

#include "lpt_pins.h"

// ---------------------------------------------------------------- state ----

struct TlptBitBelegung {
  uint32_t xTakt;
  uint32_t xRichtung;
  uint32_t yTakt;
  uint32_t yRichtung;
  uint32_t zTakt;
  uint32_t zRichtung;
};

struct TlptFlags {
  bool RefStop;            // a move stops when the reference input is active
  bool StopBeiRefAktiv;    // switch search: stop when it becomes active
  bool StopBeiRefInaktiv;  // switch release: stop when it becomes inactive
  bool RefGemeinsam;       // one common reference input on pin 11
  bool RefHighAktiv;       // the reference input is active when its pin is high
};

extern uint16_t lptDatenPort;
extern uint16_t lptStatusPort;
extern uint16_t lptSteuerPort;
extern uint32_t lptWert;  // register scratch: every read lands here
extern int64_t lptFrequenz;
extern TlptBitBelegung lptBitBelegung;
extern TlptFlags lptFlags;

// Status-register masks of the inputs (the pin map, lpt_pins.h, has them).
inline constexpr uint32_t kPin15 = kLeitungPin15.maske();
inline constexpr uint32_t kPin13E1 = kLeitungPin13.maske();
inline constexpr uint32_t kPin12 = kLeitungPin12.maske();
inline constexpr uint32_t kPin10 = kLeitungPin10.maske();
inline constexpr uint32_t kPin11 = kLeitungPin11.maske();  // the port inverts this line

// -------------------------------------------------------------- signals ----

// Opens the port driver; on failure says "InitializeWinIo() failed".
bool lptInit();
void lptExit();
// Takes the counter frequency into lptFrequenz; says so when there is none.
bool lptTimerInit();

// Selects the port whose base address the text gives in hexadecimal. Says
// once when the text is no address or no port answers there.
void lptSetAdresse(std::string_view text);
// Whether a port answered at the last selected address.
bool lptPortVorhanden();

void lptSetRefEingang(bool gemeinsam, bool highAktiv);
void lptSetRefStop(bool on);
void lptSetDatenBit(uint32_t maske, bool on);
// Pin 1, 14, 16 or 17; state 0 is "reset", anything else "set".
void lptSetAusgang(int pin, int state);
// Debounced: true when at least 8 of 10 reads saw the pin high.
bool lptGetEingang(uint32_t maske);
bool lptRefAktiv();
// Waits, without limit, until E1 is high or the reference input is active
// (or an abort is requested).
void lptWarteAufE1(bool enabled);
// The same gate with a limit: gives up once more than maxTicks counter ticks
// have passed since the call (it looks at the inputs at least once), or when
// an abort is requested. True when E1 or the reference input opened it.
bool lptWarteAufE1Bis(int64_t maxTicks);

// --------------------------------------------------------------- motion ----

// Busy-waits until more than n counter ticks have passed since its own start
// (32-bit tick differences).
void lptWarteTicks(int32_t n);

// Moves X, Y and Z together along a straight line by the signed step counts,
// ramping the rate linearly from startFreq up to arbeitsFreq and back down
// over rampenLaenge milliseconds. Watches the reference input after every
// step and stops as lptFlags say. Returns the abort status: 0, not aborted;
// 1 when lptAbbrechen ended it.
uint8_t lptFahrt(int32_t x, int32_t y, int32_t z, int32_t startFreq, int32_t arbeitsFreq,
                 int32_t rampenLaenge);

// Pauses about n + 1 ms at most, ending early once the reference input is
// active. Returns the last reference evaluation.
bool lptWarteMs(int32_t n);

// Homes one axis ('X'/'x', 'Y'/'y', 'Z'/'z'): release, search, back off,
// offset.
void lptReferenzfahrt(char achse, int32_t offset, int32_t startFreq, int32_t refFreq,
                      int32_t rampenLaenge);

// ---------------------------------------------------------------- launch ----
// Each runs its job on a fresh time-critical worker thread and returns when
// the job is done (the calling thread sleeps in 10 ms steps meanwhile).

bool lptStartVektorfahrt(int32_t x, int32_t y, int32_t z, int32_t startFreq, int32_t arbeitsFreq,
                         int32_t rampenLaenge);
void lptStartReferenzfahrt(char achse, int32_t offset, int32_t startFreq, int32_t refFreq,
                           int32_t rampenLaenge);
