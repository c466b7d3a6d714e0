// The grbl protocol's pieces without a terminal: which bytes act at once,
// the receive buffer a character-counting sender relies on, the answers'
// numbers and the reports in grbl's format.

#include <gtest/gtest.h>

#include "grbl_protokoll.h"
#include "profil.h"

// A value means the byte acts at once, and nullopt means it belongs to a line. The unnamed codes
// 0x84, 0x9A and 0xA0 must still give Sonstige, because nullopt would let them into the text of a
// line.
TEST(GrblProtokoll, EchtzeitBytesSindNieTeilEinerZeile) {
  const std::vector<std::pair<uint8_t, std::optional<TGrblEchtzeit>>> faelle = {
      {'?', TGrblEchtzeit::Status},        {'!', TGrblEchtzeit::Halt},
      {'~', TGrblEchtzeit::Start},         {0x18, TGrblEchtzeit::Reset},
      {0x85, TGrblEchtzeit::JogAbbruch},   {0x90, TGrblEchtzeit::VorschubVoll},
      {0x94, TGrblEchtzeit::VorschubMinus1}, {0x97, TGrblEchtzeit::EilgangViertel},
      {0x9A, TGrblEchtzeit::Sonstige},     {0xA0, TGrblEchtzeit::Sonstige},
      {0x84, TGrblEchtzeit::Sonstige},     {'G', std::nullopt},
      {'$', std::nullopt},                 {'\n', std::nullopt},
  };
  // The cast makes a failure print the byte's number instead of a raw character.
  for (const auto& [b, erwartet] : faelle) EXPECT_EQ(grblEchtzeit(b), erwartet) << int(b);
}

// Each step is clamped after it is applied: 195 + 10 = 205 gives 200, and 15 - 10 = 5 gives 10.
// VorschubVoll ignores the old value.
TEST(GrblProtokoll, VorschubOverrideBleibtZwischen10Und200) {
  EXPECT_EQ(grblVorschubNach(TGrblEchtzeit::VorschubPlus10, 100), 110);
  EXPECT_EQ(grblVorschubNach(TGrblEchtzeit::VorschubPlus10, 195), 200);
  EXPECT_EQ(grblVorschubNach(TGrblEchtzeit::VorschubMinus10, 15), 10);
  EXPECT_EQ(grblVorschubNach(TGrblEchtzeit::VorschubMinus1, 10), 10);
  EXPECT_EQ(grblVorschubNach(TGrblEchtzeit::VorschubPlus1, 42), 43);
  EXPECT_EQ(grblVorschubNach(TGrblEchtzeit::VorschubVoll, 37), 100);
}

TEST(GrblProtokoll, EmpfangHaelt128ZeichenMitZeilenenden) {
  TGrblEmpfang e;
  const std::string zeile = "G1 X1.000 Y2.000 F600";  // 21 + LF = 22 bytes
  // Five lines of 22 bytes take 110 of the 128, which leaves the 18 free bytes the next checks
  // build on.
  for (int i = 0; i < 5; ++i)
    for (char c : zeile + "\n") e.byte(c);
  EXPECT_EQ(e.frei(), 128u - 5 * 22);
  EXPECT_EQ(e.verloren(), 0u);
  // CR LF and empty lines take nothing a sender counts as an answered line.
  e.byte('\r');
  e.byte('\n');
  EXPECT_EQ(e.frei(), 18u);
  // Past 128 bytes nothing more fits: a sender that counts never sends it.
  for (char c : std::string("G1 X9 Y9 Z9 F100 S1000\n")) e.byte(c);
  // This line is 23 bytes with its LF. The first 18 fill the buffer, and the last five, "1000" and
  // the LF, are counted as lost.
  EXPECT_EQ(e.frei(), 0u);
  EXPECT_EQ(e.verloren(), 5u);
  std::string z;
  ASSERT_TRUE(e.nehmen(z));
  EXPECT_EQ(z, zeile);
  // Taking a line frees its text and its LF, 22 bytes, so room comes back only as lines are taken
  // out.
  EXPECT_EQ(e.frei(), 22u);
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(e.nehmen(z));
  EXPECT_FALSE(e.nehmen(z)) << "the cut line has no end yet";
  // The lost LF left the cut line open. Four more lines taken made room again, so this LF
  // completes the 18 characters that were kept.
  e.byte('\n');
  ASSERT_TRUE(e.nehmen(z));
  EXPECT_EQ(z, "G1 X9 Y9 Z9 F100 S");
  EXPECT_EQ(e.frei(), 128u);
  e.byte('G');
  e.leeren();
  // Had the 'G' survived leeren, this LF would turn it into a line to take.
  e.byte('\n');
  EXPECT_FALSE(e.nehmen(z)) << "a reset drops the part of a line";
}

TEST(GrblProtokoll, AbgelehnteZeileBekommtGrblsNummer) {
  const std::vector<std::pair<std::string, int>> faelle = {
      {"grbl:3:1: feed move with no feed rate: set F first", 22},
      {"grbl:2:1: not homed: home first", 9},
      {"grbl:4:8: Y -30.0000 mm (machine) is outside the travel 0.0000 to 150.0000 mm", 33},
      {"grbl:1:1: unknown G code G7", 20},
  };
  for (const auto& [m, n] : faelle) EXPECT_EQ(grblFehlerNummer(m), n) << m;
  EXPECT_TRUE(grblWegVerletzt(faelle[2].first));
  EXPECT_FALSE(grblWegVerletzt(faelle[0].first));
  // Only the "grbl:3:1: " prefix goes; a later colon stays part of the text.
  EXPECT_EQ(grblMeldungText("grbl:3:1: a: b"), "a: b");
  // Each bracket and the newline become one space, hence the double spaces in the result.
  EXPECT_EQ(grblNachricht("a [b]\nc"), "[MSG:a  b  c]") << "one line, no bracket inside";
}

TEST(GrblProtokoll, StatusberichtInGrblsForm) {
  TGrblStatus s;
  s.zustand = TGrblZustand::Hold1;
  // The values round to three decimals, 1.23456 to 1.235, and -0.0001 must come out as 0.000
  // without a minus sign.
  s.maschineMm = {1.23456, -0.0001, 80};
  s.wcoMm = {10, 0, -2.5};
  s.vorschubMmMin = 600.4;
  s.vorschubProzent = 120;
  s.eilgangProzent = 25;
  s.planerFrei = 12;
  s.empfangFrei = 100;
  EXPECT_EQ(grblStatusBericht(s),
            "<Hold:1|MPos:1.235,0.000,80.000|FS:600,0|WCO:10.000,0.000,-2.500|Ov:120,25,100|Bf:12,100>");
  for (auto [z, name] : {std::pair{TGrblZustand::Idle, "Idle"}, {TGrblZustand::Hold0, "Hold:0"},
                         {TGrblZustand::Check, "Check"}, {TGrblZustand::Home, "Home"}})
    EXPECT_STREQ(grblZustandName(z), name);
}

TEST(GrblProtokoll, EinstellungenUndVersatzInGrblsNummern) {
  std::string fehler;
  const std::optional<TProfil> p = profilLaden(OSTREL_SOURCE_DIR "/profiles/sim.toml", fehler);
  ASSERT_TRUE(p) << fehler;
  const std::string e = grblEinstellungen(*p);
  // The cast drops any fraction, so this check holds only while the profile has whole steps per mm
  // on X.
  EXPECT_NE(e.find("$100=" + std::to_string(static_cast<int>(p->achsen[0].schritteProMm)) + ".000\n"), std::string::npos) << e;
  EXPECT_NE(e.find("$20=1\n"), std::string::npos);
  EXPECT_NE(e.find("$132="), std::string::npos);
  TGcodeVersatz v;
  // Index 1 is G55. G54 at index 0 stays untouched and must still be reported, as zeros.
  v.systeme[1] = {1, 2, 3};
  v.g92 = {0.5, 0, 0};
  v.g28 = std::array<double, 3>{5, 6, 7};
  v.werkzeugLaengeMm = 12.5;
  const std::string r = grblVersatzBericht(v);
  EXPECT_NE(r.find("[G54:0.000,0.000,0.000]\n[G55:1.000,2.000,3.000]\n"), std::string::npos) << r;
  EXPECT_NE(r.find("[G28:5.000,6.000,7.000]\n[G30:0.000,0.000,0.000]\n[G92:0.500,0.000,0.000]\n[TLO:12.500]\n"),
            std::string::npos)
      << r;
}

TEST(GrblProtokoll, ParserzustandFolgtDenAngenommenenZeilen) {
  TGrblModal m;
  // The G0 in the comment must not count, or the report below would show G0 instead of G1.
  m.zeile("G91 G20 G1 X1 F50 (a comment G0)");
  m.zeile("M3 S1000 T2 M8");
  m.zeile("G18 G55");
  EXPECT_EQ(m.bericht(), "[GC:G1 G55 G18 G20 G91 G94 M3 M8 T2 F50 S1000]");
  // Plane, distance mode and feed are carried here; the motion word, G55, G20, tool and spindle
  // are not.
  EXPECT_EQ(m.fortsetzung(), "G18 G91 F50.0000");
  // All that the lines above changed returns to its default, except G55.
  m.zeile("M30");
  EXPECT_EQ(m.bericht(), "[GC:G0 G55 G17 G21 G90 G94 M5 M9 T0 F0 S0]") << "the program's end keeps the work system";
}

TEST(GrblProtokoll, JogZeilen) {
  struct TFall {
    std::string worte;
    int fehler;  // 0: a jog
  };
  // A missing feed and F0 both give 22, no axis word gives 26, a repeated axis 25, a word foreign
  // to a jog 16, and a malformed number 2.
  const std::vector<TFall> faelle = {
      {"G91 X-1.5 F600", 0}, {"G53 G90 Y10 Z2 F100", 0}, {"X1", 22},
      {"G91 F100", 26},      {"G1 X1 F100", 16},          {"X1 X2 F10", 25},
      {"X1 S100 F10", 16},   {"X1 F0", 22},               {"X1e F10", 2},
  };
  for (const TFall& f : faelle) {
    int n = 0;
    const auto j = grblJogLesen(f.worte, false, false, n);
    EXPECT_EQ(j.has_value(), f.fehler == 0) << f.worte;
    if (!j) {
      EXPECT_EQ(n, f.fehler) << f.worte;
    }
  }
  int n = 0;
  // The words name no unit, so zoll can only come from the true passed in. The numbers stay as
  // written, -1.5 and 600, without conversion to mm.
  const auto j = grblJogLesen("G91 X-1.5 F600", true, false, n);
  ASSERT_TRUE(j);
  EXPECT_TRUE(j->relativ);
  EXPECT_TRUE(j->zoll) << "the parser's units hold unless the jog names its own";
  EXPECT_EQ(j->achsen[0], -1.5);
  // An axis that is not named stays empty, which differs from a target of 0.
  EXPECT_FALSE(j->achsen[1]);
  EXPECT_EQ(j->vorschub, 600);
}
