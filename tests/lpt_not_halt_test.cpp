// The E-stop input: while active it ends a move at the next cycle, with every
// clock line low, and stays tripped until reset; without one set up (step
// mode) the same pin changes nothing.

#include "lpt_abbruch.h"
#include "lpt_not_halt.h"
#include "sim_port.h"
#include "skript_zaehler.h"

using sim::TAchse;
using sim::THandeingabe;

namespace {

class NotHalt : public SimPort {
 protected:
  void SetUp() override {
    SimPort::SetUp();
    karte->protokollieren(false);
    lptAbbruchZuruecksetzen();
    lptNotHaltZuruecksetzen();
  }
  void TearDown() override {
    zaehler.beiLesen = nullptr;
    lptSetNotHalt(nullptr, false);
    lptNotHaltZuruecksetzen();
    lptAbbruchZuruecksetzen();
    SimPort::TearDown();
  }
  // Presses pin 15 (drives it low) at the counter reading `bei`.
  void drueckenBei(uint64_t bei) {
    zaehler.beiLesen = [this, bei](TSkriptZaehler& z) {
      if (z.lesungen() == bei) karte->maschine().setVonHand(THandeingabe::Pin15, true);
    };
  }
};

}  // namespace

TEST_F(NotHalt, FahrtEndetImNaechstenZyklusUndBleibtBisZumReset) {
  lptSetNotHalt(&kLeitungPin15, false);  // active low
  EXPECT_FALSE(lptNotHaltAktiv());
  // 1000 steps/s at 100000 ticks/s: 103 readings a cycle; pressed in the 11th.
  drueckenBei(103 * 10 + 40);
  EXPECT_EQ(lptFahrt(1000, 500, 0, 1000, 1000, 0), 1);
  EXPECT_EQ(karte->maschine().schritte(TAchse::X), 11u) << "the cycle in progress finishes, no more";
  EXPECT_EQ(karte->daten() & kTakte, 0);
  EXPECT_TRUE(lptNotHaltAktiv());
  EXPECT_TRUE(lptNotHaltAusgeloest());

  // Released: still tripped, so a move (even with the abort request cleared)
  // makes not a single step.
  zaehler.beiLesen = nullptr;
  karte->maschine().setVonHand(THandeingabe::Pin15, false);
  EXPECT_FALSE(lptNotHaltAktiv());
  lptAbbruchZuruecksetzen();
  starten({});
  EXPECT_EQ(lptFahrt(10, 0, 0, 1000, 1000, 0), 1);
  EXPECT_EQ(karte->maschine().schritte(TAchse::X), 0u);

  // Reset: moves again.
  lptNotHaltZuruecksetzen();
  lptAbbruchZuruecksetzen();
  EXPECT_EQ(lptFahrt(10, 0, 0, 1000, 1000, 0), 0);
  EXPECT_EQ(karte->maschine().schritte(TAchse::X), 10u);
}

TEST_F(NotHalt, OhneEingerichtetenEingangAendertPin15Nichts) {
  karte->maschine().setVonHand(THandeingabe::Pin15, true);
  EXPECT_FALSE(lptNotHaltEingerichtet());
  EXPECT_FALSE(lptNotHaltAktiv());
  EXPECT_EQ(lptFahrt(100, 0, 0, 1000, 1000, 0), 0);
  EXPECT_EQ(karte->maschine().schritte(TAchse::X), 100u);
  EXPECT_FALSE(lptNotHaltAusgeloest());
}
