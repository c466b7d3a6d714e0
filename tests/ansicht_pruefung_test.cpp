// What the simulator view takes from a record it cannot trust: samples of no
// axis and values out of range are dropped, the clock rate and the travel
// shown are held to a range, and no computation on what is left overflows.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "ansicht_pruefung.h"
#include "ansicht_verlauf.h"
#include "sim_abbild.h"
#include "weg_bereich.h"

namespace {

constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

// A zero record, as a fresh segment is.
std::unique_ptr<sim::TSimAbbild> leererDatensatz() {
  auto a = std::make_unique<sim::TSimAbbild>();
  std::memset(static_cast<void*>(a.get()), 0, sizeof(sim::TSimAbbild));
  return a;
}

}  // namespace

TEST(AnsichtPruefung, ProbenOhneAchseOderAusserhalbWerdenVerworfen) {
  auto a = leererDatensatz();
  sim::simProbeSchreiben(*a, {1'000'000, sim::TAchse::X, 1});
  // Axis 3, written as only a foreign writer could.
  a->beginn.store(2);
  a->proben[1].zeit.store(2'000'000);
  a->proben[1].wert.store((uint64_t{3} << 62) | 2);
  a->kopf.store(2);
  sim::simProbeSchreiben(*a, {3'000'000, sim::TAchse::X, 3});
  std::vector<sim::TSimProbe> proben;
  uint64_t verloren = 0;
  EXPECT_EQ(sim::simProbenLesen(*a, 0, proben, verloren), 3u);
  ASSERT_EQ(proben.size(), 2u);
  EXPECT_EQ(verloren, 1u);
  for (const sim::TSimProbe& p : proben) EXPECT_EQ(p.achse, sim::TAchse::X);

  struct Fall {
    sim::TSimProbe probe;
    bool gueltig;
  } const faelle[] = {
      {{0, sim::TAchse::X, 0}, true},
      {{kAnsichtGrenze, sim::TAchse::Z, uint64_t{1} << 60}, true},
      {{-1, sim::TAchse::X, 0}, false},
      {{kMin, sim::TAchse::Y, 0}, false},
      {{kMax, sim::TAchse::Y, 0}, false},
      {{0, sim::TAchse::X, (uint64_t{1} << 60) + 1}, false},
      {{0, static_cast<sim::TAchse>(3), 0}, false},
  };
  for (const Fall& f : faelle) EXPECT_EQ(ansichtProbeGueltig(f.probe), f.gueltig) << f.probe.zeit;

  // The move's curve takes in only the good ones, and its figures stay finite.
  TFahrtVerlauf v(kMax);
  std::vector<sim::TSimProbe> alle;
  for (const Fall& f : faelle) alle.push_back(f.probe);
  alle.push_back({500'000, sim::TAchse::X, 7});
  v.aufnehmen(alle);
  EXPECT_TRUE(std::isfinite(v.dauer()));
  for (sim::TAchse ach : sim::alleAchsen)
    for (const TRatenPunkt& p : v.kurve(ach)) EXPECT_TRUE(std::isfinite(p.rate) && std::isfinite(p.zeit));
}

TEST(AnsichtPruefung, ZustandUndTaktAusserhalbDesBereichs) {
  sim::TSimZustand gut;
  gut.position = {3000, -2000, 0};
  gut.letzterSchritt = {5, 6, 7};
  gut.intervall = {1000, 0, 0};
  EXPECT_TRUE(ansichtZustandGueltig(gut));
  const struct {
    const char* was;
    void (*verderben)(sim::TSimZustand&);
  } faelle[] = {
      {"position", [](sim::TSimZustand& z) { z.position[1] = kMin; }},
      {"steps", [](sim::TSimZustand& z) { z.schritte[2] = ~uint64_t{0}; }},
      {"last step", [](sim::TSimZustand& z) { z.letzterSchritt[0] = -5; }},
      {"interval", [](sim::TSimZustand& z) { z.intervall[0] = kMax; }},
      {"lost", [](sim::TSimZustand& z) { z.verloren[2] = ~uint64_t{0}; }},
  };
  for (const auto& f : faelle) {
    sim::TSimZustand z = gut;
    f.verderben(z);
    EXPECT_FALSE(ansichtZustandGueltig(z)) << f.was;
    // Asked anyway, the rate is a number: nothing here overflows.
    TFahrtVerlauf v(1'000'000'000);
    EXPECT_EQ(aktuelleRate(v, z, sim::TAchse::X, kMax, kMax), 0.0) << f.was;
  }
  EXPECT_TRUE(std::isfinite(aktuelleRate(TFahrtVerlauf(kMin), gut, sim::TAchse::X, kMin, kMin)));

  auto a = leererDatensatz();
  for (const auto& [tick, gehalten] : {std::pair{kMin, int64_t{1}}, std::pair{int64_t{0}, int64_t{1}},
                                       std::pair{int64_t{1'000'000'000}, int64_t{1'000'000'000}},
                                       std::pair{kMax, int64_t{1'000'000'000'000}}}) {
    a->tickProSekunde.store(tick);
    EXPECT_EQ(ansichtTickProSekunde(*a), gehalten) << tick;
  }
}

TEST(AnsichtPruefung, WegBereichFuerJedenWert) {
  struct Fall {
    int64_t schalter, start, grenzeMin, grenzeMax, position;
  } const faelle[] = {
      {0, 3000, kMin, kMax, 4000},                   // the usual: no end stops
      {kMax, kMin, kMin + 1, kMax - 1, kMax},        // everything at the extremes
      {kMin, kMax, kMax, kMin, kMin},                // end stops the wrong way round
      {0, 0, kMin, kMax, 0},                         // no travel at all
  };
  for (const Fall& f : faelle) {
    TWegBereich b;
    b.neu(f.schalter, f.start, f.grenzeMin, f.grenzeMax);
    b.aufnehmen(f.position);
    EXPECT_LT(b.min(), b.max());
    // Everything taken in lies on the bar; an end stop at the limit is none.
    std::vector<int64_t> werte{f.schalter, f.start, f.position};
    if (f.grenzeMin != kMin) werte.push_back(f.grenzeMin);
    if (f.grenzeMax != kMax) werte.push_back(f.grenzeMax);
    for (int64_t w : werte) {
      const double x = b.anteil(w);
      EXPECT_TRUE(std::isfinite(x) && x >= 0.0 && x <= 1.0) << w << " -> " << x;
    }
    EXPECT_TRUE(std::isfinite(b.anteil(kMin)) && std::isfinite(b.anteil(kMax)));
  }
  TWegBereich ohne;
  ohne.neu(0, 3000, kMin, kMax);
  EXPECT_FALSE(ohne.grenzeMin().has_value());
  EXPECT_FALSE(ohne.grenzeMax().has_value());
  EXPECT_EQ(ohne.min(), -300);
  EXPECT_EQ(ohne.max(), 3300);
}
