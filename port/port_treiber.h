#pragma once
// What a port-I/O back end must do. The driver operations (lpt_treiber.h)
// sit on exactly one of these, chosen once at start (treiber_wahl.h).
//
// A back end speaks in absolute port addresses and single bytes. Before any
// register access the port library names the base address it wants; the back
// end says whether a port answers there and, if not, why.

#include <cstdint>
#include <string>

class TPortTreiber {
 public:
  virtual ~TPortTreiber() = default;

  // Short name for messages: "sim", "ppdev", "direct".
  virtual const char* name() const = 0;

  // Obtain port access at all. On false, grund says why.
  virtual bool starten(std::string& grund) = 0;
  virtual void beenden() = 0;

  // Make the three registers at basis .. basis + 2 accessible. On false the
  // accesses fail until another base is chosen, and grund says why.
  virtual bool waehleBasis(uint16_t basis, std::string& grund) = 0;
  // No base: every access fails.
  virtual void keineBasis() = 0;

  // One byte from or to one port address; false when no port answers there.
  virtual bool lesen(uint16_t port, uint8_t& wert) = 0;
  virtual bool schreiben(uint16_t port, uint8_t wert) = 0;
};
