// The simulated card seen through its shared record, as the simulator view
// sees it: inputs pressed in the record reach the next status read, the
// published state is the card's, and the step samples show the ramp.

#include <unistd.h>

#include "ansicht_verlauf.h"
#include "sim_abbild.h"
#include "sim_port.h"
#include "sim_spiegel.h"
#include "skript_zaehler.h"

using sim::TAchse;
using sim::THandeingabe;

namespace {

class Spiegel : public SimPort {
 protected:
  void SetUp() override {
    SimPort::SetUp();
    spiegeln();
  }
  void TearDown() override {
    karte->setSpiegel(nullptr);
    spiegel.reset();
    SimPort::TearDown();
  }

  // Starts the machine afresh with a mirror on it.
  void starten(const sim::TSimEinstellungen& e) {
    karte->setSpiegel(nullptr);
    spiegel.reset();
    SimPort::starten(e);
    spiegeln();
  }

  void spiegeln() {
    spiegel = std::make_unique<sim::TSimSpiegel>(*abbild, *karte, kFrequenz, getpid());
    karte->setSpiegel(spiegel.get());
  }

  sim::TSimZustand zustand() const {
    sim::TSimZustand z;
    EXPECT_TRUE(sim::simZustandLesen(*abbild, z));
    return z;
  }

  std::unique_ptr<sim::TSimAbbild> abbild = std::make_unique<sim::TSimAbbild>();
  std::unique_ptr<sim::TSimSpiegel> spiegel;
};

}  // namespace

// The view presses (or lets go of) an input while the counter shows the
// axis at a given position; the move stops in the cycle after, when its
// reference check first reads the status register again.
TEST_F(Spiegel, EingabeImAbbildBeendetDieSuchfahrt) {
  struct Fall {
    const char* was;
    THandeingabe eingabe;
    bool gedruecktAb;       // state set at the trigger (the opposite holds before)
    bool stopBeiAktiv;      // search; else release
    int32_t x;              // the move of X
    int64_t ausloeser;      // X position at which the view acts
    int64_t ende;           // where X stops
    sim::TVerdrahtung verdrahtung = sim::TVerdrahtung::Getrennt;
  };
  using H = THandeingabe;
  const Fall faelle[] = {
      {"search stops on X's switch pressed by hand", H::SchalterX, true, true, -5000, 2500, 2499},
      {"any switch stops it: Z pressed while X searches", H::SchalterZ, true, true, -5000, 2990, 2989},
      {"release stops when the held switch is let go", H::SchalterX, false, false, 5000, 3100, 3101},
      {"common input: Y held on pin 11 stops X's search", H::SchalterY, true, true, -5000, 1000, 999,
       sim::TVerdrahtung::Gemeinsam},
  };
  for (const Fall& f : faelle) {
    sim::TSimEinstellungen e;
    e.verdrahtung = f.verdrahtung;
    starten(e);
    lptSetRefEingang(f.verdrahtung == sim::TVerdrahtung::Gemeinsam, false);
    sim::simHandSetzen(*abbild, f.eingabe, !f.gedruecktAb);
    lptFlags.RefStop = false;
    lptFlags.StopBeiRefAktiv = f.stopBeiAktiv;
    lptFlags.StopBeiRefInaktiv = !f.stopBeiAktiv;
    zaehler.beiLesen = [&](TSkriptZaehler&) {
      if (position(TAchse::X) == f.ausloeser) sim::simHandSetzen(*abbild, f.eingabe, f.gedruecktAb);
    };
    EXPECT_EQ(lptFahrt(f.x, 0, 0, 400, 1200, 200), 0) << f.was;
    zaehler.beiLesen = nullptr;
    EXPECT_EQ(position(TAchse::X), f.ende) << f.was;
    EXPECT_EQ(zustand().position[0], f.ende) << f.was;
  }
}

TEST_F(Spiegel, EingabenAusDemAbbildAufDenPins) {
  struct Fall {
    THandeingabe eingabe;
    bool e1High;
    uint8_t status;  // the status register with that input pressed by hand
  };
  using H = THandeingabe;
  // At rest: pins 10, 12 high (0x60), pin 11 high (bit 7 reads 0), E1 and
  // pin 15 as set.
  const Fall faelle[] = {
      {H::SchalterX, true, 0x18 | 0x20},        {H::SchalterY, true, 0x18 | 0x60 | 0x80},
      {H::SchalterZ, true, 0x18 | 0x40},        {H::E1, true, 0x08 | 0x60},
      {H::E1, false, 0x18 | 0x60},              {H::Pin15, true, 0x10 | 0x60},
  };
  for (const Fall& f : faelle) {
    sim::TSimEinstellungen e;
    e.e1High = f.e1High;
    starten(e);
    sim::simHandSetzen(*abbild, f.eingabe, true);
    uint8_t s = 0;
    ASSERT_TRUE(karte->lesen(lptStatusPort, s));
    EXPECT_EQ(s, f.status) << static_cast<int>(f.eingabe);
    EXPECT_EQ(zustand().status, f.status) << "published with the read that saw it";
    sim::simHandSetzen(*abbild, f.eingabe, false);
    ASSERT_TRUE(karte->lesen(lptStatusPort, s));
    EXPECT_EQ(zustand().status, f.e1High ? 0x18 | 0x60 : 0x08 | 0x60) << "let go";
  }
}

TEST_F(Spiegel, AbbildZeigtDieKarteUndDieRampe) {
  lptSetAusgang(16, 0);
  lptSetAusgang(1, 1);
  ASSERT_EQ(lptFahrt(1000, -300, 0, 400, 1200, 200), 0);

  const sim::TSimZustand z = zustand();
  EXPECT_EQ(z.position, (std::array<int64_t, 3>{4000, 1700, 1000}));
  EXPECT_EQ(z.schritte, (std::array<uint64_t, 3>{1000, 300, 0}));
  EXPECT_EQ(z.daten, karte->daten());
  EXPECT_EQ(z.steuer, karte->steuer());
  EXPECT_EQ(z.steuer, 0x04) << "pin 16 reset, pin 1 set";
  EXPECT_EQ(z.gedrueckt, 0);
  EXPECT_EQ(abbild->kennung.load(), sim::kAbbildKennung);

  // The view's plot: X's rate rises from the start rate to the working rate
  // over the ramp and falls back; Y runs at 3/10 of it. (The scripted
  // counter's own readings stretch each period by a few of its 10 us ticks:
  // at the top that is some 40 steps/s.)
  std::vector<sim::TSimProbe> proben;
  uint64_t verloren = 0;
  EXPECT_EQ(sim::simProbenLesen(*abbild, 0, proben, verloren), 1300u) << "every step: 100 kHz ticks";
  EXPECT_EQ(verloren, 0u);
  TFahrtVerlauf v(kFrequenz);
  v.aufnehmen(proben);
  const auto& x = v.kurve(TAchse::X);
  ASSERT_EQ(x.size(), 999u);
  EXPECT_NEAR(x.front().rate, 400, 10);
  EXPECT_NEAR(x[240].rate, 1200, 60) << "top of the 240-step ramp";
  EXPECT_NEAR(x[500].rate, 1200, 60);
  EXPECT_NEAR(x.back().rate, 400, 30);
  for (size_t i = 1; i < 230; ++i) EXPECT_GE(x[i].rate, x[i - 1].rate - 1) << i;
  const auto& y = v.kurve(TAchse::Y);
  ASSERT_FALSE(y.empty());
  EXPECT_NEAR(y[y.size() / 2].rate, 360, 40);
  EXPECT_TRUE(v.kurve(TAchse::Z).empty());
  // About a second; the scripted counter's readings add a little to each cycle.
  EXPECT_GT(v.dauer(), 1.0);
  EXPECT_LT(v.dauer(), 1.2);
}

TEST(FahrtVerlauf, EinePauseBeginntEineNeueFahrt) {
  constexpr int64_t f = 1000;  // ticks per second
  TFahrtVerlauf v(f);
  std::vector<sim::TSimProbe> p;
  // Ten steps at 100/s, a 0.5 s pause, ten more (one move, the rate starts
  // over after the pause), then 2 s of nothing and a new move.
  for (uint64_t i = 0; i < 10; ++i) p.push_back({static_cast<int64_t>(10 * i), TAchse::Y, i + 1});
  for (uint64_t i = 0; i < 10; ++i) p.push_back({static_cast<int64_t>(590 + 10 * i), TAchse::Y, i + 11});
  v.aufnehmen(p);
  ASSERT_EQ(v.kurve(TAchse::Y).size(), 18u);
  for (const TRatenPunkt& k : v.kurve(TAchse::Y)) EXPECT_DOUBLE_EQ(k.rate, 100.0) << k.zeit;
  EXPECT_DOUBLE_EQ(v.dauer(), 0.68);

  v.aufnehmen({{2700, TAchse::X, 1}, {2705, TAchse::X, 2}});
  EXPECT_TRUE(v.kurve(TAchse::Y).empty());
  ASSERT_EQ(v.kurve(TAchse::X).size(), 1u);
  EXPECT_DOUBLE_EQ(v.kurve(TAchse::X)[0].rate, 200.0);
  EXPECT_DOUBLE_EQ(v.kurve(TAchse::X)[0].zeit, 0.005);
}
