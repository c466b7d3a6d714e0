#pragma once
// Hexadecimal text as the programs write it everywhere: "0x" and upper-case
// digits, port addresses with four digits, register bytes with two.

#include <cstdint>
#include <string>

std::string hex4(uint16_t wert);  // "0x0378"
std::string hex2(uint8_t wert);   // "0x2A"
