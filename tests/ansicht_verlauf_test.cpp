// The rate over a move as the view plots it, from recorded step samples: a
// blended run across many segments is one unbroken curve, the curve breaks
// only where an axis stood still, lost samples are no standstill, and
// samples that make no sense give no rate.

#include <gtest/gtest.h>

#include <algorithm>

#include "ansicht_verlauf.h"
#include "bahn_plan.h"
#include "schritt_zeiten.h"

using sim::TAchse;

namespace {

constexpr int64_t kTakt = 1'000'000;  // ticks per second

// The step samples the card records for a planned program.
std::vector<sim::TSimProbe> proben(const std::vector<TBahnSegment>& programm) {
  const TBahnGrenzen g = testMaschine();
  std::vector<sim::TSimProbe> aus;
  std::array<uint64_t, 3> n{};
  int64_t t = 0;
  for (const TSchrittZeit& s : bahnSchrittZeiten(g, kTakt, planen(g, programm, 32))) {
    t += s.abstand;
    for (size_t a = 0; a < 3; ++a)
      if ((s.achsen & (1u << a)) != 0) aus.push_back({t, static_cast<TAchse>(a), ++n[a]});
  }
  return aus;
}

// A zig-zag along X: X never stops, Y turns at every corner.
std::vector<TBahnSegment> zickzack(int ecken, TBahnModus m) {
  std::vector<TBahnSegment> p;
  for (int i = 0; i < ecken; ++i) p.push_back(gerade(400, i % 2 == 0 ? 150 : -150, 0, 2400, m));
  return p;
}

// Fed as the view polls: every 16 ms what came since; the samples before
// verlust (a time) were lost.
TFahrtVerlauf abgefragt(const std::vector<sim::TSimProbe>& p, int64_t verlust = -1) {
  TFahrtVerlauf v(kTakt);
  size_t i = 0;
  bool verloren = false;
  for (int64_t bis = 16'000; i < p.size(); bis += 16'000) {
    std::vector<sim::TSimProbe> stapel;
    while (i < p.size() && p[i].zeit <= bis) {
      verloren = verloren || p[i].zeit == verlust;
      stapel.push_back(p[i++]);
    }
    v.aufnehmen(stapel, verloren);
    if (!stapel.empty()) verloren = false;
  }
  return v;
}

size_t brueche(const std::vector<TRatenPunkt>& k) {
  return static_cast<size_t>(std::count_if(k.begin(), k.end(), [](const TRatenPunkt& r) { return r.neu; }));
}

// How often the rate falls from over half its top to under a tenth.
size_t einbrueche(const std::vector<TRatenPunkt>& k) {
  double hoechst = 0;
  for (const TRatenPunkt& r : k) hoechst = std::max(hoechst, r.rate);
  size_t n = 0;
  bool oben = false;
  for (const TRatenPunkt& r : k) {
    if (r.rate > 0.5 * hoechst) oben = true;
    if (oben && r.rate < 0.1 * hoechst) {
      ++n;
      oben = false;
    }
  }
  return n;
}

}  // namespace

TEST(FahrtVerlauf, UeberschliffenerLaufIstEineKurve) {
  const auto p = proben(zickzack(60, TBahnModus::Ueberschleifen));
  const TFahrtVerlauf v = abgefragt(p);
  const double dauer = static_cast<double>(p.back().zeit - p.front().zeit) / kTakt;
  EXPECT_DOUBLE_EQ(v.dauer(), dauer) << "one move";
  for (TAchse a : {TAchse::X, TAchse::Y}) {
    const auto& k = v.kurve(a);
    ASSERT_GT(k.size(), 1000u);
    EXPECT_EQ(brueche(k), 0u) << "axis " << sim::index(a);
  }
  // X slows at the corners but keeps going: away from the ends of the run
  // its rate stays well above 0.
  const auto& x = v.kurve(TAchse::X);
  double hoechst = 0, tiefst = 1e9;
  for (const TRatenPunkt& r : x) {
    hoechst = std::max(hoechst, r.rate);
    if (r.zeit > 0.3 && r.zeit < dauer - 0.3) tiefst = std::min(tiefst, r.rate);
  }
  EXPECT_GT(tiefst, 0.2 * hoechst);

  // The same program in exact stop: X's rate dips to near 0 at every
  // corner (too briefly to count as standing still).
  const TFahrtVerlauf genau = abgefragt(proben(zickzack(60, TBahnModus::Genau)));
  EXPECT_EQ(einbrueche(genau.kurve(TAchse::X)), 59u);
  EXPECT_EQ(einbrueche(x), 0u);
  EXPECT_GT(genau.dauer(), 1.1 * v.dauer());
}

// The view fell behind and the ring overran: the samples of half a second
// are gone, yet the step counts show the axes kept going.
TEST(FahrtVerlauf, VerloreneProbenSindKeinStillstand) {
  auto p = proben(zickzack(60, TBahnModus::Ueberschleifen));
  const auto von = std::find_if(p.begin(), p.end(), [](const sim::TSimProbe& s) { return s.zeit > 2'000'000; });
  const auto bis = std::find_if(p.begin(), p.end(), [](const sim::TSimProbe& s) { return s.zeit > 3'200'000; });
  ASSERT_NE(bis, p.end());
  const int64_t danach = bis->zeit;
  p.erase(von, bis);
  const TFahrtVerlauf v = abgefragt(p, danach);
  EXPECT_DOUBLE_EQ(v.dauer(), static_cast<double>(p.back().zeit - p.front().zeit) / kTakt) << "one move";
  for (TAchse a : {TAchse::X, TAchse::Y}) EXPECT_EQ(brueche(v.kurve(a)), 0u) << "axis " << sim::index(a);

  // Not told of the loss, the view takes the gap for a pause.
  EXPECT_DOUBLE_EQ(abgefragt(p).dauer(), static_cast<double>(p.back().zeit - danach) / kTakt);
}

// A fast axis stops for 0.3 s: some of its last steps before the stop were
// not sampled (the card samples an axis at most 4000 times a second), so its
// count jumps across the pause. Still a standstill: the curve breaks.
TEST(FahrtVerlauf, UngezaehlteSchritteVorDemHalt) {
  TFahrtVerlauf v(kTakt);
  std::vector<sim::TSimProbe> p;
  uint64_t n = 0;
  int64_t t = 0;
  for (int i = 0; i < 2000; ++i) p.push_back({t += 250, TAchse::X, n += 2});  // 8000 steps/s
  p.push_back({t += 300'000, TAchse::X, n += 10});
  for (int i = 0; i < 2000; ++i) p.push_back({t += 250, TAchse::X, n += 2});
  v.aufnehmen(p);
  EXPECT_EQ(brueche(v.kurve(TAchse::X)), 1u);
}

// A long job with many stops: the curve stays bounded, and its breaks
// survive the thinning.
TEST(FahrtVerlauf, AusduennenBehaeltDieBrueche) {
  TFahrtVerlauf v(1000);
  std::vector<sim::TSimProbe> p;
  uint64_t n = 0;
  int64_t t = 0;
  for (int stufe = 0; stufe < 10; ++stufe) {
    for (int i = 0; i < 10000; ++i) p.push_back({t += 2, TAchse::Z, ++n});
    t += 200;  // stands still for 0.2 s
  }
  v.aufnehmen(p);
  const auto& k = v.kurve(TAchse::Z);
  EXPECT_LE(k.size(), kKurvenPunkte);
  EXPECT_EQ(brueche(k), 9u);
  for (const TRatenPunkt& r : k) EXPECT_DOUBLE_EQ(r.rate, 500.0) << r.zeit;
}

// Samples from a record that is not trustworthy: of no axis, back in time,
// with a step count that runs back, at absurd times. None gives a rate of
// its own; the good ones around them still do.
TEST(FahrtVerlauf, UnsinnigeProbenGebenKeineRate) {
  TFahrtVerlauf v(1000);
  std::vector<sim::TSimProbe> p;
  for (uint64_t i = 0; i < 20; ++i) p.push_back({static_cast<int64_t>(10 * i), TAchse::X, i + 1});
  p.push_back({210, static_cast<TAchse>(3), 21});
  p.push_back({-5, TAchse::X, 22});
  p.push_back({std::numeric_limits<int64_t>::max(), TAchse::X, 23});
  p.push_back({220, TAchse::X, 3});   // count runs back: starts over
  p.push_back({230, TAchse::X, 2});   // and again
  p.push_back({240, TAchse::X, 3});
  p.push_back({250, TAchse::X, 4});
  v.aufnehmen(p);
  const auto& k = v.kurve(TAchse::X);
  for (const TRatenPunkt& r : k) EXPECT_DOUBLE_EQ(r.rate, 100.0) << r.zeit;
  EXPECT_EQ(k.size(), 21u);
  EXPECT_TRUE(k[19].neu) << "a break where the counts made no sense";
  EXPECT_DOUBLE_EQ(v.dauer(), 0.25);
}
