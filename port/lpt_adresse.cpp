/*
 * Parses a hexadecimal address in one pass, skipping blanks and a prefix, then shifting in digits
 * until another character ends it.
 */
#include "lpt_adresse.h"

namespace {

int hexZiffer(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool leerzeichen(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

std::optional<uint16_t> lptAdresseLesen(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && leerzeichen(text[i])) ++i;
  // "0x" counts as a prefix only when a digit follows; "0xg" reads as 0.
  if (i + 2 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
      hexZiffer(text[i + 2]) >= 0) {
    i += 2;
  }
  uint32_t wert = 0;
  bool ziffer = false;
  for (; i < text.size(); ++i) {
    const int z = hexZiffer(text[i]);
    if (z < 0) break;
    // Masking at each step drops the high digits: "12378" ends as 0x2378.
    wert = ((wert << 4) | static_cast<uint32_t>(z)) & 0xFFFFu;
    ziffer = true;
  }
  // Tells a typed "0", which is a valid 0, from text without digits.
  if (!ziffer) return std::nullopt;
  return static_cast<uint16_t>(wert);
}
