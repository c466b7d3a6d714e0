#pragma once
// Reading a port address as the operator types it: leading white space, an
// optional 0x or 0X, then hexadecimal digits up to the first other character.
// No sign. A long text keeps the low 16 bits of its value. nullopt when no
// hexadecimal digit is found.

#include <cstdint>
#include <optional>
#include <string_view>

std::optional<uint16_t> lptAdresseLesen(std::string_view text);
