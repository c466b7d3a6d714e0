#pragma once
// The high-resolution counter behind all step timing. Programs use the
// monotonic clock in nanoseconds; tests install a scripted counter
// (tests/skript_zaehler.h) so that timing code runs exactly and repeatably.

#include <cstdint>

class TZaehler {
 public:
  virtual ~TZaehler() = default;
  // Ticks per second; 0 when there is no counter.
  virtual int64_t frequenz() const = 0;
  virtual int64_t jetzt() = 0;
  // A reading for time stamps only. Watching a run must not change it: a
  // scripted counter answers without advancing.
  virtual int64_t stempel() { return jetzt(); }
};

// Installs the counter used from now on; nullptr goes back to the monotonic
// clock. Set it before a move starts, never during one.
void lptSetZaehler(TZaehler* zaehler);
TZaehler& lptZaehler();

inline int64_t lptZaehlerJetzt() { return lptZaehler().jetzt(); }
inline int64_t lptZaehlerStempel() { return lptZaehler().stempel(); }
