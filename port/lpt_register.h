#pragma once
// Which register of a port an address is (the registers: lpt_pins.h). The
// real back ends (ppdev, direct) map a port address to one of them; the
// layers above speak in addresses only.

#include <cstdint>
#include <optional>

#include "lpt_pins.h"

inline constexpr uint16_t kLptRegisterAnzahl = 3;
// The highest base whose three registers stay below 0x10000.
inline constexpr uint16_t kLptHoechsteBasis = 0xFFFF - (kLptRegisterAnzahl - 1);

// Which register of the port at basis the address is; nullopt for any other
// address (the port library's base + 1 wraps at 0xFFFF, a port does not).
inline std::optional<TlptRegister> lptRegisterVon(uint16_t basis, uint16_t port) {
  if (port < basis || port - basis >= kLptRegisterAnzahl) return std::nullopt;
  return static_cast<TlptRegister>(port - basis);
}
