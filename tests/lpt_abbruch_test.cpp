// Aborting a move, a pause, the E1 gate and a reference run at any point:
// every clock line ends low, the run ends within a cycle, RefStop is back.

#include <algorithm>

#include "lpt_abbruch.h"
#include "sim_port.h"
#include "skript_zaehler.h"

using sim::TAchse;

namespace {

class Abbruch : public SimPort {
 protected:
  void SetUp() override {
    SimPort::SetUp();
    karte->protokollieren(false);
    lptAbbruchZuruecksetzen();
  }
  void TearDown() override {
    zaehler.beiLesen = nullptr;
    lptAbbruchZuruecksetzen();
    SimPort::TearDown();
  }

  // Requests the abort at the counter reading number `bei`, and notes where
  // the machine stood then.
  void abbrechenBei(uint64_t bei) {
    zaehler.beiLesen = [this, bei](TSkriptZaehler& z) {
      if (z.lesungen() != bei) return;
      lptAbbrechen();
      stand = {position(TAchse::X), position(TAchse::Y), position(TAchse::Z)};
      lesungenBeiAbbruch = z.lesungen();
    };
  }

  std::array<int64_t, 3> stand{};
  uint64_t lesungenBeiAbbruch = 0;
};

}  // namespace

TEST_F(Abbruch, FahrtEndetNachDemLaufendenZyklus) {
  // 1000 steps/s at 100000 ticks/s: 103 readings a cycle.
  abbrechenBei(103 * 10 + 40);
  EXPECT_EQ(lptFahrt(1000, 500, 0, 1000, 1000, 0), 1);
  EXPECT_EQ(karte->maschine().schritte(TAchse::X), 11u) << "the cycle in progress finishes";
  EXPECT_EQ(position(TAchse::Y), 2000 + 6);
  EXPECT_EQ(karte->daten() & kTakte, 0);

  // Already requested: not a single step.
  starten({});
  lptAbbrechen();
  EXPECT_EQ(lptFahrt(10, 10, 10, 1000, 1000, 0), 1);
  EXPECT_EQ(karte->maschine().schritte(TAchse::X), 0u);
  EXPECT_EQ(karte->daten() & kTakte, 0);
}

TEST_F(Abbruch, PauseUndE1TorEnden) {
  abbrechenBei(102 * 3 + 5);
  EXPECT_FALSE(lptWarteMs(500));
  EXPECT_EQ(zaehler.lesungen(), 102u * 4) << "the millisecond in progress, then out";

  // E1 low, reference input inactive: the gate would wait for ever.
  karte->maschine().setE1(false);
  int zugriffe = 0;
  karte->protokollieren(true);
  karte->setUhr([&] {
    if (++zugriffe == 500) lptAbbrechen();
    return 0;
  });
  lptWarteAufE1(true);
  EXPECT_LT(zugriffe, 500 + 40);
}

TEST_F(Abbruch, ReferenzfahrtInJederStufe) {
  // X pressed at the start, so the run has every stage: free all axes,
  // search, back off, offset, and the pauses between.
  sim::TSimEinstellungen e;
  e.start = {-20, 2000, 1000};

  // A run without abort, labelled by stage: the stop switches raised.
  starten(e);
  std::vector<int> stufe;  // per counter reading
  zaehler.beiLesen = [&stufe](TSkriptZaehler&) {
    stufe.push_back(lptFlags.StopBeiRefAktiv * 2 + lptFlags.StopBeiRefInaktiv);
  };
  lptReferenzfahrt('x', 25, 400, 600, 200);
  ASSERT_EQ(position(TAchse::X), 26);
  // Abort points: the middle of every stretch with the same switches
  // raised, and more points in the long last stretch (offset and pause).
  std::vector<uint64_t> punkte;
  for (size_t a = 0; a < stufe.size();) {
    size_t b = a;
    while (b < stufe.size() && stufe[b] == stufe[a]) ++b;
    punkte.push_back((a + b) / 2 + 1);
    if (b == stufe.size())
      for (size_t teil : {1u, 3u, 6u, 9u}) punkte.push_back(a + (b - a) * teil / 10 + 1);
    a = b;
  }
  ASSERT_GE(punkte.size(), 8u);

  for (uint64_t bei : punkte) {
    starten(e);
    lptAbbruchZuruecksetzen();
    abbrechenBei(bei);
    lptReferenzfahrt('x', 25, 400, 600, 200);
    ASSERT_NE(lesungenBeiAbbruch, 0u) << bei;
    EXPECT_EQ(karte->daten() & kTakte, 0) << "clock lines low, abort at reading " << bei;
    EXPECT_TRUE(lptFlags.RefStop) << bei;
    EXPECT_FALSE(lptFlags.StopBeiRefAktiv || lptFlags.StopBeiRefInaktiv) << bei;
    for (TAchse a : sim::alleAchsen)
      EXPECT_LE(std::abs(position(a) - stand[index(a)]), 1) << "at most the cycle in progress, reading " << bei;
    // The cycle in progress (at most 250 ticks, at the start rate of 400
    // steps/s) or the millisecond in progress, then nothing waits any more.
    EXPECT_LE(zaehler.lesungen() - lesungenBeiAbbruch, 250u + 3u) << bei;
  }
}
