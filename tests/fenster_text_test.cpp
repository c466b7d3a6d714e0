// How the window reads its edits: numbers and the address text.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "fenster_text.h"

namespace {

constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

}  // namespace

TEST(FensterText, ZahlNachDerTextZuGanzzahlRegel) {
  struct Fall {
    std::string text;
    int32_t wert;
  };
  const Fall faelle[] = {
      {"400", 400},
      {"", 0},
      {"abc", 0},
      {"  12", 12},
      {"\t\n\v\f\r7", 7},
      {"+5", 5},
      {"-1000", -1000},
      {"12abc", 12},
      {"1 2", 1},
      {"1.5", 1},
      {"0x10", 0},
      {"-", 0},
      {"+-3", 0},
      {"- 3", 0},
      {" -0", 0},
      {std::string("4\0" "2", 3), 4},
      {"\xC2\xA0" "5", 0},  // a non-breaking space is no white space here
      // Ten characters, the longest text the window always read as stated.
      {"2147483647", kMax},
      {"-214748364", -214748364},
      {"9999999999", kMax},
      // Longer texts are read in full.
      {"-2147483648", kMin},
      {"+0000001000", 1000},
      {"           42", 42},
      {"2147483648", kMax},
      {"-2147483649", kMin},
      {"99999999999999999999999999", kMax},
      {"-99999999999999999999999999", kMin},
      {std::string(100000, '0') + "17", 17},
  };
  for (const Fall& f : faelle) EXPECT_EQ(fensterZahlLesen(f.text), f.wert) << '"' << f.text << '"';
}

TEST(FensterText, TrimmenNimmtLeerUndSteuerzeichenAnDenEnden) {
  EXPECT_EQ(fensterTextTrimmen("  0x378\t\r\n"), "0x378");
  EXPECT_EQ(fensterTextTrimmen(std::string_view("\x01" "0x 378\x1f", 8)), "0x 378");
  EXPECT_EQ(fensterTextTrimmen(" \t "), "");
  EXPECT_EQ(fensterTextTrimmen(""), "");
  EXPECT_EQ(fensterTextTrimmen("\xC3\xA4x\x7f"), "\xC3\xA4x\x7f") << "UTF-8 and DEL stay";
}
