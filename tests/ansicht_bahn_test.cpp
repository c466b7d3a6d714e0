// The simulator view's path: positions as the view polls them, merged where
// they lie on one line, bounded however long the job, and Z as a colour.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ansicht_bahn.h"

namespace {

using P = std::array<int64_t, 3>;

// The least distance of q from the polyline, in steps.
double abstand(const std::vector<TBahnPunkt>& linie, const P& q) {
  double best = std::numeric_limits<double>::infinity();
  for (size_t i = 1; i < linie.size(); ++i) {
    const double ax = static_cast<double>(linie[i - 1].x), ay = static_cast<double>(linie[i - 1].y);
    const double dx = static_cast<double>(linie[i].x) - ax, dy = static_cast<double>(linie[i].y) - ay;
    const double l2 = dx * dx + dy * dy;
    double t = l2 > 0 ? ((static_cast<double>(q[0]) - ax) * dx + (static_cast<double>(q[1]) - ay) * dy) / l2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    best = std::min(best, std::hypot(ax + t * dx - static_cast<double>(q[0]), ay + t * dy - static_cast<double>(q[1])));
  }
  return best;
}

}  // namespace

// A square with a Z plunge, polled every few steps as a 60 Hz view does: a
// point per corner, none for standing still or for polls along a side.
TEST(GefahreneBahn, GeradeStueckeWerdenEinPunkt) {
  TGefahreneBahn b;
  std::vector<P> ecken{{0, 0, 100}, {0, 0, 0}, {1000, 0, 0}, {1000, 1000, 0}, {0, 1000, 0}, {0, 0, 0}, {0, 0, 100}};
  b.aufnehmen(ecken[0]);
  for (size_t i = 1; i < ecken.size(); ++i) {
    for (int k = 1; k <= 50; ++k) {
      P q;
      for (size_t a = 0; a < 3; ++a) q[a] = ecken[i - 1][a] + (ecken[i][a] - ecken[i - 1][a]) * k / 50;
      EXPECT_TRUE(b.aufnehmen(q));
      b.aufnehmen(q);  // the machine stood between two polls
    }
  }
  std::vector<TBahnPunkt> erwartet;
  for (const P& e : ecken) erwartet.push_back({e[0], e[1], e[2]});
  EXPECT_EQ(b.punkte(), erwartet);
  EXPECT_EQ(b.kleinste(), (TBahnPunkt{0, 0, 0}));
  EXPECT_EQ(b.groesste(), (TBahnPunkt{1000, 1000, 100}));

  // A line that runs back on itself keeps its turning point; within a
  // step of the line (a Bresenham line as the card steps it) it merges.
  TGefahreneBahn z;
  for (const P& q : std::vector<P>{{0, 0, 0}, {100, 0, 0}, {300, 1, 0}, {500, 0, 0}, {200, 0, 0}, {0, 0, 0}})
    z.aufnehmen(q);
  EXPECT_EQ(z.punkte(), (std::vector<TBahnPunkt>{{0, 0, 0}, {500, 0, 0}, {0, 0, 0}}));

  b.leeren();
  EXPECT_TRUE(b.leer());
}

// A slow curve (a circle, 16 steps from poll to poll) never creeps away from the
// drawn line however many points merge.
TEST(GefahreneBahn, KurveBleibtBeiDerLinie) {
  TGefahreneBahn b;
  std::vector<P> kreis;
  for (int i = 0; i <= 2000; ++i) {
    const double w = 2 * M_PI * i / 2000;
    kreis.push_back({std::lround(5000 * std::cos(w)), std::lround(5000 * std::sin(w)), 0});
    b.aufnehmen(kreis.back());
  }
  EXPECT_LT(b.punkte().size(), kreis.size() / 2) << "merged";
  double schlimmst = 0;
  for (const P& q : kreis) schlimmst = std::max(schlimmst, abstand(b.punkte(), q));
  EXPECT_LE(schlimmst, 2 * kBahnToleranz);
}

// A long zig-zag keeps at most its capacity: the newest stretch exactly,
// the older part thinned, the extent whole.
TEST(GefahreneBahn, LangerAuftragBleibtBeschraenkt) {
  TGefahreneBahn b(1000);
  for (int64_t i = 0; i < 100000; ++i) {
    b.aufnehmen({i * 10, (i % 2) * 500, -(i % 7)});
    ASSERT_LE(b.punkte().size(), 1000u) << i;
  }
  EXPECT_EQ(b.punkte().front(), (TBahnPunkt{0, 0, 0}));
  const auto& pk = b.punkte();
  for (int64_t k = 0; k < 400; ++k) {
    const int64_t i = 99999 - k;
    EXPECT_EQ(pk[pk.size() - 1 - static_cast<size_t>(k)], (TBahnPunkt{i * 10, (i % 2) * 500, -(i % 7)})) << k;
  }
  EXPECT_EQ(b.kleinste(), (TBahnPunkt{0, 0, -6}));
  EXPECT_EQ(b.groesste(), (TBahnPunkt{999990, 500, 0}));
}

// Positions from the record are not trusted: one beyond any machine's
// travel is dropped and leaves the path as it was.
TEST(GefahreneBahn, UnsinnigePositionenZaehlenNicht) {
  TGefahreneBahn b;
  b.aufnehmen({5, 5, 5});
  for (const P& q : std::vector<P>{{std::numeric_limits<int64_t>::min(), 0, 0},
                                   {0, std::numeric_limits<int64_t>::max(), 0},
                                   {0, 0, kBahnHoechstwert + 1},
                                   {-kBahnHoechstwert - 1, 0, 0}}) {
    EXPECT_FALSE(b.aufnehmen(q));
  }
  EXPECT_EQ(b.punkte(), (std::vector<TBahnPunkt>{{5, 5, 5}}));
  EXPECT_EQ(b.groesste(), (TBahnPunkt{5, 5, 5}));
  EXPECT_TRUE(b.aufnehmen({kBahnHoechstwert, -kBahnHoechstwert, 0}));
}

TEST(GefahreneBahn, ZAlsFarbe) {
  struct Fall {
    int64_t z, zMin, zMax;
    double anteil;
  };
  for (const Fall& f : {Fall{0, 0, 100, 0.0}, Fall{100, 0, 100, 1.0}, Fall{25, 0, 100, 0.25},
                        Fall{-50, -100, 0, 0.5}, Fall{7, 7, 7, 0.5}, Fall{200, 0, 100, 1.0},
                        Fall{-1, 0, 100, 0.0}, Fall{0, 5, 1, 0.5},
                        Fall{std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min(),
                             std::numeric_limits<int64_t>::max(), 1.0}})
    EXPECT_DOUBLE_EQ(zAnteil(f.z, f.zMin, f.zMax), f.anteil) << f.z << " in " << f.zMin << ".." << f.zMax;

  EXPECT_EQ(zFarbe(0.0), zFarbe(-3.0));
  EXPECT_EQ(zFarbe(1.0), zFarbe(7.0));
  EXPECT_EQ(zFarbe(std::nan("")), zFarbe(0.0));
  // Low and high are far apart, and the ramp gets lighter all the way.
  auto hell = [](TRgb c) { return 0.3 * c.r + 0.59 * c.g + 0.11 * c.b; };
  EXPECT_GT(hell(zFarbe(1.0)) - hell(zFarbe(0.0)), 100);
  for (int i = 1; i <= 100; ++i) EXPECT_GT(hell(zFarbe(i / 100.0)), hell(zFarbe((i - 1) / 100.0)) - 0.5) << i;
}
