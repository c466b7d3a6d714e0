// The step-timing benchmark's parts: its plan must be the schedule the step
// loop really follows, and its figures must mean what they say.

#include <memory>

#include "schrittzeit_aufnahme.h"
#include "schrittzeit_auswertung.h"
#include "schrittzeit_plan.h"
#include "sim_port.h"

namespace {

class Schrittzeit : public SimPort {
 protected:
  void SetUp() override {
    SimPort::SetUp();
    karte->protokollieren(false);
    auto a = std::make_unique<TAufnahmeTreiber>(std::make_unique<TSimTreiber>(karte));
    aufnahme = a.get();
    WinIoSetTreiber(std::move(a));
    ASSERT_TRUE(lptInit());
    lptSetAdresse("0xdf88");
    ASSERT_TRUE(lptPortVorhanden());
    aufnahme->reservieren(4000);
  }

  TAufnahmeTreiber* aufnahme = nullptr;
};

}  // namespace

// With the scripted counter every reading is one tick, so each cycle lasts
// its period plus a fixed number of readings. If the plan had one rate wrong
// or one cycle out of place, the difference would not be constant.
TEST_F(Schrittzeit, PlanIstDerFahrplanDerSchrittschleife) {
  struct Fall {
    int32_t x, y, z, start, arbeit, rampe;
  };
  const Fall faelle[] = {
      {1000, 0, 0, 400, 1200, 200},   // the default move: R = 240
      {1001, 0, 0, 400, 1200, 200},   // odd N
      {10, 0, 0, 200, 500, 100},      // R = 66 cut to 5
      {300, -120, 7, 250, 900, 50},   // minor axes stepping
      {-80, 0, 0, 2000, 1000, 100},   // working rate below start: constant
      {200, 0, 0, 0, 99999, 30},      // clamped to 1 .. 64000
  };
  for (const Fall& f : faelle) {
    aufnahme->leeren();
    lptFahrt(f.x, f.y, f.z, f.start, f.arbeit, f.rampe);
    const std::vector<int32_t> plan = schrittzeitPlan(f.x, f.y, f.z, f.start, f.arbeit, f.rampe, lptFrequenz);
    const auto& s = aufnahme->steigend();
    const auto& a = aufnahme->fallend();
    ASSERT_EQ(s.size(), plan.size()) << f.x;
    ASSERT_EQ(a.size(), plan.size()) << f.x;
    ASSERT_GE(plan.size(), 2u);
    const int64_t zyklus = s[1] - s[0] - plan[0];
    const int64_t puls = a[0] - s[0] - plan[0] / 2;
    for (size_t k = 0; k + 1 < plan.size(); ++k) {
      ASSERT_EQ(s[k + 1] - s[k] - plan[k], zyklus) << "move " << f.x << ", cycle " << k;
      ASSERT_EQ(a[k] - s[k] - plan[k] / 2, puls) << "move " << f.x << ", cycle " << k;
    }
    EXPECT_GT(zyklus, 0);
    EXPECT_LT(zyklus, 10) << "only the loop's own readings are added";
    EXPECT_EQ(aufnahme->verworfen(), 0u);
  }
  EXPECT_EQ(aufnahme->zugriffe(), 40u * 200u)
      << "the last move, X only: 4 for the step, 30 for the reference check, 6 for the clock clears";
}

TEST_F(Schrittzeit, VolleAufnahmeVerwirftStattZuWachsen) {
  aufnahme->reservieren(10);
  lptFahrt(25, 0, 0, 64000, 64000, 0);
  EXPECT_EQ(aufnahme->steigend().size(), 10u);
  EXPECT_EQ(aufnahme->verworfen(), 30u) << "15 rising and 15 falling edges had no room";
}

TEST(SchrittzeitAuswertung, VerspaetungPeriodenfehlerUndPulsbreite) {
  TSchrittzeitAuswertung a(1'000'000);  // ticks are microseconds
  // Move 1: four periods of 100; the second edge after the first comes 50
  // late, which the following periods do not catch up.
  const std::vector<int32_t> plan1{100, 100, 100, 100, 100};
  const int64_t s1[] = {0, 100, 250, 350, 450};
  const int64_t f1[] = {60, 150, 310, 400, 520};
  a.fahrt(plan1, s1, 5, f1, 5);
  // Move 2, much later, one edge short of its plan: nothing is compared
  // across the moves, and the short move is counted.
  const std::vector<int32_t> plan2{200, 200, 200};
  const int64_t s2[] = {10000, 10190};
  const int64_t f2[] = {10100, 10290};
  a.fahrt(plan2, s2, 2, f2, 2);

  const TSchrittzeitErgebnis e = a.ergebnis();
  EXPECT_EQ(e.schritte, 7u);
  EXPECT_EQ(e.verglichen, 5u);
  EXPECT_EQ(e.abweichend, 1u);
  // Latenesses 0, 50, 0, 0 and -10; lengths 640 against 600 planned.
  EXPECT_DOUBLE_EQ(e.spaetMinUs, -10);
  EXPECT_DOUBLE_EQ(e.spaetP50Us, 0);
  EXPECT_DOUBLE_EQ(e.spaetMaxUs, 50);
  EXPECT_DOUBLE_EQ(e.spaetP999Us, 50);
  EXPECT_NEAR(e.periodenFehlerProzent, 40.0 / 600.0 * 100.0, 1e-9);
  EXPECT_DOUBLE_EQ(e.pulsMinUs, 50);
  EXPECT_DOUBLE_EQ(e.pulsMaxUs, 100);
  EXPECT_EQ(e.ueber1ms, 0u);
  EXPECT_DOUBLE_EQ(e.dauerS, 0.01019);
  // Over time: one point per millisecond with edges, the largest in it.
  ASSERT_EQ(e.verlauf.size(), 2u);
  EXPECT_DOUBLE_EQ(e.verlauf[0][1], 50);
  EXPECT_DOUBLE_EQ(e.verlauf[1][0], 0.01);
  uint64_t summe = 0;
  for (uint64_t n : e.histogramm) summe += n;
  EXPECT_EQ(summe, 5u);
  EXPECT_EQ(e.histogramm[0], 4u) << "on time and early edges share the first bin";
}
