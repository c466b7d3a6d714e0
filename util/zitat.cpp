#include "zitat.h"

std::string zitat(std::string_view text) {
  constexpr size_t kLaenge = 40;
  return "'" + einzeilig(text.substr(0, kLaenge)) + (text.size() > kLaenge ? "...'" : "'");
}

std::string einzeilig(std::string_view text) {
  std::string s;
  for (char c : text) s += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c;
  return s;
}
