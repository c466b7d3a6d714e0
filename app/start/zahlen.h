#pragma once
// Strict number reading for command lines: the whole text must be the number.

#include <cstdint>
#include <optional>
#include <string_view>

// A decimal integer with optional sign in the signed 32-bit range.
std::optional<int32_t> ganzzahlLesen(std::string_view text);
// Whether the text reads as a decimal integer at all, in range or not.
bool siehtAusWieGanzzahl(std::string_view text);
// A port address: optional 0x/0X, one to four hexadecimal digits.
std::optional<uint16_t> hexAdresseLesen(std::string_view text);
