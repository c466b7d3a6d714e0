/*
 * Turns text into numbers and gives nullopt when form or range does not fit. The readers built on
 * std::from_chars compare its end pointer with the end of the text, because it stops quietly at
 * the first foreign character.
 */
#include "zahlen.h"

#include <charconv>
#include <cmath>

bool siehtAusWieGanzzahl(std::string_view text) {
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) text.remove_prefix(1);
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

std::optional<int32_t> ganzzahlLesen(std::string_view text) {
  // This check rejects "+-5", which would pass once the '+' is gone, and ensures that text[0]
  // exists.
  if (!siehtAusWieGanzzahl(text)) return std::nullopt;
  if (text[0] == '+') text.remove_prefix(1);
  int32_t wert = 0;
  const auto [ende, fehler] = std::from_chars(text.data(), text.data() + text.size(), wert);
  if (fehler != std::errc{} || ende != text.data() + text.size()) return std::nullopt;
  return wert;
}

std::optional<double> kommazahlLesen(std::string_view text) {
  if (text.empty()) return std::nullopt;
  if (text[0] == '+') text.remove_prefix(1);
  double wert = 0;
  const auto [ende, fehler] = std::from_chars(text.data(), text.data() + text.size(), wert);
  // from_chars also accepts "inf" and "nan", so finiteness is checked separately.
  if (fehler != std::errc{} || ende != text.data() + text.size() || !std::isfinite(wert)) return std::nullopt;
  return wert;
}

std::optional<uint16_t> hexAdresseLesen(std::string_view text) {
  // A lone "0x" keeps its prefix and fails at the 'x'.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
  if (text.empty() || text.size() > 4) return std::nullopt;
  uint16_t wert = 0;
  const auto [ende, fehler] = std::from_chars(text.data(), text.data() + text.size(), wert, 16);
  if (fehler != std::errc{} || ende != text.data() + text.size()) return std::nullopt;
  return wert;
}

std::optional<int32_t> sekundenAlsMsLesen(std::string_view text) {
  const size_t punkt = text.find('.');
  const std::string_view ganz = text.substr(0, punkt);
  std::string_view bruch = punkt == std::string_view::npos ? std::string_view{} : text.substr(punkt + 1);
  auto ziffern = [](std::string_view t) {
    for (char c : t)
      if (c < '0' || c > '9') return false;
    return true;
  };
  // Both "5." and ".5" are refused.
  if (ganz.empty() || !ziffern(ganz) || !ziffern(bruch) || (punkt != std::string_view::npos && bruch.empty()))
    return std::nullopt;
  int64_t ms = 0;
  for (char c : ganz) {
    ms = ms * 10 + (c - '0');
    // Checking after each digit keeps ms from overflowing, however long the text, and leaves room
    // for the factor 1000.
    if (ms > INT32_MAX) return std::nullopt;
  }
  int64_t teil = 0;
  // Missing digits count as zero: "1.5" gives teil 500, so 1500 ms in total.
  for (size_t i = 0; i < 3; ++i) teil = teil * 10 + (i < bruch.size() ? bruch[i] - '0' : 0);
  ms = ms * 1000 + teil;
  if (ms > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(ms);
}
