// The path planner and the step times from its plan, without a port: speeds
// at joins and corners, stops, the window, and the recorded steps against
// the machine's limits.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <numeric>

#include "bahn_plan.h"
#include "schritt_pruefer.h"
#include "schritt_zeiten.h"

namespace {

constexpr int64_t kGHz = 1'000'000'000;

// Every segment's profile can be driven: its ends reachable from each other
// within its length, each end where the neighbour takes over, rest at the end.
void planIstFahrbar(const std::vector<TGeplantesSegment>& plan, const char* was) {
  double vorher = 0.0;
  for (size_t i = 0; i < plan.size(); ++i) {
    const TGeplantesSegment& s = plan[i];
    const double rampe = 2.0 * s.beschleunigung * s.laengeMm;
    EXPECT_NEAR(s.vEin, vorher, 1e-9) << was << " segment " << i;
    EXPECT_LE(s.vAus * s.vAus, s.vEin * s.vEin + rampe + 1e-9) << was << " segment " << i;
    EXPECT_LE(s.vEin * s.vEin, s.vAus * s.vAus + rampe + 1e-9) << was << " segment " << i;
    EXPECT_LE(s.vReise, s.vNenn + 1e-9) << was << " segment " << i;
    vorher = s.vAus;
  }
  EXPECT_EQ(vorher, 0.0) << was << ": the program ends at rest";
}

// Per axis: no interval below its maximum rate's, no rate change beyond its
// acceleration (a few percent for the rate taken over whole intervals).
// beschleunigung: the axes whose rate changes only by acceleration (a minor
// axis of a lopsided line alternates between one and two cycles per step).
void schritteInDenGrenzen(const TBahnGrenzen& g, const std::vector<TSchrittZeit>& z, uint8_t beschleunigung,
                          const char* was) {
  TSchrittGenerator gen(g, kGHz);
  const auto befund = schritteBefunden(schrittEreignisse(z), kGHz);
  for (size_t a = 0; a < 3; ++a) {
    if (befund[a].schritte < 2) continue;
    EXPECT_GE(befund[a].minAbstand, gen.minAbstand(a)) << was << " axis " << a;
    if (beschleunigung & (1u << a)) {
      EXPECT_LE(befund[a].maxRatenSprung, 1.05 * g.achse[a].beschleunigungMmS2 * g.achse[a].schritteProMm)
          << was << " axis " << a;
    }
  }
}

// A short line along the tangent into half a turn of a helix about the
// origin (chords within 0.002 mm), the ends rounded to steps from the
// absolute targets, the unrounded lengths beside them: the line's joint
// with the first chord is one of the curve, and the first joint it has.
std::vector<TBahnSegment> helixNachGerade(double radius, double steigung, double vorschub, double geradeMm) {
  constexpr double kPi = std::numbers::pi;
  const double w0 = -0.7;  // the tangent's and the turn's pull share the Y axis
  const double tangente[3] = {-std::sin(w0), std::cos(w0), steigung / (2.0 * kPi * radius)};
  double ua[3], ziel[3];
  int64_t sa[3];
  for (size_t k = 0; k < 3; ++k) {
    ziel[k] = k == 0 ? radius * std::cos(w0) : k == 1 ? radius * std::sin(w0) : 0.0;
    ua[k] = ziel[k] - geradeMm * tangente[k];
    sa[k] = std::llround(ua[k] * 100.0);
  }
  std::vector<TBahnSegment> p;
  const int n = static_cast<int>(std::ceil(kPi / (2.0 * std::acos(1.0 - 0.002 / radius))));
  for (int i = 0; i <= n; ++i) {
    const double w = w0 + kPi * i / n;
    if (i > 0) {
      ziel[0] = radius * std::cos(w);
      ziel[1] = radius * std::sin(w);
      ziel[2] = steigung * (w - w0) / (2.0 * kPi);
    }
    int64_t sz[3];
    for (size_t k = 0; k < 3; ++k) sz[k] = std::llround(ziel[k] * 100.0);
    TBahnSegment s = gerade(static_cast<int32_t>(sz[0] - sa[0]), static_cast<int32_t>(sz[1] - sa[1]),
                            static_cast<int32_t>(sz[2] - sa[2]), vorschub);
    for (size_t k = 0; k < 3; ++k) {
      s.genauMm[k] = ziel[k] - ua[k];
      ua[k] = ziel[k];
      sa[k] = sz[k];
    }
    p.push_back(s);
  }
  return p;
}

}  // namespace

TEST(BahnPlaner, KollinearGeteilteGeradeFaehrtAlsEineBewegung) {
  // 100 mm along (1000, 357) in ten chords whose ends are rounded to steps:
  // the chords are a hair off collinear, as a CAM program's are.
  const TBahnGrenzen g = testMaschine();
  std::vector<TBahnSegment> p;
  int32_t x = 0, y = 0;
  for (int i = 1; i <= 10; ++i) {
    const auto xi = static_cast<int32_t>(std::lround(i * 937.0)), yi = static_cast<int32_t>(std::lround(i * 349.0));
    p.push_back(gerade(xi - x, yi - y, 0));
    x = xi;
    y = yi;
  }
  const auto plan = planen(g, p, 16);
  ASSERT_EQ(plan.size(), 10u);
  planIstFahrbar(plan, "line");
  for (size_t i = 0; i + 1 < plan.size(); ++i)
    EXPECT_NEAR(plan[i].vAus, 50.0, 1e-9) << "join " << i << " at the full feed";

  // In the step times: once at speed, each axis steps at its own period at
  // the feed through all nine joins (X to the chords' rounding, 0.1 %), Y
  // too: it is timed on its own, not as a count of X's cycles, nor half a
  // period where a chord begins.
  const auto z = bahnSchrittZeiten(g, kGHz, plan);
  const auto e = schrittEreignisse(z);
  const double xLauf = 50.0 * 100.0 * 937.0 / std::hypot(937.0, 349.0);  // X steps/s at the feed
  const int64_t rand = kGHz * 3 / 10;                                      // the ramps
  const auto imTakt = [&](uint8_t achse, double periode, double toleranz) {
    int64_t vorige = -1;
    size_t geprueft = 0;
    for (const TSchrittEreignis& s : e) {
      if (!(s.achsen & achse)) continue;
      if (vorige >= 0 && s.zeit > rand && s.zeit < e.back().zeit - rand) {
        EXPECT_NEAR(static_cast<double>(s.zeit - vorige), periode, toleranz * periode)
            << "axis " << int{achse} << " at " << s.zeit;
        ++geprueft;
      }
      vorige = s.zeit;
    }
    return geprueft;
  };
  EXPECT_GT(imTakt(kBahnX, 1e9 / xLauf, 0.001), 6000u);
  EXPECT_GT(imTakt(kBahnY, 1e9 / (xLauf * 349.0 / 937.0), 0.01), 2000u);
  schritteInDenGrenzen(g, z, kBahnX | kBahnY, "line");
}

TEST(BahnPlaner, FeineSehnenNachIhrerUngerundetenRichtung) {
  // A circle of 20 mm radius in chords of 0.05 mm, their ends rounded to
  // steps (5 steps each: only a few directions). The true corners turn by
  // 0.14 degrees; by the steps they turn by several. With the unrounded
  // lengths the planner runs the circle at the feed (its centripetal limit
  // is 60 mm/s); the steps still end where the rounded targets say.
  const TBahnGrenzen g = testMaschine();
  std::vector<TBahnSegment> mitMm, ohne;
  const int n = 2513;  // 2 pi 20 / 0.05
  double xa = 20.0, ya = 0.0;
  int64_t x = 2000, y = 0;
  for (int i = 1; i <= n; ++i) {
    const double w = 2.0 * std::numbers::pi * i / n;
    const double xi = 20.0 * std::cos(w), yi = 20.0 * std::sin(w);
    const int64_t sx = std::llround(xi * 100.0), sy = std::llround(yi * 100.0);
    TBahnSegment s = gerade(static_cast<int32_t>(sx - x), static_cast<int32_t>(sy - y), 0);
    ohne.push_back(s);
    s.genauMm = {xi - xa, yi - ya, 0.0};
    mitMm.push_back(s);
    xa = xi;
    ya = yi;
    x = sx;
    y = sy;
  }
  const auto plan = planen(g, mitMm, 64);
  planIstFahrbar(plan, "circle");
  ASSERT_EQ(plan.size(), mitMm.size());
  // Between the ramps (on a curve they take longer: the axes turn it too),
  // every joint at the feed.
  for (size_t i = 500; i + 500 < plan.size(); ++i) EXPECT_NEAR(plan[i].vAus, 50.0, 1e-9) << "joint " << i;
  double mit = 0.0, ohneZeit = 0.0;
  for (const auto& p : plan) mit += p.dauer();
  for (const auto& p : planen(g, ohne, 64)) ohneZeit += p.dauer();
  EXPECT_LT(mit, 0.7 * ohneZeit) << "the steps' corners would slow it";

  // Steps: each axis makes exactly the steps the rounded targets ask, and
  // ends where it started.
  int64_t schritte[2] = {0, 0}, alle[2] = {0, 0}, soll[2] = {0, 0};
  for (const TSchrittEreignis& e : schrittEreignisse(bahnSchrittZeiten(g, kGHz, plan)))
    for (size_t a = 0; a < 2; ++a)
      if (e.achsen & (1u << a)) {
        schritte[a] += (e.vorwaerts & (1u << a)) ? 1 : -1;
        ++alle[a];
      }
  for (const auto& s : mitMm) {
    soll[0] += std::llabs(s.dx);
    soll[1] += std::llabs(s.dy);
  }
  EXPECT_EQ(schritte[0], 0);
  EXPECT_EQ(schritte[1], 0);
  EXPECT_EQ(alle[0], soll[0]);
  EXPECT_EQ(alle[1], soll[1]);
}

TEST(BahnPlaner, BogenBleibtInDerBeschleunigung) {
  // Circles of chords within 0.002 mm of the arc, at F3000: each joint alone
  // passes the corner rule, a row of them is a circle. No axis may see more
  // than its acceleration over 10 ms (with the 5 % the chords' jumps cost).
  const TBahnGrenzen g = testMaschine();
  struct Fall {
    const char* was;
    double radius;
    double umlaeufe;
    bool schritteAllein;  // only the steps, no unrounded lengths
  };
  const Fall faelle[] = {
      {"0.75 mm radius (plasma pierce)", 0.75, 3.0, false},
      {"5 mm radius", 5.0, 1.0, false},
      {"30 mm radius", 30.0, 0.5, false},
  };
  for (const Fall& f : faelle) {
    const double winkel = 2.0 * std::acos(1.0 - 0.002 / f.radius);
    const int n = static_cast<int>(std::ceil(f.umlaeufe * 2.0 * std::numbers::pi / winkel));
    std::vector<TBahnSegment> p;
    double xa = f.radius, ya = 0.0;
    int64_t x = std::llround(f.radius * 100.0), y = 0;
    for (int i = 1; i <= n; ++i) {
      const double w = f.umlaeufe * 2.0 * std::numbers::pi * i / n;
      const double xi = f.radius * std::cos(w), yi = f.radius * std::sin(w);
      const int64_t sx = std::llround(xi * 100.0), sy = std::llround(yi * 100.0);
      TBahnSegment s = gerade(static_cast<int32_t>(sx - x), static_cast<int32_t>(sy - y), 0);
      if (!f.schritteAllein) s.genauMm = {xi - xa, yi - ya, 0.0};
      if (s.dx != 0 || s.dy != 0) p.push_back(s);
      xa = xi;
      ya = yi;
      x = sx;
      y = sy;
    }
    const auto plan = planen(g, p, 64);
    planIstFahrbar(plan, f.was);
    const auto a = planBeschleunigung(g, plan);
    for (size_t k = 0; k < 2; ++k) EXPECT_LE(a[k], 1.05 * 200.0) << f.was << " axis " << k;
    // Not slower than it must be: the middle of the circle runs near the
    // centripetal limit (or the feed).
    double vMax = 0.0;
    for (const auto& s : plan) vMax = std::max(vMax, s.vReise);
    EXPECT_GE(vMax, std::min(50.0, 0.9 * std::sqrt(200.0 * f.radius))) << f.was;
  }
}

TEST(BahnPlaner, EckenUndStopps) {
  const TBahnGrenzen g = testMaschine();
  // The corner speed as the deviation model gives it, worked out here from
  // the angle: v^2 = a * delta * s / (1 - s), s = sin(half the inner angle),
  // a the acceleration along the change of direction.
  const auto ecke = [](double innen, double aQuer, double delta) {
    const double s = std::sin(innen / 2.0);
    return std::sqrt(aQuer * delta * s / (1.0 - s));
  };
  const double pi = std::numbers::pi;
  struct Fall {
    const char* was;
    std::vector<TBahnSegment> p;
    double vEcke;  // planned end speed of the first segment, mm/s
  };
  TBahnSegment mitToleranz = gerade(1000, 0, 0);
  mitToleranz.toleranzMm = 0.1;
  TBahnSegment halt = gerade(1000, 0, 0);
  halt.haltDanach = true;
  const Fall faelle[] = {
      {"90 degrees", {gerade(1000, 0, 0), gerade(0, 1000, 0)}, ecke(pi / 2, 200.0 * std::sqrt(2.0), 0.01)},
      {"90 degrees with a tolerance", {mitToleranz, gerade(0, 1000, 0)},
       ecke(pi / 2, 200.0 * std::sqrt(2.0), 0.1)},
      {"135 degrees inner angle", {gerade(1000, 0, 0), gerade(1000, 1000, 0)},
       ecke(3 * pi / 4, 200.0 / std::cos(pi / 8), 0.01)},
      {"reversal", {gerade(1000, 0, 0), gerade(-1000, 0, 0)}, 0.0},
      {"reversal with a tolerance", {mitToleranz, gerade(-1000, 0, 0)}, 0.0},
      {"straight on", {gerade(1000, 0, 0), gerade(1000, 0, 0)}, 50.0},
      {"straight on, slower feed after", {gerade(1000, 0, 0), gerade(1000, 0, 0, 600.0)}, 10.0},
      {"exact stop", {gerade(1000, 0, 0, 3000.0, TBahnModus::Genau), gerade(1000, 0, 0)}, 0.0},
      {"stop point", {halt, gerade(1000, 0, 0)}, 0.0},
  };
  for (const Fall& f : faelle) {
    const auto plan = planen(g, f.p, 8);
    planIstFahrbar(plan, f.was);
    EXPECT_NEAR(plan[0].vAus, f.vEcke, 1e-9) << f.was;
    EXPECT_LT(f.vEcke, 50.0 + 1e-9) << f.was;
  }
  TBahnSegment leererHalt = gerade(0, 0, 0);
  leererHalt.haltDanach = true;
  const auto plan = planen(g, {gerade(1000, 0, 0), leererHalt, gerade(1000, 0, 0)}, 8);
  ASSERT_EQ(plan.size(), 2u) << "a segment without steps is no segment";
  EXPECT_EQ(plan[0].vAus, 0.0) << "but its stop point stops the one before";
}

TEST(BahnPlaner, EckeInDenSchrittzeiten) {
  // 90 degrees X then Y: the corner is passed at the corner speed v (about
  // 157 mm/min). An axis steps where it passes the middle between two steps:
  // X's last step half a step before the corner, Y's first half a step
  // after it; X's last interval brakes into v as Y's second accelerates out.
  const TBahnGrenzen g = testMaschine();
  const auto plan = planen(g, {gerade(1000, 0, 0), gerade(0, 1000, 0)}, 8);
  const double v = plan[0].vAus;
  const auto z = bahnSchrittZeiten(g, kGHz, plan);
  ASSERT_EQ(z.size(), 2000u);
  const double halb = std::sqrt(v * v + 2.0 * 200.0 * 0.005), anderthalb = std::sqrt(v * v + 2.0 * 200.0 * 0.015);
  EXPECT_NEAR(static_cast<double>(z[999].abstand), (anderthalb - halb) / 200.0 * kGHz, 2.0) << "last X step";
  EXPECT_NEAR(static_cast<double>(z[1000].abstand), 2.0 * (halb - v) / 200.0 * kGHz, 2.0) << "first Y step";
  EXPECT_NEAR(static_cast<double>(z[1001].abstand), (anderthalb - halb) / 200.0 * kGHz, 2.0) << "second Y step";
  EXPECT_EQ(z[1000].achsen, kBahnY);

  // A reversal: X stops half a step after its last step forward and comes
  // back half a step, after the direction line changed; the very first step
  // of all was half a step from rest.
  const auto zurueck = bahnSchrittZeiten(g, kGHz, planen(g, {gerade(1000, 0, 0), gerade(-1000, 0, 0)}, 8));
  const int64_t vonRuhe = std::llround(kGHz * std::sqrt(2.0 * 0.005 / 200.0));
  EXPECT_TRUE(zurueck[1000].richtungNeu);
  EXPECT_EQ(zurueck[1000].vorwaerts & kBahnX, 0);
  EXPECT_NEAR(static_cast<double>(zurueck[1000].abstand), 2.0 * static_cast<double>(vonRuhe), 4.0);
  EXPECT_EQ(zurueck[0].abstand, vonRuhe) << "the very first step";
}

TEST(BahnPlaner, KurzeSegmenteBleibenInDenGrenzenJederAchse) {
  struct Fall {
    const char* was;
    TBahnGrenzen g;
    std::vector<TBahnSegment> p;
    uint8_t beschleunigung;  // axes whose rates change only by acceleration
  };
  TBahnGrenzen gemischt = testMaschine();
  gemischt.achse[1] = {100.0, 1200.0, 50.0};  // Y slow and soft
  gemischt.achse[2] = {400.0, 600.0, 100.0};  // Z finer
  std::vector<TBahnSegment> xKette, diagonal, diagonalGemischt, bogen, zickzack;
  for (int i = 0; i < 600; ++i) {
    xKette.push_back(gerade(1 + i % 7, 0, 0, i % 3 ? 3000.0 : 700.0));
    diagonal.push_back(gerade(2 + i % 3, 2 + i % 3, 0));
    diagonalGemischt.push_back(gerade(3, 3, 12, i % 2 ? 3000.0 : 1000.0));
    zickzack.push_back(gerade(4, i % 2 ? 3 : -3, i % 5));
  }
  // A circle of 20 mm radius in 400 chords, rounded to steps.
  int32_t x = 2000, y = 0;
  for (int i = 1; i <= 400; ++i) {
    const double w = 2.0 * std::numbers::pi * i / 400.0;
    const auto xi = static_cast<int32_t>(std::lround(2000.0 * std::cos(w)));
    const auto yi = static_cast<int32_t>(std::lround(2000.0 * std::sin(w)));
    bogen.push_back(gerade(xi - x, yi - y, 0, 6000.0));
    x = xi;
    y = yi;
  }
  const Fall faelle[] = {
      {"1..7 steps along X, feeds changing", testMaschine(), xKette, kBahnX},
      {"short diagonal chords", testMaschine(), diagonal, kBahnX | kBahnY},
      {"diagonal, axes of different limits", gemischt, diagonalGemischt, kBahnX | kBahnY | kBahnZ},
      {"circle of chords, axes of different limits", gemischt, bogen, 0},
      {"zigzag, axes of different limits", gemischt, zickzack, 0},
  };
  for (const Fall& f : faelle) {
    const auto plan = planen(f.g, f.p, 32);
    planIstFahrbar(plan, f.was);
    schritteInDenGrenzen(f.g, bahnSchrittZeiten(f.g, kGHz, plan), f.beschleunigung, f.was);
  }
}

TEST(BahnPlaner, GenauhaltMittenImUeberschleifen) {
  const TBahnGrenzen g = testMaschine();
  std::vector<TBahnSegment> p;
  for (int i = 0; i < 9; ++i)
    p.push_back(gerade(500, 0, 0, 3000.0, i >= 3 && i < 6 ? TBahnModus::Genau : TBahnModus::Ueberschleifen));
  const auto plan = planen(g, p, 16);
  planIstFahrbar(plan, "G61 inside G64");
  for (size_t i = 0; i < plan.size(); ++i) {
    const bool halt = (i >= 3 && i < 6) || i + 1 == plan.size();
    if (halt) {
      EXPECT_EQ(plan[i].vAus, 0.0) << "segment " << i;
    } else {
      EXPECT_GT(plan[i].vAus, 10.0) << "segment " << i;
    }
  }
}

TEST(BahnPlaner, FensterPlantWieDasGanzeProgramm) {
  // A spiral of chords with sharp corners every so often: a window of 40
  // half-millimetre segments (20 mm, three stopping distances at full
  // speed) sees every stop coming by count alone, one of 4 only by growing.
  const TBahnGrenzen g = testMaschine();
  std::vector<TBahnSegment> p;
  double w = 0.0;
  int32_t x = 0, y = 0;
  for (int i = 0; i < 800; ++i) {
    w += i % 97 == 0 ? 2.0 : 0.05;
    const double r = 50.0 + 0.01 * i;
    const auto xi = static_cast<int32_t>(std::lround(r * std::cos(w) * 10.0 + x * 0.0 + i * 5.0));
    const auto yi = static_cast<int32_t>(std::lround(r * std::sin(w) * 10.0));
    p.push_back(gerade(xi - x, yi - y, i % 3, i % 50 < 25 ? 3000.0 : 2000.0));
    x = xi;
    y = yi;
  }
  const auto ganz = planen(g, p, p.size());
  const auto fenster = planen(g, p, 40);
  const auto klein = planen(g, p, 4);
  planIstFahrbar(ganz, "whole");
  planIstFahrbar(fenster, "window 40");
  planIstFahrbar(klein, "window 4");
  ASSERT_EQ(fenster.size(), ganz.size());
  ASSERT_EQ(klein.size(), ganz.size());
  // The window looks ahead as far as stopping needs, whatever the count
  // asked for: even 4 plans as the whole program does.
  for (size_t i = 0; i < ganz.size(); ++i) {
    EXPECT_NEAR(fenster[i].vEin, ganz[i].vEin, 1e-9) << i;
    EXPECT_NEAR(fenster[i].vReise, ganz[i].vReise, 1e-9) << i;
    EXPECT_NEAR(fenster[i].vAus, ganz[i].vAus, 1e-9) << i;
    EXPECT_NEAR(klein[i].vAus, ganz[i].vAus, 1e-9) << i;
  }

  // Whatever the planner has handed out, the program could end right there
  // and still stop: finishing a copy of it at any point gives a plan that
  // can be driven.
  TBahnPlaner planer(g, 4);
  std::vector<TGeplantesSegment> bisher;
  for (size_t i = 0; i < 200; ++i) {
    while (planer.voll()) bisher.push_back(planer.entnehmen());
    ASSERT_TRUE(planer.schieben(p[i]));
    TBahnPlaner ende = planer;
    ende.abschliessen();
    auto plan = bisher;
    while (ende.bereit()) plan.push_back(ende.entnehmen());
    planIstFahrbar(plan, "ended early");
    if (::testing::Test::HasFailure()) break;
  }
}

TEST(BahnPlaner, UngueltigesWirdAbgelehnt) {
  TBahnGrenzen g = testMaschine();
  EXPECT_EQ(bahnGrenzenFehler(g), "");
  struct Fall {
    void (*aendern)(TBahnGrenzen&);
    const char* fehler;
  };
  const Fall faelle[] = {
      {[](TBahnGrenzen& x) { x.achse[1].schritteProMm = 0.0; }, "Y: steps per mm must be positive"},
      {[](TBahnGrenzen& x) { x.achse[0].maxRateMmMin = NAN; }, "X: maximum rate must be positive"},
      {[](TBahnGrenzen& x) { x.achse[2].beschleunigungMmS2 = -1.0; }, "Z: acceleration must be positive"},
      {[](TBahnGrenzen& x) { x.achse[0].maxRateMmMin = 40000.0; }, "X: maximum rate is above 64000 steps/s"},
      {[](TBahnGrenzen& x) { x.abweichungMm = -0.1; }, "corner deviation must be 0 or positive"},
  };
  for (const Fall& f : faelle) {
    TBahnGrenzen x = g;
    f.aendern(x);
    EXPECT_EQ(bahnGrenzenFehler(x), f.fehler);
  }

  TBahnPlaner planer(g, 2);
  EXPECT_FALSE(planer.schieben(gerade(10, 0, 0, 0.0))) << "no feed";
  EXPECT_FALSE(planer.schieben(gerade(10, 0, 0, INFINITY)));
  TBahnSegment eil = gerade(10, 0, 0, 0.0);
  eil.eilgang = true;
  EXPECT_TRUE(planer.schieben(eil)) << "a rapid needs none";
  EXPECT_TRUE(planer.schieben(eil));
  EXPECT_FALSE(planer.schieben(eil)) << "the window is full";
  EXPECT_TRUE(planer.bereit());
}

TEST(BahnPlaner, GerundeteEckenBleibenInDerBeschleunigung) {
  // Blended corners rounded: every axis within its acceleration over every
  // 10 ms window (a sharp corner's jump in the velocity reads 1.8-2.5 x
  // there), the path within the deviation of each corner point, and the
  // steps of every axis ending exactly on the program's targets, through
  // chords of the arc that make a step or none on an axis.
  TBahnGrenzen gemischt = testMaschine();
  gemischt.achse[1] = {100.0, 1200.0, 50.0};  // Y slow and soft
  gemischt.achse[2] = {400.0, 600.0, 100.0};  // Z finer
  TBahnSegment mitToleranz = gerade(1000, 0, 0);
  mitToleranz.toleranzMm = 0.2;
  std::vector<TBahnSegment> kleinesQuadrat, zickzack;
  for (int i = 0; i < 40; ++i) {
    const int32_t d = i % 4 < 2 ? 3 : -3;
    kleinesQuadrat.push_back(i % 2 ? gerade(0, d, 0) : gerade(d, 0, 0));
    zickzack.push_back(gerade(150, i % 2 ? 40 : -40, i % 3 == 0 ? 60 : 0, 3000.0));
  }
  struct Fall {
    const char* was;
    TBahnGrenzen g;
    std::vector<TBahnSegment> p;
    bool gerundet;  // a corner gets an arc
  };
  const Fall faelle[] = {
      {"square corner", testMaschine(), {gerade(1000, 0, 0), gerade(0, 1000, 0)}, true},
      {"shallow corner (10 degrees)", testMaschine(), {gerade(1000, 0, 0), gerade(985, 174, 0)}, true},
      {"sharp turn (150 degrees)", testMaschine(), {gerade(1000, 0, 0), gerade(-866, 500, 0)}, true},
      {"square corner with G64 P0.2", testMaschine(), {mitToleranz, gerade(0, 1000, 0)}, true},
      {"corner in 3D, axes of different limits", gemischt, {gerade(1000, 0, 0), gerade(0, 300, 2000)}, true},
      {"square of 3-step sides", testMaschine(), kleinesQuadrat, true},
      {"zigzag, axes of different limits", gemischt, zickzack, true},
      // The first chord after the curve's rounded first joint is a chord of
      // the curve: at the full acceleration into the next joint's jump it
      // read 1.09 x.
      {"short line into a helix", testMaschine(), helixNachGerade(2.0, -1.0, 900.0, 0.1), true},
      {"exact stop stays sharp", testMaschine(),
       {gerade(1000, 0, 0, 3000.0, TBahnModus::Genau), gerade(0, 1000, 0)}, false},
      {"reversal stays sharp", testMaschine(), {gerade(1000, 0, 0), gerade(-1000, 0, 0)}, false},
  };
  for (const Fall& f : faelle) {
    TBahnGrenzen g = f.g;
    g.eckenRunden = true;
    const auto plan = planen(g, f.p, 8);
    planIstFahrbar(plan, f.was);
    const auto a = planBeschleunigung(g, plan);
    for (size_t k = 0; k < 3; ++k)
      EXPECT_LE(a[k], 1.05 * g.achse[k].beschleunigungMmS2) << f.was << " axis " << k;
    EXPECT_EQ(std::any_of(plan.begin(), plan.end(), [](const TGeplantesSegment& s) { return s.verbindung; }),
              f.gerundet)
        << f.was;

    // The caller's segments in order, each the caller's own where no
    // corner touches it; the pieces' steps add up to the program's.
    std::array<int64_t, 3> soll{}, geplant{}, gelaufen{};
    for (const TBahnSegment& s : f.p) {
      soll[0] += s.dx;
      soll[1] += s.dy;
      soll[2] += s.dz;
    }
    size_t eigene = 0;
    for (const TGeplantesSegment& s : plan) {
      geplant[0] += s.segment.dx;
      geplant[1] += s.segment.dy;
      geplant[2] += s.segment.dz;
      eigene += s.verbindung ? 0 : 1;
    }
    EXPECT_EQ(eigene, f.p.size()) << f.was;
    EXPECT_EQ(geplant, soll) << f.was;
    const auto z = bahnSchrittZeiten(g, kGHz, plan);
    for (const TSchrittZeit& s : z)
      for (size_t k = 0; k < 3; ++k)
        if (s.achsen & (1u << k)) gelaufen[k] += (s.vorwaerts & (1u << k)) ? 1 : -1;
    EXPECT_EQ(gelaufen, soll) << f.was << ": the steps end on the target";
    schritteInDenGrenzen(g, z, 0, f.was);
  }

  // A window too small to see the next stop by count: rounding a corner
  // must never leave the segment already handed out without room to stop
  // (it is undone where it would), at any window.
  std::vector<TBahnSegment> ecken;
  for (int i = 0; i < 300; ++i) ecken.push_back(gerade(i % 7 == 0 ? 2 : 40 + i % 13, i % 2 ? 30 : -25, 0));
  TBahnGrenzen rund = testMaschine();
  rund.eckenRunden = true;
  for (const size_t fenster : {1u, 4u, 300u}) {
    const auto plan = planen(rund, ecken, fenster);
    planIstFahrbar(plan, "corners every few steps");
    int64_t x = 0;
    for (const TGeplantesSegment& s : plan) x += s.segment.dx;
    EXPECT_EQ(x, std::accumulate(ecken.begin(), ecken.end(), int64_t{0},
                                 [](int64_t v, const TBahnSegment& s) { return v + s.dx; }))
        << "window " << fenster;
    const auto a = planBeschleunigung(rund, plan);
    EXPECT_LE(std::max(a[0], a[1]), 1.05 * 200.0) << "window " << fenster;
  }

  // The arc stays within the deviation of the corner point: the square
  // corner at (10, 0) passes it 0.01 mm away, along the bisector.
  TBahnGrenzen g = testMaschine();
  g.eckenRunden = true;
  const auto plan = planen(g, {gerade(1000, 0, 0), gerade(0, 1000, 0)}, 8);
  double x = 0.0, y = 0.0, naechst = 1e9;
  for (const TGeplantesSegment& s : plan) {
    x += s.segment.genauMm[0];
    y += s.segment.genauMm[1];
    naechst = std::min(naechst, std::hypot(x - 10.0, y));
  }
  EXPECT_NEAR(naechst, 0.01, 1e-4);
}

TEST(BahnPlaner, HoehererVorschubPlantDasFensterNeu) {
  // Halfway through the program the feed override rises to 200 %: the
  // window's straight segments are replanned at it, those pushed after it
  // planned at it. What was taken out before stays; the plan stays
  // drivable, within every axis's rate, rounded corners within the
  // accelerations, the steps the program's. A straight chain gets faster
  // from the first segment taken out after the change. (A curve may get
  // slower: at a higher speed more of the acceleration goes into turning.)
  TBahnGrenzen gemischt = testMaschine();
  gemischt.achse[1] = {100.0, 1200.0, 50.0};
  gemischt.achse[2] = {400.0, 600.0, 100.0};
  std::vector<TBahnSegment> zickzack, ecken, kette(40, gerade(100, 40, 0, 1500.0));
  for (int i = 0; i < 40; ++i) zickzack.push_back(gerade(150, i % 2 ? 40 : -40, i % 3 == 0 ? 60 : 0, 1500.0));
  for (int i = 0; i < 120; ++i) ecken.push_back(gerade(i % 7 == 0 ? 2 : 40 + i % 13, i % 2 ? 30 : -25, 0, 1500.0));
  struct Fall {
    const char* was;
    TBahnGrenzen g;
    std::vector<TBahnSegment> p;
    bool gerade;  // a straight chain: replanned from the first segment after the change
  };
  const Fall faelle[] = {
      {"straight chain", testMaschine(), kette, true},
      {"zigzag, axes of different limits", gemischt, zickzack, false},
      {"corners every few steps", testMaschine(), ecken, false},
      {"helix", testMaschine(), helixNachGerade(2.0, -1.0, 900.0, 0.1), false},
  };
  for (const Fall& f : faelle)
    for (const bool rund : {false, true}) {
      const std::string was = std::string(f.was) + (rund ? ", rounded" : "");
      TBahnGrenzen g = f.g;
      g.eckenRunden = rund;
      const auto vorher = planen(g, f.p, 16);
      TBahnPlaner planer(g, 16);
      std::vector<TGeplantesSegment> plan;
      size_t ausgegeben = 0;
      for (size_t i = 0; i < f.p.size(); ++i) {
        while (planer.voll()) plan.push_back(planer.entnehmen());
        if (i == f.p.size() / 2) {
          planer.setzeVorschub(2.0);
          ausgegeben = plan.size();
        }
        planer.schieben(f.p[i]);
      }
      planer.abschliessen();
      while (planer.bereit()) plan.push_back(planer.entnehmen());

      planIstFahrbar(plan, was.c_str());
      ASSERT_LT(ausgegeben, plan.size()) << was;
      for (size_t i = 0; i < ausgegeben; ++i) {
        EXPECT_EQ(plan[i].vAus, vorher[i].vAus) << was << " segment " << i;
        EXPECT_EQ(plan[i].vReise, vorher[i].vReise) << was << " segment " << i;
      }
      const auto a = planBeschleunigung(g, plan);
      for (size_t k = 0; k < 3 && rund; ++k)
        EXPECT_LE(a[k], 1.05 * g.achse[k].beschleunigungMmS2) << was << " axis " << k;
      std::array<int64_t, 3> soll{}, geplant{};
      for (const TBahnSegment& s : f.p) soll = {soll[0] + s.dx, soll[1] + s.dy, soll[2] + s.dz};
      double dauer = 0, dauerVorher = 0;
      for (const TGeplantesSegment& s : plan) {
        geplant = {geplant[0] + s.segment.dx, geplant[1] + s.segment.dy, geplant[2] + s.segment.dz};
        dauer += s.dauer();
        EXPECT_GE(s.vorschubFaktor, 1.0) << was;
        EXPECT_LE(s.vorschubFaktor, 2.0) << was;
        const double mm[3] = {s.segment.genauMm[0], s.segment.genauMm[1], s.segment.genauMm[2]};
        for (size_t k = 0; k < 3; ++k)
          EXPECT_LE(s.vReise * std::abs(mm[k]) / s.laengeMm, g.achse[k].maxRateMmMin / 60.0 * 1.000001)
              << was << " axis " << k;
      }
      for (const TGeplantesSegment& s : vorher) dauerVorher += s.dauer();
      EXPECT_EQ(geplant, soll) << was;
      if (f.gerade) {
        EXPECT_LT(dauer, 0.8 * dauerVorher) << was << ": faster";
        EXPECT_EQ(plan[ausgegeben].vorschubFaktor, 2.0) << was << ": the window replanned";
        EXPECT_EQ(plan[ausgegeben - 1].vorschubFaktor, 1.0) << was;
      }
    }
}
