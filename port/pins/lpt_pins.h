#pragma once
// The pin map: every line of the parallel port the machines use, with its
// register, its bit there, its pin on the 25-pin connector, what it means
// and whether the port inverts it. The only place these facts are written;
// the port library, the simulated card and machine, the trace, the
// simulator view and ostrelctl all read them from here.

#include <array>
#include <cstdint>

// The three registers of a PC parallel port, by their distance from the base
// address.
enum class TlptRegister : uint8_t { Daten = 0, Status = 1, Steuer = 2 };

struct TlptLeitung {
  const char* name;  // its wire name in a trace
  TlptRegister reg;
  uint8_t bit;      // bit number in the register
  uint8_t pin;      // pin on the connector
  bool invertiert;  // the port drives or reads the pin inverted from its bit

  constexpr uint8_t maske() const { return static_cast<uint8_t>(1u << bit); }
  // The electrical level of the pin when its register holds wert.
  constexpr bool pegel(uint32_t wert) const { return ((wert & maske()) != 0) != invertiert; }
};

// Data register (pins 2..9, none inverted): direction on the even bits,
// clock on the odd ones, X on the lowest pair. D6 and D7 are not used.
inline constexpr TlptLeitung kLeitungXRichtung{"X_DIR", TlptRegister::Daten, 0, 2, false};
inline constexpr TlptLeitung kLeitungXTakt{"X_STEP", TlptRegister::Daten, 1, 3, false};
inline constexpr TlptLeitung kLeitungYRichtung{"Y_DIR", TlptRegister::Daten, 2, 4, false};
inline constexpr TlptLeitung kLeitungYTakt{"Y_STEP", TlptRegister::Daten, 3, 5, false};
inline constexpr TlptLeitung kLeitungZRichtung{"Z_DIR", TlptRegister::Daten, 4, 6, false};
inline constexpr TlptLeitung kLeitungZTakt{"Z_STEP", TlptRegister::Daten, 5, 7, false};
inline constexpr TlptLeitung kLeitungD6{"D6", TlptRegister::Daten, 6, 8, false};
inline constexpr TlptLeitung kLeitungD7{"D7", TlptRegister::Daten, 7, 9, false};

// Status register: the five inputs. Pins 10, 11 and 12 carry the reference
// switches of X, Y and Z (or, wired in common, pin 11 all three); pin 13 is
// the gate input E1. The port inverts pin 11 (BUSY).
inline constexpr TlptLeitung kLeitungPin10{"PIN10", TlptRegister::Status, 6, 10, false};
inline constexpr TlptLeitung kLeitungPin11{"PIN11", TlptRegister::Status, 7, 11, true};
inline constexpr TlptLeitung kLeitungPin12{"PIN12", TlptRegister::Status, 5, 12, false};
inline constexpr TlptLeitung kLeitungPin13{"PIN13", TlptRegister::Status, 4, 13, false};
inline constexpr TlptLeitung kLeitungPin15{"PIN15", TlptRegister::Status, 3, 15, false};

// Control register: the four outputs. The port inverts pins 1, 14 and 17,
// not pin 16.
inline constexpr TlptLeitung kLeitungPin1{"PIN1", TlptRegister::Steuer, 0, 1, true};
inline constexpr TlptLeitung kLeitungPin14{"PIN14", TlptRegister::Steuer, 1, 14, true};
inline constexpr TlptLeitung kLeitungPin16{"PIN16", TlptRegister::Steuer, 2, 16, false};
inline constexpr TlptLeitung kLeitungPin17{"PIN17", TlptRegister::Steuer, 3, 17, true};

struct TlptAchsLeitungen {
  TlptLeitung takt, richtung;
};
// X, Y, Z.
inline constexpr std::array<TlptAchsLeitungen, 3> kLptAchsLeitungen{{{kLeitungXTakt, kLeitungXRichtung},
                                                                      {kLeitungYTakt, kLeitungYRichtung},
                                                                      {kLeitungZTakt, kLeitungZRichtung}}};
// By pin number.
inline constexpr std::array<TlptLeitung, 5> kLptEingaenge{kLeitungPin10, kLeitungPin11, kLeitungPin12,
                                                          kLeitungPin13, kLeitungPin15};
inline constexpr std::array<TlptLeitung, 4> kLptAusgaenge{kLeitungPin1, kLeitungPin14, kLeitungPin16,
                                                          kLeitungPin17};

// Every line in register order, data bits first: the wires of a trace.
inline constexpr std::array<TlptLeitung, 17> kLptLeitungen{
    kLeitungXRichtung, kLeitungXTakt, kLeitungYRichtung, kLeitungYTakt, kLeitungZRichtung, kLeitungZTakt,
    kLeitungD6,        kLeitungD7,    kLeitungPin10,     kLeitungPin11, kLeitungPin12,     kLeitungPin13,
    kLeitungPin15,     kLeitungPin1,  kLeitungPin14,     kLeitungPin16, kLeitungPin17};

// The input or output at a connector pin; nullptr when there is none.
constexpr const TlptLeitung* lptEingang(int pin) {
  for (const TlptLeitung& l : kLptEingaenge)
    if (l.pin == pin) return &l;
  return nullptr;
}
constexpr const TlptLeitung* lptAusgang(int pin) {
  for (const TlptLeitung& l : kLptAusgaenge)
    if (l.pin == pin) return &l;
  return nullptr;
}

// The data line at a connector pin (2..9); nullptr when there is none.
constexpr const TlptLeitung* lptDatenLeitung(int pin) {
  for (const TlptLeitung& l : kLptLeitungen)
    if (l.reg == TlptRegister::Daten && l.pin == pin) return &l;
  return nullptr;
}
// The data register's mask of a data pin; 0 for any other pin.
constexpr uint8_t lptDatenMaske(int pin) {
  const TlptLeitung* l = lptDatenLeitung(pin);
  return l != nullptr ? l->maske() : 0;
}

// The output pins by number, in the pin map's order.
inline constexpr std::array<int, 4> kLptAusgangsPins{kLptAusgaenge[0].pin, kLptAusgaenge[1].pin,
                                                    kLptAusgaenge[2].pin, kLptAusgaenge[3].pin};

// The base address a port has until one is chosen (the simulated card's too).
inline constexpr uint16_t kLptStandardAdresse = 0xDF88;
