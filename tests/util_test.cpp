// The shared helpers: hexadecimal text and quoting user text for a message.

#include <gtest/gtest.h>

#include <string>

#include "hex.h"
#include "zitat.h"

TEST(Hex, VierUndZweiZiffern) {
  EXPECT_EQ(hex4(0), "0x0000");
  EXPECT_EQ(hex4(0xDF88), "0xDF88");
  EXPECT_EQ(hex4(0x378), "0x0378");
  EXPECT_EQ(hex2(0x0A), "0x0A");
  EXPECT_EQ(hex2(0xFF), "0xFF");
}

TEST(Zitat, EineZeileBegrenztNieMittenImZeichen) {
  struct Fall {
    std::string text, zitat;
  };
  const Fall faelle[] = {
      {"", "''"},
      {"abc", "'abc'"},
      {"a\nb\tc\rd", "'a\\nb\\tc\\rd'"},
      {std::string("x\x01y\x7Fz", 5), "'x\\x01y\\x7Fz'"},
      {std::string(40, 'a'), "'" + std::string(40, 'a') + "'"},
      {std::string(41, 'a'), "'" + std::string(40, 'a') + "...'"},
      // "ä" is two bytes: the 40th byte would split it, so the cut comes before it.
      {std::string(39, 'a') + "\xC3\xA4" + "b", "'" + std::string(39, 'a') + "...'"},
      {std::string(38, 'a') + "\xC3\xA4" + "b", "'" + std::string(38, 'a') + "\xC3\xA4...'"},
  };
  for (const Fall& f : faelle) EXPECT_EQ(zitat(f.text), f.zitat) << f.text;
  // A 5000-byte path still makes a short line.
  EXPECT_LT(einzeilig(std::string(5000, '/')).size(), 210u);
  EXPECT_EQ(einzeilig("a\nb"), "a\\nb");
}
