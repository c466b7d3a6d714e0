// Soak: 10000 short moves and 100 reference runs back to back through the
// launcher, on the simulated machine with the scripted counter. Positions
// must come out exact to the step, and every worker thread must be gone.
// Leaks are LeakSanitizer's to find in the sanitizer build; the memory use
// over the run is printed for the record, not asserted.

#include <iostream>

#include "lpt_pruefnaht.h"
#include "prozess_info.h"
#include "sim_port.h"

using sim::TAchse;

namespace {

class Dauerlauf : public SimPort {
 protected:
  void SetUp() override {
    SimPort::SetUp();
    karte->protokollieren(false);
    lptSetPollIntervall(std::chrono::microseconds(20));
  }
  void TearDown() override {
    lptSetPollIntervall(kLptPollIntervall);
    SimPort::TearDown();
  }
};

}  // namespace

TEST_F(Dauerlauf, ZehntausendFahrtenUndHundertReferenzfahrten) {
  ASSERT_TRUE(lptStartVektorfahrt(0, 0, 1, 64000, 64000, 0));  // the runtime settles
  const int threadsVorher = prozessThreads();
  const long rssVorher = prozessVmRssKb();

  // Short moves that add up to a known total: a pattern of mixed signs, each
  // axis leading in turn, a few ramped.
  std::array<int64_t, 3> soll{3000, 2000, 1001};
  for (int i = 0; i < 10000; ++i) {
    const int32_t x = (i % 7) - 3, y = (i % 5) - 2, z = (i % 3 == 0) ? 4 : -2;
    const bool rampe = i % 50 == 0;
    ASSERT_TRUE(lptStartVektorfahrt(x, y, z, rampe ? 400 : 64000, rampe ? 1200 : 64000, rampe ? 200 : 0));
    soll[0] += x;
    soll[1] += y;
    soll[2] += z;
    if (i % 1000 == 999) {
      ASSERT_EQ(position(TAchse::X), soll[0]) << "after move " << i;
      ASSERT_EQ(position(TAchse::Y), soll[1]) << "after move " << i;
      ASSERT_EQ(position(TAchse::Z), soll[2]) << "after move " << i;
    }
  }
  const long rssFahrten = prozessVmRssKb();

  for (int i = 0; i < 100; ++i) {
    lptStartReferenzfahrt("xyzXYZ"[i % 6], 25 + i % 3, 400, 600, 200);
    const TAchse a = (i % 3 == 0) ? TAchse::X : (i % 3 == 1) ? TAchse::Y : TAchse::Z;
    ASSERT_EQ(position(a), 1 + 25 + i % 3) << "reference run " << i;
    ASSERT_TRUE(lptFlags.RefStop);
  }
  const long rssEnde = prozessVmRssKb();

  EXPECT_EQ(prozessThreads(), threadsVorher) << "every worker released";
  std::cout << "memory (VmRSS): before " << rssVorher << " kB, after 10000 moves " << rssFahrten
            << " kB, after 100 reference runs " << rssEnde << " kB\n";
}
