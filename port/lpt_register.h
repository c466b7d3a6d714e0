#pragma once
// The three registers of a PC parallel port, by their distance from the base
// address. The real back ends (ppdev, direct) map a port address to one of
// these; the layers above speak in addresses only.

#include <cstdint>
#include <optional>

enum class TLptRegister : uint8_t { Daten = 0, Status = 1, Steuer = 2 };

inline constexpr uint16_t kLptRegisterAnzahl = 3;
// The highest base whose three registers stay below 0x10000.
inline constexpr uint16_t kLptHoechsteBasis = 0xFFFF - (kLptRegisterAnzahl - 1);

// Which register of the port at basis the address is; nullopt for any other
// address (the port library's base + 1 wraps at 0xFFFF, a port does not).
inline std::optional<TLptRegister> lptRegisterVon(uint16_t basis, uint16_t port) {
  if (port < basis || port - basis >= kLptRegisterAnzahl) return std::nullopt;
  return static_cast<TLptRegister>(port - basis);
}
