#pragma once
// What the simulated machine looks like when it is switched on. Every run of a
// program on the simulated card starts from these values.

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "lpt_pins.h"

namespace sim {

enum class TAchse : int { X = 0, Y = 1, Z = 2 };
inline constexpr std::array<TAchse, 3> alleAchsen{TAchse::X, TAchse::Y, TAchse::Z};
inline constexpr std::size_t index(TAchse a) { return static_cast<std::size_t>(a); }

// Separate: X switch on pin 10, Y on pin 11, Z on pin 12.
// Common: the three switches in parallel on pin 11.
enum class TVerdrahtung { Getrennt, Gemeinsam };

// Level a pressed switch drives its pin to.
enum class TPolaritaet { GedruecktLow, GedruecktHigh };

inline constexpr int64_t kOhneGrenzeUnten = std::numeric_limits<int64_t>::min();
inline constexpr int64_t kOhneGrenzeOben = std::numeric_limits<int64_t>::max();

// The data lines an axis's driver listens to, and whether each is inverted
// (a driver that steps on the falling edge, or reads direction the other way).
struct TLeitungen {
  uint8_t takt;
  uint8_t richtung;
  bool taktInvertiert = false;
  bool richtungInvertiert = false;
};

struct TSimEinstellungen {
  uint16_t basis = kLptStandardAdresse;                          // the only address the card answers at
  std::array<int64_t, 3> start{3000, 2000, 1000};    // X, Y, Z position at power-on
  std::array<int64_t, 3> schalter{0, 0, 0};          // switch pressed at or below this
  // End stops: a step that would take an axis below min or above max is lost,
  // the axis stalls as a real one does against its end of travel.
  std::array<int64_t, 3> min{kOhneGrenzeUnten, kOhneGrenzeUnten, kOhneGrenzeUnten};
  std::array<int64_t, 3> max{kOhneGrenzeOben, kOhneGrenzeOben, kOhneGrenzeOben};
  TVerdrahtung verdrahtung = TVerdrahtung::Getrennt;
  TPolaritaet polaritaet = TPolaritaet::GedruecktLow;
  bool e1High = true;     // pin 13
  bool pin15High = true;  // pin 15
  // A probe contact on pin 15: while Z stands at or below this step, pin 15
  // reads the other level than pin15High gives it (the probe touches the
  // part). kOhneGrenzeUnten: no contact.
  int64_t tasterZ = kOhneGrenzeUnten;
  uint8_t steuer = 0;     // control register at power-on
  // A motor stalls above this step rate (steps/s; 0: never): a step that
  // comes sooner than 1/rate after the axis's last one is lost, and the
  // machine's position drifts from the count the program keeps. Needs the
  // card's clock in nanoseconds (TSimKarte::setUhr).
  double abrissRate = 0;
  // The wiring of the pin map, the one the port library assumes unless a
  // profile says other.
  std::array<TLeitungen, 3> leitungen{{{kLeitungXTakt.maske(), kLeitungXRichtung.maske()},
                                       {kLeitungYTakt.maske(), kLeitungYRichtung.maske()},
                                       {kLeitungZTakt.maske(), kLeitungZRichtung.maske()}}};
};

}  // namespace sim
