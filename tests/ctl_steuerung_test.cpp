// What the job's keys ask of the control block, how a terminal's keys are
// read, and the pacing of a continuous jog on an exact clock: it moves while
// the key repeats, gives no more than it can stop from in time, never a line
// without a step, and stops at the travel's end.

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "ctl_jog_tasten.h"
#include "ctl_steuerung.h"
#include "ctl_tasten.h"

namespace {

TEST(CtlSteuerTaste, KeysMoveTheFeedOverrideInTenPercentStepsAndToggleHold) {
  TKernSteuerung s;
  struct {
    int vorher;
    char taste;
    int nachher;
  } const kFaelle[] = {{100, '+', 110}, {195, '+', 200}, {200, '+', 200}, {100, '-', 90}, {15, '-', 10},
                       {10, '-', 10},   {1, '+', 10},    {1, '-', 10},    {37, '0', 100}};
  for (const auto& f : kFaelle) {
    s.setVorschub(f.vorher);
    EXPECT_TRUE(ctlSteuerTaste(s, f.taste));
    EXPECT_EQ(s.vorschubProzent(), f.nachher) << f.vorher << " " << f.taste;
  }
  EXPECT_TRUE(ctlSteuerTaste(s, ' '));
  EXPECT_TRUE(s.haltGewuenscht());
  EXPECT_TRUE(ctlSteuerTaste(s, ' '));
  EXPECT_FALSE(s.haltGewuenscht());
  EXPECT_FALSE(ctlSteuerTaste(s, 'x'));
  EXPECT_FALSE(s.stoppGewuenscht());
  EXPECT_TRUE(ctlSteuerTaste(s, 's'));
  EXPECT_TRUE(s.stoppGewuenscht());
}

TEST(TasteDeuten, TerminalSequencesBecomeKeys) {
  struct {
    const char* bytes;
    std::optional<TTaste> taste;
    size_t verbraucht;
  } const kFaelle[] = {
      {"\033[A", TTaste::Hoch, 3},         {"\033[B", TTaste::Runter, 3},    {"\033[C", TTaste::Rechts, 3},
      {"\033[D", TTaste::Links, 3},        {"\033OA", TTaste::Hoch, 3},      {"\033[1;5C", TTaste::Rechts, 6},
      {"\033[5~", TTaste::BildHoch, 4},    {"\033[6~x", TTaste::BildRunter, 4},
      {"\033[15~", TTaste::Esc, 5},        // F5: taken and dropped
      {"\033", std::nullopt, 0},           {"\033[", std::nullopt, 0},       {"\033[6", std::nullopt, 0},
      {"\033x", TTaste::Esc, 1},           {"\r", TTaste::Enter, 1},         {"q\033[A", TTaste::Zeichen, 1},
  };
  for (const auto& f : kFaelle) {
    size_t n = 99;
    const auto t = tasteDeuten(f.bytes, n);
    ASSERT_EQ(t.has_value(), f.taste.has_value()) << f.bytes + 1;
    if (t) {
      EXPECT_EQ(t->taste, *f.taste) << f.bytes + 1;
    }
    EXPECT_EQ(n, f.verbraucht) << f.bytes + 1;
  }
}

// The distance of a jog line ("G1 X0.0225 F450.0") along its axis, mm.
double weg(const std::string& z) {
  char achse = 0;
  double mm = 0, f = 0;
  EXPECT_EQ(std::sscanf(z.c_str(), "G1 %c%lf F%lf", &achse, &mm, &f), 3) << z;
  return mm;
}

struct TJogLauf {
  std::vector<std::string> zeilen;
  double mm = 0;
  bool ruhe = false;  // ended with the empty line that brings the run to rest
};

// Runs the pacing on an exact clock: the key comes at each of tasten (ns);
// the source is asked whenever it says so, until it rests.
TJogLauf laufen(TJogGeber& t, size_t achse, const std::vector<int64_t>& tasten) {
  TJogLauf l;
  int64_t jetzt = 0;
  size_t k = 0;
  for (int i = 0; i < 100000; ++i) {
    if (k < tasten.size() && tasten[k] <= jetzt) t.taste(achse, 1, tasten[k++]);
    int64_t wecken = 0;
    if (auto z = t.naechste(jetzt, wecken)) {
      if (z->empty()) {
        l.ruhe = true;
        if (k == tasten.size()) return l;
        continue;
      }
      l.zeilen.push_back(*z);
      l.mm += weg(*z);
      continue;
    }
    const int64_t naechsteTaste = k < tasten.size() ? tasten[k] : INT64_MAX;
    if (wecken == 0 && naechsteTaste == INT64_MAX) return l;
    jetzt = wecken == 0 ? naechsteTaste : std::min(wecken, naechsteTaste);
  }
  ADD_FAILURE() << "the pacing never came to rest";
  return l;
}

const std::array<TJogAchse, 3> kAchsen{{{10, 0, 200, 15, 100}, {10, 0, 150, 15, 100}, {10, 0, 80, 9, 100}}};

TEST(JogTakt, ARepeatingKeyMovesOnAndStopsSoonAfterTheLastRepeat) {
  for (double anteil : {1.0, 0.1}) {
    TJogGeber t(kAchsen);
    t.setAnteil(anteil);
    const double v = 15 * anteil;
    // A terminal repeating every 40 ms for 400 ms.
    std::vector<int64_t> tasten;
    for (int64_t ms = 0; ms <= 400; ms += 40) tasten.push_back(ms * 1'000'000);
    const TJogLauf l = laufen(t, 0, tasten);
    EXPECT_TRUE(l.ruhe);
    // What is given runs to its end at the jog's speed no later than
    // nachS after the last repeat. The machine lags that by half the time
    // to reach v and takes half the time to stop from it longer: v / A in
    // all, kBremsS at the top speed.
    const double nachS = l.mm / v - 0.4;
    EXPECT_GT(nachS, 0.0) << anteil;
    EXPECT_LE(nachS + anteil * TJogGeber::kBremsS, 0.15) << anteil;
    // Never a line without a step: each one at least two.
    for (const std::string& z : l.zeilen) EXPECT_GE(weg(z) * 100, 2 - 1e-9) << z;
    EXPECT_DOUBLE_EQ(t.zielMm(0), 10 + l.mm);
  }
}

TEST(JogTakt, AJogStopsAtTheTravelsEndAndStepsAddUpExactly) {
  std::array<TJogAchse, 3> a = kAchsen;
  a[0].startMm = 199.95;
  TJogGeber t(a);
  std::vector<int64_t> tasten;
  for (int64_t ms = 0; ms <= 2000; ms += 40) tasten.push_back(ms * 1'000'000);
  const TJogLauf l = laufen(t, 0, tasten);
  EXPECT_DOUBLE_EQ(t.zielMm(0), 200.0);
  EXPECT_TRUE(t.amEnde());
  EXPECT_FALSE(t.schritt(0, 1, 1)) << "nothing left beyond the travel";
  // A step is cut at the limit; ten steps of 0.01 mm are 0.1 mm exactly.
  EXPECT_TRUE(t.schritt(0, -1, 1));
  int64_t w = 0;
  EXPECT_EQ(t.naechste(0, w), "G1 X-1.0000 F450.0");
  for (int i = 0; i < 10; ++i) {
    EXPECT_TRUE(t.schritt(1, 1, 0.01));
    EXPECT_EQ(t.naechste(0, w), "G1 Y0.0100 F450.0");
  }
  EXPECT_EQ(t.zielMm(1), 10.1);
  a[1].startMm = 149.5;
  TJogGeber u(a);
  EXPECT_TRUE(u.schritt(1, 1, 1));
  EXPECT_EQ(u.naechste(0, w), "G1 Y0.5000 F450.0");
  // Steps waiting beyond the few are dropped, not run long after.
  for (size_t i = 0; i < TJogGeber::kSchritteHoechst; ++i) EXPECT_TRUE(u.schritt(1, -1, 0.1));
  EXPECT_FALSE(u.schritt(1, -1, 0.1));
}

}  // namespace
