// The reference run and its pauses on the simulated machine.

#include "lpt_pruefnaht.h"
#include "sim_port.h"

using sim::TAchse;

namespace {

// The status port lies one above the base 0xDF88; the reference inputs are read here, so accesses
// to it measure how often they were polled.
constexpr uint16_t kStatus = 0xDF89;

size_t statusLesungen(const sim::TSimKarte& k) {
  size_t n = 0;
  for (const sim::TZugriff& z : k.protokoll()) n += z.port == kStatus;
  return n;
}

class Referenz : public SimPort {
 protected:
  // The search distance outlives a test, so the short ones set below must be put back before the
  // next test runs.
  void TearDown() override {
    lptSetSuchweg(kLptSuchweg);
    SimPort::TearDown();
  }
};

}  // namespace

// The reference check follows the wait, so n = 500 with a free input takes 501 rounds, and zero or
// a negative n still takes one. An active input ends the wait in round one with true.
TEST_F(Referenz, WarteMsEndetNachDerErstenAktivenMillisekunde) {
  struct Fall {
    int32_t n;
    int64_t yStart;  // at or below 0: the input is active
    size_t runden;   // 1 ms waits, each followed by one reference check
    bool ergebnis;
  };
  const Fall faelle[] = {
      {500, 2000, 501, false}, {500, -1, 1, true}, {0, 2000, 1, false}, {-7, 2000, 1, false}, {3, 2000, 4, false},
  };
  for (const Fall& f : faelle) {
    sim::TSimEinstellungen e;
    e.start[1] = f.yStart;
    starten(e);
    // Setting up the machine may touch the ports too; clearing here leaves just the accesses of
    // the wait.
    karte->protokollLeeren();
    const uint64_t vorher = zaehler.lesungen();
    EXPECT_EQ(lptWarteMs(f.n), f.ergebnis) << f.n;
    // One check reads three inputs ten times each, hence 30 status reads a round.
    EXPECT_EQ(statusLesungen(*karte), 30 * f.runden) << f.n;
    // 100 ticks per ms: each wait takes 102 readings of the counter.
    EXPECT_EQ(zaehler.lesungen() - vorher, 102 * f.runden) << f.n;
  }
}

// The axis ends one step past its switch, where the input opens, plus the offset: 0 + 1 + 25 = 26.
// A search that finds no switch stops after its full distance: 3000 - 500 + 1 + 25 = 2526. Freeing
// X from -50 takes 51 steps, which Y and Z make as well.
TEST_F(Referenz, JedeAchseEndetAmSchalterPlusEinsPlusOffset) {
  struct Fall {
    const char* was;
    char achse;
    int32_t offset;
    std::array<int64_t, 3> start, schalter;
    int32_t suchweg;
    std::array<int64_t, 3> ende;
    sim::TVerdrahtung verdrahtung = sim::TVerdrahtung::Getrennt;
  };
  using V = sim::TVerdrahtung;
  const Fall faelle[] = {
      {"switch free at the start", 'x', 25, {3000, 2000, 1000}, {0, 0, 0}, kLptSuchweg, {26, 2000, 1000}},
      {"other switch positions", 'z', 0, {3000, 2000, 1000}, {0, 0, 100}, kLptSuchweg, {3000, 2000, 101}},
      {"lower case y, negative offset", 'y', -10, {3000, 2000, 1000}, {0, 0, 0}, kLptSuchweg, {3000, -9, 1000}},
      {"X pressed at the start: all axes run until it opens", 'X', 25, {-50, 2000, 1000}, {0, 0, 0}, kLptSuchweg,
       {26, 2051, 1051}},
      {"Y's switch stuck closed: X's release and back-off run full length", 'x', 25, {3000, 2000, 1000},
       {0, 1000000000, 0}, 1000, {6024, 3000, 2000}},
      {"X's switch never closes", 'x', 25, {3000, 2000, 1000}, {-100000, 0, 0}, 500, {2526, 2000, 1000}},
      {"unknown letter, switches free: nothing moves", 'q', 25, {3000, 2000, 1000}, {0, 0, 0}, kLptSuchweg,
       {3000, 2000, 1000}},
      {"unknown letter, X pressed: only the freeing move", 'q', 25, {-5, 2000, 1000}, {0, 0, 0}, kLptSuchweg,
       {1, 2006, 1006}},
      {"common input on pin 11", 'x', 25, {3000, 2000, 1000}, {0, 0, 0}, kLptSuchweg, {26, 2000, 1000},
       V::Gemeinsam},
  };
  for (const Fall& f : faelle) {
    sim::TSimEinstellungen e;
    e.start = f.start;
    e.schalter = f.schalter;
    e.verdrahtung = f.verdrahtung;
    starten(e);
    karte->protokollieren(false);
    // The wiring set here must match the simulated one, or the run would evaluate the wrong pins.
    lptSetRefEingang(f.verdrahtung == V::Gemeinsam, false);
    lptSetSuchweg(f.suchweg);
    lptReferenzfahrt(f.achse, f.offset, 400, 600, 200);
    EXPECT_EQ(position(TAchse::X), f.ende[0]) << f.was;
    EXPECT_EQ(position(TAchse::Y), f.ende[1]) << f.was;
    EXPECT_EQ(position(TAchse::Z), f.ende[2]) << f.was;
    EXPECT_TRUE(lptFlags.RefStop) << "restored: " << f.was;
    EXPECT_FALSE(lptFlags.StopBeiRefAktiv) << f.was;
    EXPECT_FALSE(lptFlags.StopBeiRefInaktiv) << f.was;
    EXPECT_EQ(karte->daten() & kTakte, 0) << f.was;
  }
}

// The logs are compared entry by entry, so ports, values and order must agree, not just the end
// position. Both runs need a fresh start for that.
TEST_F(Referenz, GrossUndKleinbuchstabeLaufenGleich) {
  std::vector<sim::TZugriff> laeufe[2];
  for (int i = 0; i < 2; ++i) {
    starten({});
    lptReferenzfahrt(i == 0 ? 'Z' : 'z', 25, 400, 600, 200);
    laeufe[i] = karte->protokoll();
    EXPECT_EQ(position(TAchse::Z), 26);
  }
  EXPECT_EQ(laeufe[0], laeufe[1]);
}

// With the stop switched off beforehand X still ends at 0 + 1 + 0, so the run stops at the switch
// regardless and then puts back the value it found.
TEST_F(Referenz, RefStopWirdWiederhergestellt) {
  lptSetRefStop(false);
  karte->protokollieren(false);
  lptReferenzfahrt('x', 0, 400, 600, 200);
  EXPECT_FALSE(lptFlags.RefStop);
  EXPECT_EQ(position(TAchse::X), 1);
}
