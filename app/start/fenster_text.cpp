/*
 * Reads numbers and trims text with its own byte tests, so the locale has no influence on either.
 */
#include "fenster_text.h"

#include <limits>

namespace {

bool istLeerraum(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool istZiffer(char c) { return c >= '0' && c <= '9'; }

// Without the cast a UTF-8 byte such as 0xC3 would be negative where char is signed, and pass for
// a blank.
bool istSteuerOderLeer(char c) { return static_cast<unsigned char>(c) <= 0x20; }

}  // namespace

int32_t fensterZahlLesen(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && istLeerraum(text[i])) ++i;
  bool negativ = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negativ = text[i] == '-';
    ++i;
  }
  // The magnitude stops growing once it is past the range of either sign, so
  // no text, however many digits it has, overflows.
  constexpr int64_t kGrenze = int64_t{std::numeric_limits<int32_t>::max()} + 1;
  int64_t betrag = 0;
  for (; i < text.size() && istZiffer(text[i]); ++i) {
    // The largest value that still grows is 2147483648, giving at most 21474836489; further digits
    // are passed over.
    if (betrag <= kGrenze) betrag = betrag * 10 + (text[i] - '0');
  }
  if (negativ) {
    return betrag >= kGrenze ? std::numeric_limits<int32_t>::min() : static_cast<int32_t>(-betrag);
  }
  return betrag >= kGrenze ? std::numeric_limits<int32_t>::max() : static_cast<int32_t>(betrag);
}

// The result points into the caller's text and is valid only as long as that is.
std::string_view fensterTextTrimmen(std::string_view text) {
  while (!text.empty() && istSteuerOderLeer(text.front())) text.remove_prefix(1);
  while (!text.empty() && istSteuerOderLeer(text.back())) text.remove_suffix(1);
  return text;
}
