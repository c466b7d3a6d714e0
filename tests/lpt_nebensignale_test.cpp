// The breakout board's signals on the simulated card with the scripted
// counter: the charge pump and the spindle PWM keep their frequency and duty
// during both step loops and between moves (on the module's own thread), the
// PWM follows the duty set, the enable line follows holding and the E-stop.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

#include "bahn_plan.h"
#include "lpt_abbruch.h"
#include "lpt_bahn.h"
#include "lpt_nebensignale.h"
#include "lpt_not_halt.h"
#include "sim_port.h"
#include "skript_zaehler.h"

using sim::THandeingabe;
using sim::TZugriff;

namespace {

// 1 tick = 1 us: a 10 kHz pump is 100 ticks a period.
constexpr int64_t kMHz = 1'000'000;

struct TKante {
  int64_t zeit;
  bool pegel;
};

// The level changes of one line, as the card saw its register written.
std::vector<TKante> kanten(const std::vector<TZugriff>& protokoll, const TlptLeitung& l) {
  const uint16_t port = static_cast<uint16_t>(kLptStandardAdresse + static_cast<uint16_t>(l.reg));
  std::vector<TKante> k;
  for (const TZugriff& z : protokoll) {
    if (z.art != TZugriff::Art::Schreiben || z.port != port) continue;
    const bool p = l.pegel(z.wert);
    if (k.empty() || k.back().pegel != p) k.push_back({z.zeit, p});
  }
  return k;
}

// Every whole period between von and bis (rising edge to rising edge):
// its length and high time within 5 % of the wanted ones.
void periodenPruefen(const std::vector<TKante>& k, int64_t von, int64_t bis, double periode, double hoch,
                     const char* was) {
  int perioden = 0;
  for (size_t i = 0; i + 2 < k.size(); ++i) {
    if (!k[i].pegel || k[i].zeit < von || k[i + 2].zeit > bis) continue;
    const double p = static_cast<double>(k[i + 2].zeit - k[i].zeit);
    const double h = static_cast<double>(k[i + 1].zeit - k[i].zeit);
    EXPECT_NEAR(p, periode, 0.05 * periode) << was << " period at " << k[i].zeit;
    EXPECT_NEAR(h, hoch, 0.05 * periode) << was << " high time at " << k[i].zeit;
    ++perioden;
  }
  EXPECT_GE(perioden, static_cast<int>(0.9 * static_cast<double>(bis - von) / periode) - 2) << was;
}

class Nebensignale : public SimPort {
 protected:
  void SetUp() override {
    SimPort::SetUp();
    zaehler = TSkriptZaehler{kMHz};
    ASSERT_TRUE(lptTimerInit());
    lptAbbruchZuruecksetzen();
    lptNotHaltZuruecksetzen();
    TlptNebensignale s;
    s.pumpe = &kLeitungD6;
    s.pumpeHz = 10'000;
    s.bereit = &kLeitungPin14;
    s.bereitAktivHigh = true;
    s.pwm = &kLeitungPin17;
    s.pwmHz = 1'000;
    lptSetNebensignale(s);
  }
  void TearDown() override {
    lptNebensignaleLoslassen();
    lptSetNebensignale({});
    lptSetSpindelAnteil(0);
    lptSetNotHalt(nullptr, false);
    lptNotHaltZuruecksetzen();
    lptAbbruchZuruecksetzen();
    zaehler.beiLesen = nullptr;
    SimPort::TearDown();
  }
  // Lets the thread between moves run until the counter has passed ticks
  // more; returns the reading then. The counter is read on that thread only.
  int64_t ruhen(int64_t ticks) {
    std::atomic<bool> fertig{false};
    {
      const TlptNebenFahrt halt;
      zaehler.beiLesen = [&fertig, ende = zaehler.stand() + ticks](TSkriptZaehler& z) {
        if (z.stand() >= ende) fertig = true;
      };
    }
    while (!fertig.load()) std::this_thread::yield();
    return mitZaehler([this] { zaehler.beiLesen = nullptr; });
  }
  // Does f while the thread between moves stands still (it reads the
  // counter and writes the card otherwise); returns the counter then.
  template <class F>
  int64_t mitZaehler(F f) {
    const TlptNebenFahrt halt;
    f();
    return zaehler.stand();
  }
};

}  // namespace

TEST_F(Nebensignale, PumpeUndPwmHaltenTaktWaehrendUndZwischenFahrten) {
  lptSetSpindelAnteil(0.25);
  lptNebensignaleHalten();
  const int64_t a = ruhen(20'000);
  ASSERT_EQ(lptFahrt(3000, 1000, 0, 500, 4000, 300), 0);  // the vector move
  const int64_t b = mitZaehler([] { lptSetSpindelAnteil(0.75); });
  const int64_t c = ruhen(20'000);
  std::vector<TBahnSegment> p{gerade(400, 0, 0), gerade(0, 300, 10), gerade(-200, -100, 0)};
  size_t i = 0;
  const TlptBahnErgebnis erg = lptBahn(
      [&](TBahnSegment& s) {
        if (i == p.size()) return false;
        s = p[i++];
        return true;
      },
      testMaschine());
  ASSERT_EQ(erg.fehler, "");
  const int64_t d = mitZaehler([] {});
  const int64_t e = ruhen(20'000);
  lptNebensignaleLoslassen();
  ASSERT_GT(b - a, 100'000);  // the moves are long against a period
  ASSERT_GT(d - c, 10'000);

  const auto pumpe = kanten(karte->protokoll(), kLeitungD6);
  periodenPruefen(pumpe, 0, e, 100, 50, "pump");
  const auto pwm = kanten(karte->protokoll(), kLeitungPin17);
  periodenPruefen(pwm, 0, b, 1000, 250, "PWM at 25 %");
  periodenPruefen(pwm, b + 2000, e, 1000, 750, "PWM at 75 %");

  // Released: every line at rest, the enable line inactive.
  ASSERT_FALSE(pumpe.empty());
  EXPECT_FALSE(pumpe.back().pegel);
  EXPECT_FALSE(pwm.back().pegel);
  const auto bereit = kanten(karte->protokoll(), kLeitungPin14);
  ASSERT_EQ(bereit.size(), 2u);
  EXPECT_TRUE(bereit[0].pegel);
  EXPECT_FALSE(bereit[1].pegel);
}

TEST_F(Nebensignale, PumpeLaeuftImHaltAufDerBahn) {
  // A feed hold rests the path move inside its step loop, for as long as
  // the operator likes: the pump and the PWM go on there, or the board
  // would drop its outputs under a machine that only paused.
  lptSetSpindelAnteil(0.25);
  lptNebensignaleHalten();
  TlptBahnLenkung l;
  TlptBahnWunsch w;
  l.wunsch = [&] { return w; };
  int64_t ruheVon = -1, ruheBis = -1;
  int ruheLesungen = 0;
  TlptBahnErgebnis erg;
  {
    const TlptNebenFahrt halt;  // the thread between moves stands still throughout
    zaehler.beiLesen = [&](TSkriptZaehler& z) {
      if (l.halt.load() == TlptBahnHalt::Gehalten) {
        if (ruheVon < 0) ruheVon = z.stand();
        ruheBis = z.stand();
        ++ruheLesungen;
      }
      w.halten = z.stand() >= 20'000 && ruheLesungen < 5'000;
    };
    TlptBahnTakt takt;
    takt.lenkung = &l;
    bool gegeben = false;
    erg = lptBahn(
        [&](TBahnSegment& s) {
          if (gegeben) return false;
          s = gerade(3000, 0, 0);
          return gegeben = true;
        },
        testMaschine(), takt);
    zaehler.beiLesen = nullptr;
  }
  lptNebensignaleLoslassen();
  ASSERT_EQ(erg.fehler, "");
  EXPECT_EQ(erg.abbruch, 0);
  EXPECT_EQ(erg.schritte[0], 3000);
  ASSERT_EQ(l.gehalten.load(), 1u);
  ASSERT_GT(ruheBis - ruheVon, 4'000);
  periodenPruefen(kanten(karte->protokoll(), kLeitungD6), ruheVon, ruheBis, 100, 50, "pump while held");
  periodenPruefen(kanten(karte->protokoll(), kLeitungPin17), ruheVon, ruheBis, 1000, 250, "PWM while held");
}

TEST_F(Nebensignale, PwmAnteilFolgtDemSollwert) {
  struct Fall {
    double anteil;
    double hoch;  // of a 1000-tick period
  };
  for (const Fall f : {Fall{0.1, 100}, Fall{0.5, 500}, Fall{0.9, 900}}) {
    karte->protokollLeeren();
    lptSetSpindelAnteil(f.anteil);
    const int64_t start = zaehler.stand();
    lptNebensignaleHalten();
    const int64_t ende = ruhen(10'000);
    lptNebensignaleLoslassen();
    periodenPruefen(kanten(karte->protokoll(), kLeitungPin17), start, ende, 1000, f.hoch, "PWM");
  }
  // 0 and 1 (and beyond) hold the line still.
  for (const double anteil : {0.0, 1.0, 7.0}) {
    karte->protokollLeeren();
    lptSetSpindelAnteil(anteil);
    lptNebensignaleHalten();
    const int64_t ende = ruhen(5'000);
    lptNebensignaleLoslassen();
    // Before the release: at most one change, to that level, at the start.
    std::vector<TKante> k;
    for (const TKante& x : kanten(karte->protokoll(), kLeitungPin17))
      if (x.zeit < ende) k.push_back(x);
    ASSERT_FALSE(k.empty());
    EXPECT_LE(k.size(), 2u) << anteil;
    EXPECT_EQ(k.back().pegel, anteil > 0) << anteil;
  }
}

TEST_F(Nebensignale, NotHaltStopptPumpePwmUndBereit) {
  lptSetNotHalt(&kLeitungPin15, false);
  lptSetSpindelAnteil(0.5);
  lptNebensignaleHalten();
  ruhen(5'000);
  // Pressed 50'000 ticks into the move: set while the thread stands still,
  // so that it cannot run past the moment meanwhile.
  int64_t druck = 0;
  mitZaehler([&] {
    druck = zaehler.stand() + 50'000;
    zaehler.beiLesen = [this, druck](TSkriptZaehler& z) {
      if (z.stand() >= druck) karte->maschine().setVonHand(THandeingabe::Pin15, true);
    };
  });
  ASSERT_EQ(lptFahrt(5000, 0, 0, 500, 4000, 300), 1);  // ended by the E-stop
  const int64_t halt = mitZaehler([this] { zaehler.beiLesen = nullptr; });
  ruhen(200);  // stopped, the thread looks only now and then
  const int64_t weiter = mitZaehler([this] {
    karte->maschine().setVonHand(THandeingabe::Pin15, false);
    lptNotHaltZuruecksetzen();
    lptAbbruchZuruecksetzen();
  });
  const int64_t ende = ruhen(10'000);
  lptNebensignaleLoslassen();
  const auto pumpe = kanten(karte->protokoll(), kLeitungD6);
  const auto pwm = kanten(karte->protokoll(), kLeitungPin17);
  const auto bereit = kanten(karte->protokoll(), kLeitungPin14);
  // The last change before the reset: low, at the E-stop.
  auto vorReset = [weiter](const std::vector<TKante>& k) {
    TKante letzte{-1, true};
    for (const TKante& x : k)
      if (x.zeit < weiter) letzte = x;
    return letzte;
  };
  for (const auto* k : {&pumpe, &pwm}) {
    EXPECT_GT(vorReset(*k).zeit, druck - 1000);
    EXPECT_LE(vorReset(*k).zeit, halt);
    EXPECT_FALSE(vorReset(*k).pegel);
  }
  ASSERT_GE(bereit.size(), 2u);
  EXPECT_LE(bereit[1].zeit, halt);
  EXPECT_FALSE(bereit[1].pegel);
  // Nothing between the E-stop and its reset.
  for (const auto* k : {&pumpe, &pwm, &bereit})
    for (const TKante& x : *k) EXPECT_FALSE(x.zeit > halt && x.zeit < weiter) << x.zeit;

  // Reset: the signals run again, the enable line is active again.
  ASSERT_EQ(bereit.size(), 4u);
  EXPECT_TRUE(bereit[2].pegel);
  periodenPruefen(kanten(karte->protokoll(), kLeitungD6), weiter + 200, ende, 100, 50, "pump after reset");
}

TEST_F(Nebensignale, OhneEinrichtungBleibtAllesStill) {
  lptSetNebensignale({});
  lptNebensignaleHalten();
  EXPECT_FALSE(lptNebensignaleGehalten());
  karte->protokollLeeren();
  ASSERT_EQ(lptFahrt(200, 0, 0, 500, 4000, 30), 0);
  for (const TZugriff& z : karte->protokoll())
    if (z.art == TZugriff::Art::Schreiben) {
      EXPECT_EQ(z.port, kLptStandardAdresse) << "only the data register";
    }
  EXPECT_LE(kanten(karte->protokoll(), kLeitungD6).size(), 1u);
}

TEST_F(Nebensignale, AndererFadenSchreibtDasselbeRegisterOhneVerlust) {
  // Pin 16 shares the control register with the PWM (17) and the enable
  // line (14); another thread switches it while the thread between moves
  // runs, many times: no write of either side undoes the other's (and the
  // two never touch the card at once, which ThreadSanitizer would report).
  lptSetSpindelAnteil(0.5);
  lptNebensignaleHalten();
  ruhen(2'000);
  for (int i = 0; i < 200; ++i) {
    lptSetAusgang(kLeitungPin16.pin, i % 2);
    std::this_thread::yield();
  }
  lptSetAusgang(kLeitungPin16.pin, 1);
  const int64_t ab = ruhen(5'000);
  const int64_t ende = ruhen(10'000);
  lptNebensignaleLoslassen();
  const auto pin16 = kanten(karte->protokoll(), kLeitungPin16);
  ASSERT_FALSE(pin16.empty());
  // "set" drives pin 16 low (the port does not invert it; reset sets the bit).
  for (const TKante& k : pin16) EXPECT_FALSE(k.zeit > ab) << "pin 16 changed by itself at " << k.zeit;
  periodenPruefen(kanten(karte->protokoll(), kLeitungPin17), ab, ende, 1000, 500, "PWM");
  const auto bereit = kanten(karte->protokoll(), kLeitungPin14);
  EXPECT_TRUE(std::none_of(bereit.begin(), bereit.end(), [ende](const TKante& k) { return !k.pegel && k.zeit < ende; }))
      << "the enable line stayed active";
}
