/*
 * Builds the text digit by digit from the highest four bits down, so leading zeros stay: hex2(10)
 * gives "0x0A".
 */
#include "hex.h"

namespace {

std::string hexZiffern(uint32_t wert, int ziffern) {
  static constexpr char kZiffern[] = "0123456789ABCDEF";
  std::string s = "0x";
  for (int shift = 4 * (ziffern - 1); shift >= 0; shift -= 4) s += kZiffern[(wert >> shift) & 0xF];
  return s;
}

}  // namespace

std::string hex4(uint16_t wert) { return hexZiffern(wert, 4); }
std::string hex2(uint8_t wert) { return hexZiffern(wert, 2); }
