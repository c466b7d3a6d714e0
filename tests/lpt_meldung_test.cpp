// The port library's texts: both languages of every message, and the seam's
// notes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lpt_meldung.h"

namespace {

size_t luecken(const std::string& s) {
  size_t n = 0;
  for (size_t p = s.find("{}"); p != std::string::npos; p = s.find("{}", p + 2)) ++n;
  return n;
}

}  // namespace

// Every id has a text in each language, and both take the same values: a
// translation that drops or adds one would show a stray "{}" or lose a
// value.
TEST(Meldungstexte, JedeIdInBeidenSprachenMitDenselbenWerten) {
  for (int i = 0; i <= static_cast<int>(TMeldungId::SpurSchreibfehler); ++i) {
    const auto id = static_cast<TMeldungId>(i);
    const std::string de = lptText(TSprache::Deutsch, id), en = lptText(TSprache::Englisch, id);
    EXPECT_FALSE(de.empty()) << i;
    EXPECT_FALSE(en.empty()) << i;
    EXPECT_EQ(luecken(de), luecken(en)) << de << " | " << en;
  }
  EXPECT_EQ(lptText(TSprache::Englisch, TMeldungId::KeinPort, {"0x0378", "why"}),
            "No parallel port answers at address 0x0378.\nwhy");
  EXPECT_EQ(lptText(TSprache::Deutsch, TMeldungId::KeinPort, {"0x0378", "why"}),
            "Unter der Adresse 0x0378 antwortet kein Parallelport.\nwhy");
  EXPECT_EQ(lptText(TSprache::Deutsch, TMeldungId::KeinPort, {"0x0378"}),
            "Unter der Adresse 0x0378 antwortet kein Parallelport.\n{}")
      << "a missing value leaves its place visible";

  ASSERT_EQ(lptSprache(), TSprache::Deutsch) << "German until a program chooses";
  lptSetSprache(TSprache::Englisch);
  EXPECT_EQ(lptText(TMeldungId::ZaehlerFehlt), "QueryPerformanceFrequency() failed.\nNo performance counter present!");
  lptSetSprache(TSprache::Deutsch);
  EXPECT_EQ(lptText(TMeldungId::ZaehlerFehlt), "QueryPerformanceFrequency() failed.\nKein Performance Counter vorhanden!");
}

TEST(Meldungstexte, HinweiseGehenAnDasZielDesProgramms) {
  std::vector<std::string> gehoert;
  lptSetHinweisZiel([&](std::string_view text, THinweisStufe stufe) {
    gehoert.push_back((stufe == THinweisStufe::Wichtig ? "!" : ".") + std::string(text));
  });
  lptHinweis("a", THinweisStufe::Detail);
  lptHinweis("b", THinweisStufe::Wichtig);
  lptSetHinweisZiel(nullptr);
  EXPECT_EQ(gehoert, (std::vector<std::string>{".a", "!b"}));

  // The default: what a user must know on standard error, details dropped.
  ::testing::internal::CaptureStderr();
  lptHinweis("detail", THinweisStufe::Detail);
  lptHinweis("wichtig", THinweisStufe::Wichtig);
  lptMeldungAmEnde("am Ende");
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.find("detail"), std::string::npos) << err;
  EXPECT_NE(err.find(": wichtig\n"), std::string::npos) << err;
  EXPECT_NE(err.find(": am Ende\n"), std::string::npos) << err;
}
