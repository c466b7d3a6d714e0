// The shared helpers: hexadecimal text, quoting user text for a message, an
// output written as a stream.

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "datei_zugang.h"
#include "hex.h"
#include "zitat.h"

// A stream longer than its buffer arrives whole; a write error (a full
// device) leaves it bad with the reason.
TEST(AusgabeStrom, GanzOderMitGrund) {
  const std::string pfad = ::testing::TempDir() + "ostrel_ausgabe_strom.txt";
  std::string soll;
  for (int i = 0; i < 30000; ++i) soll += "line " + std::to_string(i) + "\n";
  {
    // Opened plainly: the descriptor, not how it was opened, is what is tested.
    const TDateiFd d(::open(pfad.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    ASSERT_TRUE(d);
    TAusgabeStrom s(d.fd());
    s << soll;
    s.flush();
    EXPECT_TRUE(s.good());
    EXPECT_EQ(s.fehlerNr(), 0);
  }
  std::ostringstream ist;
  ist << std::ifstream(pfad).rdbuf();
  EXPECT_EQ(ist.str(), soll);
  std::remove(pfad.c_str());

  const TDateiFd voll(::open("/dev/full", O_WRONLY | O_CLOEXEC));
  ASSERT_TRUE(voll);
  TAusgabeStrom s(voll.fd());
  s << soll;
  s.flush();
  EXPECT_FALSE(s.good());
  EXPECT_EQ(s.fehlerNr(), ENOSPC);
}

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
