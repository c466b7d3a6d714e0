/*
 * Splits one program line into words of a letter and a number in a single scan from left to right,
 * and turns such a word back into text for messages. gcodeZerlegen resets the caller's block
 * first, then either fills it and sets its kind or stops at the first fault with a column counted
 * from 1. A fault can leave words in the block that were read before it, so the block counts only
 * after a true result.
 */
#include "gcode_block.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace {

bool istZiffer(char c) { return c >= '0' && c <= '9'; }

bool istLeer(char c) { return c == ' ' || c == '\t'; }

char gross(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Printable ASCII is quoted as it stands; a control character or a byte from 0x7F up is shown in
// hex, so 0xC3 reads "byte 0xC3".
std::string zeichenText(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (u >= 0x21 && u < 0x7f) return std::string("'") + c + "'";
  char b[8];
  std::snprintf(b, sizeof b, "0x%02X", u);
  return std::string("byte ") + b;
}

}  // namespace

std::string gcodeWortText(const TGcodeWort& w) {
  char b[48];
  if (w.buchstabe == 'G' || w.buchstabe == 'M') {
    // The code is in tenths: 10 prints as G1, 901 splits into 90 and 1 and prints as G90.1.
    if (w.code % 10 == 0)
      std::snprintf(b, sizeof b, "%c%d", w.buchstabe, w.code / 10);
    else
      std::snprintf(b, sizeof b, "%c%d.%d", w.buchstabe, w.code / 10, w.code % 10);
  } else {
    std::snprintf(b, sizeof b, "%c%.10g", w.buchstabe, w.wert);
  }
  return b;
}

bool gcodeZerlegen(std::string_view zeile, TGcodeBlock& block, TGcodeLexFehler& fehler) {
  block.woerter.clear();
  block.art = TGcodeBlock::Art::Leer;
  const std::size_t n = zeile.size();
  std::size_t i = 0;
  while (i < n && istLeer(zeile[i])) ++i;
  block.ersteSpalte = static_cast<int>(i) + 1;
  // The kind is still Leer here, so callers pass over a deleted line like a blank one.
  if (i < n && zeile[i] == '/') return true;  // block delete
  if (i < n && zeile[i] == '%') {
    std::size_t k = i + 1;
    while (k < n && istLeer(zeile[k])) ++k;
    if (k == n) {
      block.art = TGcodeBlock::Art::Prozent;
      return true;
    }
    fehler = {static_cast<int>(k) + 1, "nothing may follow '%' on its line"};
    return false;
  }
  auto fail = [&](std::size_t pos, std::string text) {
    fehler = {static_cast<int>(pos) + 1, std::move(text)};
    return false;
  };
  while (i < n) {
    const char c = zeile[i];
    if (istLeer(c)) {
      ++i;
      continue;
    }
    if (c == ';') break;
    if (c == '(') {
      std::size_t k = i + 1;
      while (k < n && zeile[k] != ')') {
        if (zeile[k] == '(') return fail(k, "comment inside a comment");
        ++k;
      }
      if (k == n) return fail(i, "comment not closed: ')' missing");
      i = k + 1;
      continue;
    }
    if (c == '#') return fail(i, "parameters (#) are not supported");
    if (c == '[' || c == ']') return fail(i, "expressions ([ ]) are not supported");
    const char b = gross(c);
    if (b < 'A' || b > 'Z') return fail(i, "unexpected " + zeichenText(c));
    if (b == 'O') return fail(i, "O-words (subroutines and loops) are not supported");
    const std::size_t wortAnfang = i;
    ++i;
    // The number: sign, digits and one point, spaces anywhere between.
    char zahl[64];
    std::size_t z = 0;
    while (i < n && istLeer(zeile[i])) ++i;
    bool negativ = false;
    if (i < n && (zeile[i] == '+' || zeile[i] == '-')) {
      negativ = zeile[i] == '-';
      ++i;
    }
    bool ziffer = false, punkt = false;
    for (; i < n; ++i) {
      const char d = zeile[i];
      if (istZiffer(d)) {
        ziffer = true;
      } else if (d == '.') {
        if (punkt) return fail(i, "second decimal point in a number");
        punkt = true;
      } else if (istLeer(d)) {
        // Skips the store below, so a space inside a number vanishes: "X1 0.5" is read as X10.5.
        continue;
      } else {
        break;
      }
      if (z == sizeof zahl) return fail(wortAnfang, "number too long");
      zahl[z++] = d;
    }
    if (!ziffer) {
      if (i < n && zeile[i] == '#') return fail(i, "parameters (#) are not supported");
      if (i < n && zeile[i] == '[') return fail(i, "expressions ([ ]) are not supported");
      return fail(wortAnfang, std::string("number expected after ") + b);
    }
    double wert = 0;
    // from_chars takes no plus sign, so the sign was read apart from the digits. It does not
    // depend on the locale.
    const auto r = std::from_chars(zahl, zahl + z, wert, std::chars_format::fixed);
    if (r.ec != std::errc() || r.ptr != zahl + z || !std::isfinite(wert))
      return fail(wortAnfang, std::string("number out of range after ") + b);
    if (negativ) wert = -wert;
    TGcodeWort w{b, wert, static_cast<int>(wortAnfang) + 1, 0};
    if (b == 'G' || b == 'M') {
      // G90.1 comes out at 901 within rounding and passes; G90.15 gives 901.5, half a tenth from a
      // whole one, and is refused. The upper bound keeps the cast to int in range.
      const double zehntel = wert * 10;
      const double gerundet = std::round(zehntel);
      if (wert < 0 || gerundet > 100000 || std::fabs(zehntel - gerundet) > 1e-6)
        return fail(wortAnfang, std::string(1, b) + (negativ ? "-" : "") + std::string(zahl, z) + " is not supported");
      w.code = static_cast<int>(gerundet);
    }
    block.woerter.push_back(w);
  }
  if (!block.woerter.empty()) block.art = TGcodeBlock::Art::Woerter;
  return true;
}
