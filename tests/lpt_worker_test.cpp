// The motion worker: launch, wait, release.

#include "bahn_plan.h"
#include "lpt_bahn.h"
#include "lpt_pruefnaht.h"
#include "prozess_info.h"
#include "sim_port.h"

using sim::Achse;

namespace {

class Worker : public SimPort {
 protected:
  void SetUp() override {
    SimPort::SetUp();
    karte->protokollieren(false);
  }
  void TearDown() override {
    lptSetPollIntervall(kLptPollIntervall);
    SimPort::TearDown();
  }
};

}  // namespace

TEST_F(Worker, StartKehrtNachDemAuftragZurueck) {
  EXPECT_TRUE(lptStartVektorfahrt(100, -50, 7, 64000, 64000, 0));
  EXPECT_EQ(position(Achse::X), 3100);
  EXPECT_EQ(position(Achse::Y), 1950);
  EXPECT_EQ(position(Achse::Z), 1007);
  EXPECT_TRUE(lptStartVektorfahrt(-100, 50, 0, 400, 1200, 200)) << "a second move in a row";
  EXPECT_EQ(position(Achse::X), 3000);
  EXPECT_EQ(position(Achse::Y), 2000);
  EXPECT_TRUE(lptStartVektorfahrt(0, 0, 0, 400, 1200, 200)) << "a zero move";

  lptStartReferenzfahrt('Z', 25, 400, 600, 200);
  EXPECT_EQ(position(Achse::Z), 26);
  EXPECT_TRUE(lptFlags.RefStop);
}

TEST_F(Worker, TausendFahrtenHinterlassenKeineThreads) {
  lptSetPollIntervall(std::chrono::microseconds(50));
  // The first move lets the runtime start what it keeps (a sanitizer's
  // helper thread); every later one must leave the count as it was.
  ASSERT_TRUE(lptStartVektorfahrt(0, 0, 1, 64000, 64000, 0));
  const int vorher = prozessThreads();
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(lptStartVektorfahrt(i % 2 ? 3 : -3, 1, 0, 64000, 64000, 0));
  EXPECT_EQ(position(Achse::X), 3000);
  EXPECT_EQ(position(Achse::Y), 3000);
  EXPECT_EQ(position(Achse::Z), 1001);
  EXPECT_EQ(prozessThreads(), vorher);
}

TEST_F(Worker, BahnLaeuftAufDemWorker) {
  // The program's source is called on the worker; the launcher gets the
  // result back once the move is done.
  int segmente = 0;
  const TlptBahnErgebnis erg = lptStartBahn(
      [&](TBahnSegment& s) {
        if (segmente == 30) return false;
        s = gerade(segmente % 2 ? 20 : 10, 7, segmente % 3 == 0 ? -1 : 0);
        ++segmente;
        return true;
      },
      testMaschine());
  EXPECT_EQ(erg.fehler, "");
  EXPECT_EQ(erg.segmente, 30u);
  EXPECT_EQ(erg.schritte, (std::array<int64_t, 3>{450, 210, -10}));
  EXPECT_EQ(position(Achse::X), 3450);
  EXPECT_EQ(position(Achse::Y), 2210);
  EXPECT_EQ(position(Achse::Z), 990);
}
