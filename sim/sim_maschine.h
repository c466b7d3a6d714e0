#pragma once
// Three stepper axes behind the data lines, with a reference switch each.
// An axis counts one step on every rising edge of its clock line, in the
// direction its direction line shows at that moment (high = positive),
// unless that step would take it past one of its end stops: then the step is
// lost and counted as such.

#include <array>
#include <cstdint>

#include "sim_einstellungen.h"

namespace sim {

// Inputs a person can work by hand in the simulator view: the three switches,
// E1 (pin 13) and pin 15.
enum class THandeingabe : int { SchalterX = 0, SchalterY = 1, SchalterZ = 2, E1 = 3, Pin15 = 4 };
inline constexpr std::size_t kHandeingaben = 5;

class TSimMaschine {
 public:
  explicit TSimMaschine(const TSimEinstellungen& e = {});

  // The data register changed from alt to neu, at zeitNs on the card's
  // clock (-1: none; no step is then judged by its rate).
  void datenGeschrieben(uint8_t alt, uint8_t neu, int64_t zeitNs = -1);

  int64_t position(TAchse a) const { return pos_[index(a)]; }
  uint64_t schritte(TAchse a) const { return schritte_[index(a)]; }
  // Clock edges that found the axis at an end stop.
  uint64_t verloren(TAchse a) const { return verloren_[index(a)]; }
  // Clock edges that came above the stall rate (TSimEinstellungen::abrissRate).
  uint64_t abgerissen(TAchse a) const { return abgerissen_[index(a)]; }
  // Pressed by the axis standing at or below its switch, or held by hand.
  bool schalterGedrueckt(TAchse a) const {
    return pos_[index(a)] <= e_.schalter[index(a)] || hand_[index(a)];
  }

  // The probe contact (TSimEinstellungen::tasterZ) is closed.
  bool tasterKontakt() const {
    return e_.tasterZ != kOhneGrenzeUnten && pos_[index(TAchse::Z)] <= e_.tasterZ;
  }
  // Electrical level of the status input pins 10, 11, 12, 13 and 15.
  bool pinPegel(int pin) const;
  // The status register as a real port presents it: bit 7 reads the inverse
  // of pin 11, bits 0 to 2 read 0.
  uint8_t statusRegister() const;

  void setE1(bool high) { e_.e1High = high; }
  void setPosition(TAchse a, int64_t p) { pos_[index(a)] = p; }
  // A switch held pressed whatever the axis position; E1 or pin 15 pressed:
  // at the other level than its setting gives it.
  void setVonHand(THandeingabe e, bool gedrueckt) { hand_[static_cast<std::size_t>(e)] = gedrueckt; }
  bool vonHand(THandeingabe e) const { return hand_[static_cast<std::size_t>(e)]; }
  const TSimEinstellungen& einstellungen() const { return e_; }

 private:
  bool referenzPin(int pin) const;

  TSimEinstellungen e_;
  std::array<int64_t, 3> pos_;
  std::array<uint64_t, 3> schritte_{};
  std::array<uint64_t, 3> verloren_{};
  std::array<uint64_t, 3> abgerissen_{};
  std::array<int64_t, 3> letzterTakt_{-1, -1, -1};  // ns of the last clock edge
  std::array<bool, kHandeingaben> hand_{};
};

}  // namespace sim
