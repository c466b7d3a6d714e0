// The motion worker: launch, wait, release.

#include <atomic>
#include <thread>

#include "lpt_abbruch.h"
#include "lpt_fortschritt.h"

#include "bahn_plan.h"
#include "lpt_bahn.h"
#include "lpt_pruefnaht.h"
#include "prozess_info.h"
#include "sim_port.h"

using sim::TAchse;

namespace {

class Worker : public SimPort {
 protected:
  void SetUp() override {
    SimPort::SetUp();
    karte->protokollieren(false);
  }
  void TearDown() override {
    lptSetBeobachter(nullptr);
    lptAbbruchZuruecksetzen();
    lptSetPollIntervall(kLptPollIntervall);
    SimPort::TearDown();
  }
};

}  // namespace

TEST_F(Worker, StartKehrtNachDemAuftragZurueck) {
  EXPECT_TRUE(lptStartVektorfahrt(100, -50, 7, 64000, 64000, 0));
  EXPECT_EQ(position(TAchse::X), 3100);
  EXPECT_EQ(position(TAchse::Y), 1950);
  EXPECT_EQ(position(TAchse::Z), 1007);
  EXPECT_TRUE(lptStartVektorfahrt(-100, 50, 0, 400, 1200, 200)) << "a second move in a row";
  EXPECT_EQ(position(TAchse::X), 3000);
  EXPECT_EQ(position(TAchse::Y), 2000);
  EXPECT_TRUE(lptStartVektorfahrt(0, 0, 0, 400, 1200, 200)) << "a zero move";

  lptStartReferenzfahrt('Z', 25, 400, 600, 200);
  EXPECT_EQ(position(TAchse::Z), 26);
  EXPECT_TRUE(lptFlags.RefStop);
}

TEST_F(Worker, TausendFahrtenHinterlassenKeineThreads) {
  lptSetPollIntervall(std::chrono::microseconds(50));
  // The first move lets the runtime start what it keeps (a sanitizer's
  // helper thread); every later one must leave the count as it was.
  ASSERT_TRUE(lptStartVektorfahrt(0, 0, 1, 64000, 64000, 0));
  const int vorher = prozessThreads();
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(lptStartVektorfahrt(i % 2 ? 3 : -3, 1, 0, 64000, 64000, 0));
  EXPECT_EQ(position(TAchse::X), 3000);
  EXPECT_EQ(position(TAchse::Y), 3000);
  EXPECT_EQ(position(TAchse::Z), 1001);
  EXPECT_EQ(prozessThreads(), vorher);
}

// The window stops a move from the launcher's thread, in the observer between
// two sleeps: the move ends at its next cycle, and the next one runs whole.
TEST_F(Worker, AbbruchAusDemBeobachter) {
  const std::thread::id starter = std::this_thread::get_id();
  std::atomic<int> aufrufe{0};
  bool fremderThread = false;
  lptSetPollIntervall(std::chrono::microseconds(500));
  lptSetBeobachter([&] {
    if (std::this_thread::get_id() != starter) fremderThread = true;
    if (++aufrufe == 2) lptAbbrechen();
  });
  EXPECT_TRUE(lptStartVektorfahrt(100000000, 0, 0, 64000, 64000, 0));
  EXPECT_FALSE(fremderThread);
  EXPECT_GE(aufrufe.load(), 2);
  EXPECT_LT(position(TAchse::X), 3000 + 100000000);
  EXPECT_EQ(karte->daten() & kTakte, 0) << "clock lines low";

  lptSetBeobachter(nullptr);
  lptAbbruchZuruecksetzen();
  const int64_t x = position(TAchse::X);
  EXPECT_TRUE(lptStartVektorfahrt(100, 0, 0, 64000, 64000, 0));
  EXPECT_EQ(position(TAchse::X), x + 100);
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
  EXPECT_EQ(position(TAchse::X), 3450);
  EXPECT_EQ(position(TAchse::Y), 2210);
  EXPECT_EQ(position(TAchse::Z), 990);
}
