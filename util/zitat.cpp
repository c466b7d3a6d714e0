#include "zitat.h"

#include "hex.h"

namespace {

std::string gekuerzt(std::string_view text, size_t hoechstens) {
  size_t n = text.size();
  if (n > hoechstens) {
    n = hoechstens;
    // Back to the first byte of the character that would be cut.
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  }
  std::string s;
  for (char c : text.substr(0, n)) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '\n')
      s += "\\n";
    else if (c == '\t')
      s += "\\t";
    else if (c == '\r')
      s += "\\r";
    else if (b < 0x20 || b == 0x7F)
      s.append("\\x").append(hex2(b), 2, 2);
    else
      s += c;
  }
  if (n < text.size()) s += "...";
  return s;
}

}  // namespace

// Appended piece by piece: GCC 12 at -O3 warns (-Wrestrict) about
// "'" + std::string + "'" where nothing overlaps.
std::string zitat(std::string_view text) {
  std::string s(1, '\'');
  s.append(gekuerzt(text, 40));
  s.push_back('\'');
  return s;
}

std::string einzeilig(std::string_view text) { return gekuerzt(text, 200); }
