#pragma once
// Strict number reading for command lines: the whole text must be the number.

#include <cstdint>
#include <optional>
#include <string_view>

// A decimal integer with optional sign in the signed 32-bit range.
std::optional<int32_t> ganzzahlLesen(std::string_view text);
// Whether the text reads as a decimal integer at all, in range or not.
bool siehtAusWieGanzzahl(std::string_view text);
// A finite decimal number ("3", "-0.5", "2.5e3"): the whole text, no
// spaces, no hexadecimal, no inf or nan.
std::optional<double> kommazahlLesen(std::string_view text);

// A port address: optional 0x/0X, one to four hexadecimal digits.
std::optional<uint16_t> hexAdresseLesen(std::string_view text);
// A duration in seconds as the user writes it ("2", "0.5", "1.25"), in whole
// milliseconds (digits past the third decimal are cut), at most 2^31 - 1 ms.
std::optional<int32_t> sekundenAlsMsLesen(std::string_view text);
