#pragma once
// A parallel-port card that exists only in memory, with the simulated machine
// behind it. It answers at one base address (data, status, control register
// at base, base + 1, base + 2) and nowhere else.
//
// Plain deterministic code: no threads, no clock of its own. Tests use it to
// make reads fail and to read back every register access in order.

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "sim_einstellungen.h"
#include "sim_maschine.h"

namespace sim {

class TSimSpiegel;

struct TZugriff {
  enum class Art : uint8_t { Lesen, Schreiben };
  Art art;
  uint16_t port;
  uint8_t wert;   // written value, or the value read (0 when the read failed)
  bool ok;
  int64_t zeit;   // from the clock set with setUhr, else 0
  bool operator==(const TZugriff&) const = default;
};

class TSimKarte {
 public:
  explicit TSimKarte(const TSimEinstellungen& e = {});

  uint16_t basis() const { return basis_; }
  bool antwortetAn(uint16_t port) const;

  bool lesen(uint16_t port, uint8_t& wert);
  bool schreiben(uint16_t port, uint8_t wert);

  TSimMaschine& maschine() { return maschine_; }
  const TSimMaschine& maschine() const { return maschine_; }
  uint8_t daten() const { return daten_; }
  uint8_t steuer() const { return steuer_; }

  // Electrical level of an output pin (1, 14, 16, 17). The port drives pins
  // 1, 14 and 17 inverted from their control bits, pin 16 as the bit is.
  bool ausgangsPegel(int pin) const;

  // --- test aids ---
  void leseFehlerAlle(bool an) { alleFehlschlagen_ = an; }
  // Every n-th read fails (counted over all registers); 0 switches it off.
  void leseFehlerJedes(uint32_t n) { fehlerJedes_ = n; leseZaehler_ = 0; }
  // Status reads take these values in turn before the machine answers again.
  void statusFolge(std::vector<uint8_t> werte);

  void protokollieren(bool an) { protokollAn_ = an; }
  const std::vector<TZugriff>& protokoll() const { return protokoll_; }
  void protokollLeeren() { protokoll_.clear(); }
  void setUhr(std::function<int64_t()> uhr) { uhr_ = std::move(uhr); }
  bool hatUhr() const { return static_cast<bool>(uhr_); }
  // The clock set with setUhr, or 0.
  int64_t jetzt() const { return uhr_ ? uhr_() : 0; }

  // Shows the card to the simulator view: after every access the mirror
  // publishes what changed, and status reads see the inputs pressed there.
  // nullptr detaches it; the mirror must outlive its attachment.
  void setSpiegel(TSimSpiegel* spiegel) { spiegel_ = spiegel; }

 private:
  void merke(TZugriff::Art art, uint16_t port, uint8_t wert, bool ok);

  uint16_t basis_;
  TSimMaschine maschine_;
  uint8_t daten_ = 0;
  uint8_t steuer_ = 0;

  bool alleFehlschlagen_ = false;
  uint32_t fehlerJedes_ = 0;
  uint32_t leseZaehler_ = 0;
  std::deque<uint8_t> statusFolge_;

  bool protokollAn_ = false;
  std::vector<TZugriff> protokoll_;
  std::function<int64_t()> uhr_;
  TSimSpiegel* spiegel_ = nullptr;
};

}  // namespace sim
