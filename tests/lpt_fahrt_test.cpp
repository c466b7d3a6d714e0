// The vector move on the simulated card with the scripted counter: register
// order, step totals, axis choice, ramp geometry, exact timing and stops.

#include <cmath>
#include <map>

#include "lpt_echtzeit.h"
#include "lpt_abbruch.h"
#include "lpt_fahrtbericht.h"
#include "lpt_fortschritt.h"
#include "lpt_rampe.h"
#include "sim_port.h"
#include "skript_zaehler.h"

using sim::TAchse;
using sim::TZugriff;

namespace {

constexpr uint16_t kDaten = 0xDF88;

// Rising clock edges per cycle, read back from the data-register writes.
// A cycle begins with the write that raises the leading axis's clock.
struct Flanken {
  std::vector<uint8_t> werte;  // data-register writes
  // Indexes (counted from 1) of the cycles in which the axis whose clock
  // mask is takt rose, with leit the leading axis's clock mask.
  std::vector<int> zyklen(uint8_t takt, uint8_t leit) const {
    std::vector<int> z;
    uint8_t alt = 0;
    int zyklus = 0;
    for (uint8_t w : werte) {
      if ((w & leit) && !(alt & leit)) ++zyklus;
      if ((w & takt) && !(alt & takt)) z.push_back(zyklus);
      alt = w;
    }
    return z;
  }
};

}  // namespace

TEST_F(SimPort, NullfahrtBeruehrtKeinRegister) {
  karte->protokollLeeren();
  EXPECT_EQ(lptFahrt(0, 0, 0, 400, 1200, 200), 0);
  EXPECT_TRUE(karte->protokoll().empty());
  EXPECT_EQ(zaehler.lesungen(), 0u);
}

TEST_F(SimPort, RegisterfolgeKleinerFahrten) {
  struct Fall {
    int32_t x, y, z;
    std::vector<uint8_t> schreiben;  // data-register writes of the whole move
  };
  const Fall faelle[] = {
      // Negative X: the direction line is cleared before every clock edge;
      // then the three clock clears in X, Y, Z order.
      {-2, 0, 0, {0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00}},
      // Diagonal: X leads, Y steps in the same cycle, after X.
      {2, 2, 0, {0x01, 0x03, 0x07, 0x0F, 0x0D, 0x05, 0x05,
                 0x05, 0x07, 0x07, 0x0F, 0x0D, 0x05, 0x05}},
      // Y and Z tied: Y leads (it wins the tie), Z follows in each cycle.
      {0, 1, -1, {0x04, 0x0C, 0x0C, 0x2C, 0x2C, 0x24, 0x04}},
  };
  for (const Fall& f : faelle) {
    starten({});
    EXPECT_EQ(lptFahrt(f.x, f.y, f.z, 1000, 1000, 0), 0);
    EXPECT_EQ(schreibwerte(kDaten), f.schreiben) << f.x << "," << f.y << "," << f.z;
    EXPECT_EQ(karte->daten() & kTakte, 0) << "every clock line ends low";
  }
}

TEST_F(SimPort, NebenachseSchrittInDenRichtigenZyklen) {
  // x = 3, z = 10: Z leads; X steps in the first cycle k with (k + 1) * 3 >= 10
  // and then every ~10/3 cycles.
  lptFahrt(3, 0, 10, 1000, 1000, 0);
  const Flanken f{schreibwerte(kDaten)};
  EXPECT_EQ(f.zyklen(kLeitungXTakt.maske(), kLeitungZTakt.maske()), (std::vector<int>{3, 6, 9}));
  EXPECT_EQ(f.zyklen(kLeitungZTakt.maske(), kLeitungZTakt.maske()).size(), 10u);
  EXPECT_EQ(position(TAchse::X), 3003);
  EXPECT_EQ(position(TAchse::Z), 1010);
}

TEST_F(SimPort, SchrittsummenBeiGemischtenVorzeichen) {
  struct Fall {
    int32_t x, y, z;
  };
  const Fall faelle[] = {{1234, -567, 89}, {-77, 300, -299}, {5, -5, 5}, {0, 0, -613}, {1, 997, -998}};
  for (const Fall& f : faelle) {
    starten({});
    lptSetRefStop(false);
    lptFahrt(f.x, f.y, f.z, 64000, 64000, 0);
    const sim::TSimMaschine& m = karte->maschine();
    EXPECT_EQ(m.position(TAchse::X), 3000 + f.x);
    EXPECT_EQ(m.position(TAchse::Y), 2000 + f.y);
    EXPECT_EQ(m.position(TAchse::Z), 1000 + f.z);
    EXPECT_EQ(m.schritte(TAchse::X), lptBetrag(f.x)) << "no step more than asked";
    EXPECT_EQ(m.schritte(TAchse::Y), lptBetrag(f.y));
    EXPECT_EQ(m.schritte(TAchse::Z), lptBetrag(f.z));
  }
}

TEST(Achsenwahl, GleichstandUndGroesseBetraege) {
  using A = TlptAchse;
  struct Fall {
    int32_t x, y, z;
    A haupt, n1, n2;
    uint32_t n, d1, d2;
  };
  const Fall faelle[] = {
      {5, 5, 5, A::X, A::Y, A::Z, 5, 5, 5},
      {5, 3, 7, A::Z, A::X, A::Y, 7, 5, 3},
      {0, 100, 100, A::Y, A::X, A::Z, 100, 0, 100},
      {3, 0, 10, A::Z, A::X, A::Y, 10, 3, 0},
      {1, 2, 3, A::Z, A::X, A::Y, 3, 1, 2},
      {-4, 4, 0, A::X, A::Y, A::Z, 4, 4, 0},
      {INT32_MIN, INT32_MAX, 0, A::X, A::Y, A::Z, 2147483648u, 2147483647u, 0},
      {0, INT32_MIN, INT32_MIN, A::Y, A::X, A::Z, 2147483648u, 0, 2147483648u},
  };
  for (const Fall& f : faelle) {
    const TlptAchsenWahl w = lptAchsenWaehlen(f.x, f.y, f.z);
    EXPECT_EQ(w.haupt, f.haupt) << f.x << "," << f.y << "," << f.z;
    EXPECT_EQ(w.neben1, f.n1);
    EXPECT_EQ(w.neben2, f.n2);
    EXPECT_EQ(w.n, f.n);
    EXPECT_EQ(w.d1, f.d1);
    EXPECT_EQ(w.d2, f.d2);
  }
}

TEST(Achsenwahl, AkkumulatorVerliertBei2hoch31KeinenSchritt) {
  // Two axes at |INT32_MIN|: the minor one steps in every cycle. In 32 bits
  // the first sum (2^31 + 2^31) would wrap to 0 and lose that step.
  TlptNebenachse a(2147483648u, 2147483648u);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(a.takt()) << i;

  // Exactly d steps over n cycles, for a lopsided pair near the top.
  TlptNebenachse b(3, 2147483648u);
  uint64_t schritte = 0;
  for (int i = 0; i < 1000; ++i) schritte += b.takt();
  EXPECT_EQ(schritte, 0u) << "the first of three steps comes only after about 2^31 / 3 cycles";
}

TEST(Rampe, LaengeSteilheitUndKlemmen) {
  struct Fall {
    int32_t start, arbeit, rampe;
    uint32_t n;
    int32_t startWird, arbeitWird;
    uint32_t r;
  };
  const Fall faelle[] = {
      {200, 500, 100, 1000, 200, 500, 66},          // the worked example
      {400, 1200, 200, 1000, 400, 1200, 240},       // the window's defaults
      {100, 200, 150, 1000, 100, 200, 60},          // exactly 60 on paper
      {200, 500, 100, 10, 200, 500, 5},             // halved: at most n / 2
      {200, 500, 100, 133, 200, 500, 66},           // 2 * 66 <= 133 keeps it
      {200, 500, 100, 131, 200, 500, 65},
      {0, 70000, 60000, 1000000, 1, 64000, 120},    // both rates clamped
      {-5, -5, 100, 1000, 1, 1, 0},
      {1000, 300, 100, 1000, 1000, 1000, 0},        // working below start
      {400, 1200, 0, 1000, 400, 1200, 0},           // no ramp
      {400, 1200, -10, 1000, 400, 1200, 0},         // negative ramp: 0
  };
  for (const Fall& f : faelle) {
    const TlptRampe r = lptRampeBerechnen(f.start, f.arbeit, f.rampe, f.n);
    EXPECT_EQ(r.startFreq, f.startWird) << f.start << " " << f.arbeit << " " << f.rampe;
    EXPECT_EQ(r.arbeitsFreq, f.arbeitWird);
    EXPECT_EQ(r.r, f.r) << f.start << " " << f.arbeit << " " << f.rampe;
  }
  // 60 s (the clamp) between 63999 and 64000 steps/s is 491,512,320,000
  // steps on paper; the ramp keeps the low 32 bits of it.
  const TlptRampe lang = lptRampeBerechnen(63999, 64000, 70000, 4000000000u);
  EXPECT_EQ(lang.r, lptRampeBerechnen(63999, 64000, 60000, 4000000000u).r);
  EXPECT_NEAR(lang.r, 491512320000.0 - 114.0 * 4294967296.0, 1.0);

  const TlptRampe beispiel = lptRampeBerechnen(200, 500, 100, 1000);
  EXPECT_DOUBLE_EQ(beispiel.steilheit, 300.0 / 66);
  const TlptRampe halbiert = lptRampeBerechnen(200, 500, 100, 10);
  EXPECT_DOUBLE_EQ(halbiert.steilheit, 300.0 / 66) << "the slope is not recomputed when halved";
  EXPECT_EQ(lptRampeBerechnen(400, 1200, 0, 1000).steilheit, 0.0);
}

// ---- timing, with a counter that advances one tick per reading ----------
//
// Register accesses carry the counter's value at the moment they happen. A
// wait for n ticks returns at the first reading more than n ticks after its
// own first reading, so each wait costs n + 2 readings.

namespace {

// One cycle of a move led by X, as the counter stamps its accesses.
struct Zyklus {
  int64_t beginn = 0;    // X clock rises
  int64_t refEnde = 0;   // last status read of the reference check
  int64_t loeschen = 0;  // X clock cleared
};

std::vector<Zyklus> zyklen(const std::vector<TZugriff>& protokoll) {
  std::vector<Zyklus> z;
  uint8_t daten = 0;
  for (const TZugriff& a : protokoll) {
    if (a.port == kDaten + 1 && !z.empty()) z.back().refEnde = a.zeit;
    if (a.port != kDaten || a.art != TZugriff::Art::Schreiben) continue;
    if (!(daten & kLeitungXTakt.maske()) && (a.wert & kLeitungXTakt.maske())) z.push_back({a.zeit});
    if ((daten & kLeitungXTakt.maske()) && !(a.wert & kLeitungXTakt.maske())) z.back().loeschen = a.zeit;
    daten = a.wert;
  }
  return z;
}

}  // namespace

TEST_F(SimPort, TaktHochBisHalbePeriodeNachDerReferenzpruefung) {
  // 1000 steps/s at 100000 ticks/s: P = 100 ticks.
  lptFahrt(5, 0, 0, 1000, 1000, 0);
  const auto z = zyklen(karte->protokoll());
  ASSERT_EQ(z.size(), 5u);
  for (size_t i = 0; i < z.size(); ++i) {
    EXPECT_EQ(z[i].loeschen - z[i].refEnde, 50 + 2) << "cycle " << i;
    if (i + 1 < z.size()) {
      EXPECT_EQ(z[i + 1].beginn - z[i].beginn, 100 + 3) << "cycle " << i;
    }
  }
}

TEST_F(SimPort, VerspaeteterZyklusHoltNichtAuf) {
  // The counter jumps 250 ticks in the second cycle's half-period wait: the
  // cycle is late, so the third starts at once after the clears, and the
  // fourth one period after the third.
  lptVerspaetungZuruecksetzen();
  bool gesprungen = false;
  zaehler.beiLesen = [&](TSkriptZaehler& z) {
    if (!gesprungen && karte->maschine().position(TAchse::X) == 3002) {
      gesprungen = true;
      z.vorstellen(250);
    }
  };
  lptFahrt(4, 0, 0, 1000, 1000, 0);
  zaehler.beiLesen = nullptr;
  const auto z = zyklen(karte->protokoll());
  ASSERT_EQ(z.size(), 4u);
  EXPECT_EQ(z[1].beginn - z[0].beginn, 103);
  EXPECT_EQ(z[2].beginn - z[1].loeschen, 4) << "t1, then a wait of one further reading";
  EXPECT_EQ(z[3].beginn - z[2].beginn, 103);
  // The late cycle is on record, by how much it overran its period.
  EXPECT_EQ(lptVerspaetungHoechst(), z[2].beginn - z[1].beginn - 103);
}

TEST(WarteTicks, EinHaltUeber2hoch31TicksBeendetDieWarteBeimWeiterlaufen) {
  // A 1 GHz counter, as on Linux. The process stops (Ctrl-Z, a debugger)
  // for 3 s, on the n-th reading of a wait of 0.5 s: the wait ends with the
  // first reading after it. Short stalls still end the wait by the 32-bit
  // difference alone, and the low word may wrap meanwhile.
  struct Fall {
    int64_t start;  // counter at the wait's first reading
    int64_t halt;   // ticks the process stands still after the 3rd reading
    uint64_t lesungen;
  };
  constexpr int64_t kWarte = 500'000'000;
  const Fall faelle[] = {
      {0, 3'000'000'000, 4},                       // past 2^31: ended by the full counter
      {(int64_t{1} << 32) - 2, 3'000'000'000, 4},  // the same across a wrap of the low word
      {0, 4'500'000'000, 4},                       // past 2^32: the low word alone would read 0.2 s
      {0, 600'000'000, 4},                         // past the wait, within 2^31
      {0, kWarte - 10, 12},                        // inside the wait: the rest is waited out
  };
  for (const Fall& f : faelle) {
    TSkriptZaehler z(1'000'000'000, f.start);
    z.beiLesen = [&f](TSkriptZaehler& zz) {
      if (zz.lesungen() == 3) zz.vorstellen(f.halt);
    };
    lptSetZaehler(&z);
    lptWarteTicks(kWarte);
    lptSetZaehler(nullptr);
    EXPECT_EQ(z.lesungen(), f.lesungen) << "stall of " << f.halt << " ticks from " << f.start;
  }
}

TEST_F(SimPort, EinHaltUeber2hoch31TicksImZyklusHoltNichtAuf) {
  // As a late cycle: a stall of 3 s at 1 GHz in the second cycle's
  // half-period wait makes that cycle late, and the next begins one reading
  // after its clears rather than 2^32 ticks later.
  constexpr int64_t kGhz = 1'000'000'000;
  TSkriptZaehler schnell(kGhz);
  lptSetZaehler(&schnell);
  ASSERT_TRUE(lptTimerInit());
  karte->setUhr([&] { return schnell.stand(); });
  bool gesprungen = false;
  schnell.beiLesen = [&](TSkriptZaehler& z) {
    if (!gesprungen && karte->maschine().position(TAchse::X) == 3002) {
      gesprungen = true;
      z.vorstellen(3 * kGhz);
    }
  };
  lptFahrt(4, 0, 0, 1000, 1000, 0);
  const auto z = zyklen(karte->protokoll());
  ASSERT_EQ(z.size(), 4u);
  EXPECT_EQ(z[1].beginn - z[0].beginn, kGhz / 1000 + 3);
  EXPECT_EQ(z[2].beginn - z[1].loeschen, 4) << "t1, then a wait of one further reading";
  EXPECT_EQ(z[3].beginn - z[2].beginn, kGhz / 1000 + 3);
  lptSetZaehler(&zaehler);
}

TEST_F(SimPort, FrequenzJedesZyklusEinerRampe) {
  // A faster counter, so that each cycle's period shows its rate closely.
  constexpr int64_t kSchnell = 10'000'000;
  TSkriptZaehler schnell(kSchnell);

  struct Fall {
    int32_t n, start, arbeit, rampe;
    int steigend, fallend;  // cycles whose successor runs faster / slower
  };
  const Fall faelle[] = {
      {200, 100, 200, 150, 60, 60},  // R = 60: 60 changes up, then the last 60 down
      {10, 200, 500, 100, 5, 4},     // even N, R halved to 5: the middle cycle accelerates
      {11, 200, 500, 100, 5, 5},     // odd N
      {50, 400, 1200, 0, 0, 0},      // no ramp: all at the start rate
  };
  for (const Fall& f : faelle) {
    starten({});
    lptSetZaehler(&schnell);
    ASSERT_TRUE(lptTimerInit());
    karte->setUhr([&] { return schnell.stand(); });
    lptSetRefStop(false);
    lptFahrt(f.n, 0, 0, f.start, f.arbeit, f.rampe);
    auto z = zyklen(karte->protokoll());
    ASSERT_EQ(z.size(), static_cast<size_t>(f.n));
    z.push_back({schnell.stand() + 1});  // where the next cycle would begin
    std::vector<int64_t> periode;
    for (size_t i = 0; i + 1 < z.size(); ++i) periode.push_back(z[i + 1].beginn - z[i].beginn - 3);
    int steigend = 0, fallend = 0;
    for (size_t i = 0; i + 1 < periode.size(); ++i) {
      steigend += periode[i + 1] < periode[i];
      fallend += periode[i + 1] > periode[i];
    }
    EXPECT_EQ(steigend, f.steigend) << f.n << " steps";
    EXPECT_EQ(fallend, f.fallend) << f.n << " steps";
    EXPECT_EQ(periode.front(), kSchnell / f.start) << "the first cycle runs at the start rate";
    const TlptRampe r = lptRampeBerechnen(f.start, f.arbeit, f.rampe, static_cast<uint32_t>(f.n));
    const double spitze = f.start + r.r * r.steilheit;
    EXPECT_NEAR(static_cast<double>(*std::min_element(periode.begin(), periode.end())),
                static_cast<double>(kSchnell) / spitze, 1.0)
        << "the peak rate is start + R * slope";
  }
  lptSetZaehler(&zaehler);
}

// ---- stop conditions ----------------------------------------------------

TEST_F(SimPort, StoppbedingungenBeendenNachEinemZyklus) {
  struct Fall {
    const char* was;
    int64_t yStart;  // Y at or below 0 presses Y's switch (pin 11)
    bool refStop, beiAktiv, beiInaktiv;
    uint64_t schritte;
  };
  const Fall faelle[] = {
      {"RefStop, input active from the start", -5, true, false, false, 1},
      {"StopBeiRefAktiv, input active from the start", -5, false, true, false, 1},
      {"StopBeiRefInaktiv, input inactive from the start", 2000, false, false, true, 1},
      {"RefStop, input inactive", 2000, true, false, false, 10},
      {"no switch raised, input active", -5, false, false, false, 10},
  };
  for (const Fall& f : faelle) {
    sim::TSimEinstellungen e;
    e.start[1] = f.yStart;
    starten(e);
    lptFlags.RefStop = f.refStop;
    lptFlags.StopBeiRefAktiv = f.beiAktiv;
    lptFlags.StopBeiRefInaktiv = f.beiInaktiv;
    EXPECT_EQ(lptFahrt(10, 0, 0, 1000, 1000, 0), 0) << "a stop is no abort";
    EXPECT_EQ(karte->maschine().schritte(TAchse::X), f.schritte) << f.was;
    const auto z = zyklen(karte->protokoll());
    ASSERT_EQ(z.size(), f.schritte) << f.was;
    EXPECT_GT(z.back().loeschen, z.back().beginn) << "the last cycle still clears its clock";
    EXPECT_EQ(karte->daten() & kTakte, 0) << f.was;
    EXPECT_EQ(zaehler.stand() - z.back().beginn, 100 + 2) << "and waits out its period";
  }
}

TEST_F(SimPort, StoppMittenInDerRampeOhneAbbremsen) {
  sim::TSimEinstellungen e;
  e.schalter[0] = 2950;  // X's switch closes 50 steps below its start
  starten(e);
  // R = 66: the switch comes while the rate still rises.
  lptFahrt(-1000, 0, 0, 200, 500, 100);
  EXPECT_EQ(position(TAchse::X), 2950);
  auto z = zyklen(karte->protokoll());
  ASSERT_EQ(z.size(), 50u);
  z.push_back({zaehler.stand() + 1});
  for (size_t i = 1; i + 1 < z.size(); ++i)
    EXPECT_LT(z[i + 1].beginn - z[i].beginn, z[i].beginn - z[i - 1].beginn) << "cycle " << i;
}

// A stop (lptStoppen) while the caller listens ramps the move down from the
// rate it has reached by the ramp's own slope, every step counted; a second
// cuts it off. Nobody listening (step mode), it is an abort at once.
TEST_F(SimPort, StoppBremstLaengsDerRampeWennJemandHoert) {
  constexpr int64_t kSchnell = 10'000'000;
  TSkriptZaehler schnell(kSchnell);
  // 400 steps from 100 to 200 steps/s, R = 60 (slope 5/3 per step).
  struct Fall {
    const char* was;
    bool hoeren;
    uint64_t erster, zweiter;  // cycles after which each stop is asked (0: none)
    uint32_t schritte;
    double rate;  // X's rate at the abort
  };
  const Fall faelle[] = {
      {"at full rate", true, 100, 0, 160, 0},
      {"while speeding up", true, 30, 0, 60, 0},
      {"a second while slowing down", true, 100, 130, 130, 150},
      {"nobody listening", false, 100, 0, 100, 200},
  };
  for (const Fall& f : faelle) {
    SCOPED_TRACE(f.was);
    starten({});
    lptSetZaehler(&schnell);
    ASSERT_TRUE(lptTimerInit());
    karte->setUhr([&] { return schnell.stand(); });
    lptSetRefStop(false);
    lptAbbruchZuruecksetzen();
    const uint64_t vorher = lptZyklen.load();
    schnell.beiLesen = [&](TSkriptZaehler&) {
      const uint64_t n = lptZyklen.load(std::memory_order_relaxed) - vorher;
      if ((n == f.erster || n == f.zweiter) && n != 0 && !lptAbbruchAngefordert() &&
          (n == f.erster) != lptStoppAngefordert())
        lptStoppen();
    };
    lptStoppHoeren(f.hoeren);
    EXPECT_EQ(lptFahrt(400, 200, 0, 100, 200, 150), 1);
    schnell.beiLesen = nullptr;
    lptStoppHoeren(false);
    EXPECT_TRUE(lptAbbruchAngefordert()) << "it ends as an abort does";
    lptAbbruchZuruecksetzen();
    EXPECT_EQ(lptFahrtEnde, TlptFahrtEnde::Abbruch);
    EXPECT_EQ(lptSchritteGemacht[0], static_cast<int32_t>(f.schritte));
    EXPECT_EQ(karte->maschine().schritte(TAchse::X), f.schritte);
    EXPECT_EQ(karte->maschine().schritte(TAchse::Y), (f.schritte + 1) / 2) << "Y keeps to its line";
    EXPECT_NEAR(lptRateBeiAbbruch[0], f.rate, 1e-6);
    EXPECT_NEAR(lptRateBeiAbbruch[1], f.rate / 2, 1e-6);
    auto z = zyklen(karte->protokoll());
    ASSERT_EQ(z.size(), f.schritte);
    if (f.hoeren && f.zweiter == 0) {
      // Each cycle after the request slower than the one before, down to
      // the start rate (the last measured period is within two slope steps).
      for (size_t i = f.erster + 1; i + 1 < z.size(); ++i)
        EXPECT_GT(z[i + 1].beginn - z[i].beginn, z[i].beginn - z[i - 1].beginn) << "cycle " << i;
      const auto letzte = static_cast<double>(z.back().beginn - z[z.size() - 2].beginn);
      EXPECT_LE(letzte, kSchnell / 100.0);
      EXPECT_GE(letzte, kSchnell / (100.0 + 2 * 5.0 / 3));
    }
  }
  lptSetZaehler(&zaehler);
}
