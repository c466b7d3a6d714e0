// The path move on the simulated card with the scripted counter: the steps
// come exactly at the planned times, in direction-then-clock order; a late
// cycle delays without crowding; abort and RefStop end it mid-blend with
// the position known.

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <numeric>
#include <optional>

#include "bahn_plan.h"
#include "lpt_abbruch.h"
#include "lpt_bahn.h"
#include "lpt_echtzeit.h"
#include "schritt_pruefer.h"
#include "sim_port.h"
#include "skript_zaehler.h"

using sim::TAchse;
using sim::TZugriff;

namespace {

constexpr uint16_t kDaten = 0xDF88;

// The program as a source, one segment at a time.
TlptBahnQuelle quelleAus(const std::vector<TBahnSegment>& p) {
  return [&p, i = size_t{0}](TBahnSegment& s) mutable {
    if (i == p.size()) return false;
    s = p[i++];
    return true;
  };
}

// Steps as the card saw them: a rising clock edge, with the direction lines
// as they stood.
std::vector<TSchrittEreignis> schritteAufDerKarte(const std::vector<TZugriff>& protokoll) {
  std::vector<TSchrittEreignis> e;
  uint8_t alt = 0;
  for (const TZugriff& z : protokoll) {
    if (z.port != kDaten || z.art != TZugriff::Art::Schreiben) continue;
    uint8_t achsen = 0, vor = 0;
    const uint8_t takt[3] = {0x02, 0x08, 0x20}, richtung[3] = {0x01, 0x04, 0x10};
    for (size_t a = 0; a < 3; ++a) {
      if ((z.wert & takt[a]) && !(alt & takt[a])) achsen |= static_cast<uint8_t>(1u << a);
      if (z.wert & richtung[a]) vor |= static_cast<uint8_t>(1u << a);
    }
    if (achsen) e.push_back({z.zeit, achsen, vor});
    alt = z.wert;
  }
  return e;
}

std::vector<int64_t> abstaende(const std::vector<TSchrittEreignis>& e) {
  std::vector<int64_t> a;
  for (size_t i = 1; i < e.size(); ++i) a.push_back(e[i].zeit - e[i - 1].zeit);
  return a;
}

// What the generator plans for the same program, as intervals between steps.
// buendel: the clock pulse in ticks (5 us at 100 kHz are 1), as the loop bundles.
std::vector<int64_t> geplanteAbstaende(const std::vector<TBahnSegment>& p, int64_t frequenz, int64_t buendel = 1) {
  const auto z =
      bahnSchrittZeiten(testMaschine(), frequenz, planen(testMaschine(), p, TlptBahnTakt{}.fenster), buendel);
  std::vector<int64_t> a;
  for (size_t i = 1; i < z.size(); ++i) a.push_back(z[i].abstand);
  return a;
}

// Ten collinear X segments, a corner into Y, back along X, and a reversal.
std::vector<TBahnSegment> probeProgramm() {
  std::vector<TBahnSegment> p;
  for (int i = 0; i < 10; ++i) p.push_back(gerade(100, 0, 0));
  p.push_back(gerade(0, 150, 20));
  p.push_back(gerade(-300, -30, 0));
  p.push_back(gerade(200, 0, 0));
  return p;
}

class Bahn : public SimPort {
 protected:
  void TearDown() override {
    lptAbbruchZuruecksetzen();
    SimPort::TearDown();
  }
};

}  // namespace

TEST_F(Bahn, SchritteKommenZuDenGeplantenZeiten) {
  const auto p = probeProgramm();
  const TlptBahnErgebnis erg = lptBahn(quelleAus(p), testMaschine());
  EXPECT_EQ(erg.fehler, "");
  EXPECT_EQ(erg.abbruch, 0);
  EXPECT_FALSE(erg.refStopp);
  EXPECT_EQ(erg.segmente, p.size());
  EXPECT_EQ(erg.schritte, (std::array<int64_t, 3>{900, 120, 20}));
  EXPECT_EQ(position(TAchse::X), 3900);
  EXPECT_EQ(position(TAchse::Y), 2120);
  EXPECT_EQ(position(TAchse::Z), 1020);
  EXPECT_EQ(karte->daten() & kTakte, 0) << "every clock line ends low";

  const auto e = schritteAufDerKarte(karte->protokoll());
  ASSERT_EQ(e.size(), erg.zyklen);
  // Each interval counts from the reading after the clock write, one tick
  // of this counter after the step's time: the planned intervals, each one
  // tick longer.
  auto plan = geplanteAbstaende(p, kFrequenz);
  for (int64_t& a : plan) ++a;
  EXPECT_EQ(abstaende(e), plan) << "the planned intervals, to the tick";
  const auto befund = schritteBefunden(e, kFrequenz);
  for (size_t a = 0; a < 3; ++a) EXPECT_GE(befund[a].minAbstand, kFrequenz / 5000) << "axis " << a;
}

TEST_F(Bahn, RichtungVorDemTaktMitVorlauf) {
  // 100 kHz: 5 us are 1 tick; with 300 us the reversal's first step still
  // comes at its planned time (from rest it is 10 ms away), the set-up
  // shows between the direction write and the clock.
  TlptBahnTakt takt;
  takt.richtungVorlaufUs = 300.0;
  const std::vector<TBahnSegment> p = {gerade(50, 0, 0), gerade(-50, 0, 0), gerade(0, 0, 0)};
  lptBahn(quelleAus(p), testMaschine(), takt);
  EXPECT_EQ(position(TAchse::X), 3000);
  int64_t richtungGeschrieben = -1, erstesRueckwaerts = -1;
  uint8_t alt = 0;
  for (const TZugriff& z : karte->protokoll()) {
    if (z.port != kDaten || z.art != TZugriff::Art::Schreiben) continue;
    if ((alt & 0x01) && !(z.wert & 0x01)) richtungGeschrieben = z.zeit;
    if (richtungGeschrieben >= 0 && erstesRueckwaerts < 0 && (z.wert & 0x02) && !(alt & 0x02))
      erstesRueckwaerts = z.zeit;
    alt = z.wert;
  }
  ASSERT_GE(richtungGeschrieben, 0) << "X's direction line dropped for the way back";
  EXPECT_GE(erstesRueckwaerts - richtungGeschrieben, 30);

  // A set-up longer than the first step's wait delays that step.
  starten({});
  takt.richtungVorlaufUs = 20000.0;
  lptBahn(quelleAus(p), testMaschine(), takt);
  const auto e = schritteAufDerKarte(karte->protokoll());
  ASSERT_EQ(e.size(), 100u);
  EXPECT_GE(e[50].zeit - e[49].zeit, 2000) << "20 ms after the direction write";
}

TEST_F(Bahn, VerspaeteterZyklusHoltNichtAuf) {
  const auto p = probeProgramm();
  lptVerspaetungZuruecksetzen();
  bool gesprungen = false;
  zaehler.beiLesen = [&](TSkriptZaehler& z) {
    if (!gesprungen && position(TAchse::X) == 3500) {
      gesprungen = true;
      z.vorstellen(250);
    }
  };
  lptBahn(quelleAus(p), testMaschine());
  zaehler.beiLesen = nullptr;
  const auto ist = abstaende(schritteAufDerKarte(karte->protokoll()));
  const auto plan = geplanteAbstaende(p, kFrequenz);
  ASSERT_EQ(ist.size(), plan.size());
  // On record: the one late step, by nearly the whole jump.
  EXPECT_GT(lptVerspaetungHoechst(), 200);
  EXPECT_LE(lptVerspaetungHoechst(), 250);
  int anders = 0;
  for (size_t i = 0; i < ist.size(); ++i) {
    EXPECT_GE(ist[i], plan[i]) << "never sooner than planned, cycle " << i;
    if (ist[i] != plan[i] + 1) {  // the reading after the write (above)
      ++anders;
      // The jump came a few ticks into the cycle after a step: the next one
      // follows at once, and the ones after it at their planned intervals.
      EXPECT_GE(ist[i], 250) << "cycle " << i;
      EXPECT_LE(ist[i], 250 + 5) << "cycle " << i;
    }
  }
  EXPECT_EQ(anders, 1);
}

TEST_F(Bahn, VerzoegertesSchreibenKuerztWederPulsNochAbstand) {
  // Every fifth access to the card lands 40 ticks late, as when the thread
  // is preempted between the end of a wait and the write: the pulse still
  // stays high its full time, and no interval comes out shorter than
  // planned.
  const auto p = probeProgramm();
  uint64_t zugriffe = 0;
  karte->setUhr([this, &zugriffe] {
    if (++zugriffe % 5 == 0) zaehler.vorstellen(40);
    return zaehler.stand();
  });
  TlptBahnTakt takt;
  takt.taktHochUs = 30.0;  // 3 ticks
  const TlptBahnErgebnis erg = lptBahn(quelleAus(p), testMaschine(), takt);
  EXPECT_EQ(erg.schritte, (std::array<int64_t, 3>{900, 120, 20}));

  int64_t hoch = -1, kuerzester = std::numeric_limits<int64_t>::max();
  uint8_t alt = 0;
  for (const TZugriff& z : karte->protokoll()) {
    if (z.port != kDaten || z.art != TZugriff::Art::Schreiben) continue;
    if ((z.wert & kTakte) && !(alt & kTakte)) hoch = z.zeit;
    if (!(z.wert & kTakte) && (alt & kTakte)) kuerzester = std::min(kuerzester, z.zeit - hoch);
    alt = z.wert;
  }
  EXPECT_GE(kuerzester, 3) << "the clock line's high time, in ticks";
  const auto ist = abstaende(schritteAufDerKarte(karte->protokoll()));
  const auto plan = geplanteAbstaende(p, kFrequenz, 3);
  ASSERT_EQ(ist.size(), plan.size());
  for (size_t i = 0; i < ist.size(); ++i) EXPECT_GE(ist[i], plan[i]) << "cycle " << i;
}

TEST_F(Bahn, AbbruchUndRefStopMittenImUeberschleifen) {
  struct Fall {
    const char* was;
    int64_t xSchalter;  // X's switch, or 0
    int64_t abbruchBei; // X position at which the abort comes, or 0
  };
  const Fall faelle[] = {
      {"abort", 0, 2500},
      {"RefStop", 2437, 0},
  };
  for (const Fall& f : faelle) {
    sim::TSimEinstellungen e;
    e.schalter[0] = f.xSchalter;
    starten(e);
    lptAbbruchZuruecksetzen();
    // Twenty collinear segments down X and Y: at full speed by X = 2500.
    std::vector<TBahnSegment> p(20, gerade(-50, -20, 0));
    uint64_t schritteBeiAbbruch = 0;
    zaehler.beiLesen = [&](TSkriptZaehler&) {
      if (f.abbruchBei != 0 && schritteBeiAbbruch == 0 && position(TAchse::X) == f.abbruchBei) {
        lptAbbrechen();
        schritteBeiAbbruch = karte->maschine().schritte(TAchse::X);
      }
    };
    const TlptBahnErgebnis erg = lptBahn(quelleAus(p), testMaschine());
    zaehler.beiLesen = nullptr;
    EXPECT_EQ(erg.abbruch, f.abbruchBei != 0 ? 1 : 0) << f.was;
    EXPECT_EQ(erg.refStopp, f.xSchalter != 0) << f.was;
    EXPECT_EQ(erg.schritte[0], position(TAchse::X) - 3000) << f.was << ": the position is known";
    EXPECT_EQ(erg.schritte[1], position(TAchse::Y) - 2000) << f.was;
    EXPECT_EQ(karte->daten() & kTakte, 0) << f.was << ": clock lines low";
    if (f.abbruchBei != 0) {
      EXPECT_LE(karte->maschine().schritte(TAchse::X) - schritteBeiAbbruch, 1u) << "ends at the next cycle";
    } else {
      EXPECT_EQ(position(TAchse::X), f.xSchalter) << "stops in the cycle the switch closes, at speed";
    }
    // It was at speed: the last intervals are the full rate's.
    const auto a = abstaende(schritteAufDerKarte(karte->protokoll()));
    ASSERT_GT(a.size(), 2u);
    EXPECT_LE(a.back(), kFrequenz / 4000) << f.was << ": still blending at the stop";
  }
}

TEST_F(Bahn, UngueltigesBewegtNichtsOderEndetVorher) {
  TBahnGrenzen g = testMaschine();
  g.achse[2].beschleunigungMmS2 = 0.0;
  karte->protokollLeeren();
  const std::vector<TBahnSegment> p = {gerade(100, 0, 0), gerade(100, 0, 0, -5.0), gerade(100, 0, 0)};
  TlptBahnErgebnis erg = lptBahn(quelleAus(p), g);
  EXPECT_EQ(erg.fehler, "Z: acceleration must be positive");
  EXPECT_TRUE(karte->protokoll().empty()) << "not one register access";

  erg = lptBahn(quelleAus(p), testMaschine());
  EXPECT_EQ(erg.fehler, "segment 2 (0): feed must be positive");
  EXPECT_EQ(position(TAchse::X), 3100) << "what came before it ran, and stopped";
  const auto a = abstaende(schritteAufDerKarte(karte->protokoll()));
  // It stops: its last step half a step before the end, as slow as the
  // last whole step before rest is (12.2 ms to 7.1 ms before it), one tick
  // for the reading after the write.
  const double letzter = (std::sqrt(2.0 * 0.015 / 200.0) - std::sqrt(2.0 * 0.005 / 200.0)) * kFrequenz;
  EXPECT_NEAR(static_cast<double>(a.back()), letzter + 1.0, 1.0);
}

namespace {

// Planned elements handed over one at a time, each answer as the list says:
// a planned segment, a stop point, or "nothing yet" (Leer).
struct TGeplanteFolge {
  std::vector<std::optional<TlptBahnElement>> folge;  // nullopt: Leer
  size_t i = 0;
  TlptNachschub operator()(TlptBahnElement& e) {
    if (i == folge.size()) return TlptNachschub::Ende;
    const auto& x = folge[i++];
    if (!x) return TlptNachschub::Leer;
    e = *x;
    return TlptNachschub::Element;
  }
};

TlptBahnElement alsElement(const TGeplantesSegment& s) {
  TlptBahnElement e;
  e.art = TlptBahnElement::Art::Segment;
  e.segment = s;
  return e;
}

}  // namespace

TEST_F(Bahn, AusgangUndVerweilenImLaufDerKette) {
  // Two segments, each planned to end at rest, with an output and a dwell
  // of 5 ms (500 ticks) between them: one move, the output written after
  // the first one's last step and before the second one's first, the dwell
  // on the counter.
  std::vector<TBahnSegment> p = {gerade(200, 0, 0), gerade(0, 150, 0)};
  p[0].haltDanach = true;
  auto plan = planen(testMaschine(), p, 64);
  ASSERT_EQ(plan.size(), 2u);
  ASSERT_EQ(plan[0].vAus, 0.0);
  TlptBahnElement aus;
  aus.art = TlptBahnElement::Art::Ausgang;
  aus.pin = 17;
  aus.an = false;  // "reset": the port drives pin 17 low (it starts high)
  TlptBahnElement dwell;
  dwell.art = TlptBahnElement::Art::Verweilen;
  dwell.ticks = 500;
  TGeplanteFolge q{{alsElement(plan[0]), aus, dwell, alsElement(plan[1])}};
  std::atomic<uint64_t> erledigt{0};
  TlptBahnTakt takt;
  takt.erledigt = &erledigt;
  ASSERT_TRUE(karte->ausgangsPegel(17));
  const TlptBahnErgebnis erg = lptBahnGeplant(std::ref(q), testMaschine(), takt);
  EXPECT_EQ(erg.fehler, "");
  EXPECT_EQ(erg.elemente, 4u);
  EXPECT_EQ(erledigt.load(), 4u);
  EXPECT_EQ(erg.schritte, (std::array<int64_t, 3>{200, 150, 0}));
  EXPECT_FALSE(karte->ausgangsPegel(17)) << "pin 17 switched";

  // Where the output went, among the step edges.
  const auto& prot = karte->protokoll();
  size_t ausgangBei = prot.size();
  for (size_t i = 0; i < prot.size(); ++i)
    if (prot[i].port == kDaten + 2 && prot[i].art == TZugriff::Art::Schreiben) ausgangBei = i;
  ASSERT_LT(ausgangBei, prot.size());
  std::vector<TZugriff> davor(prot.begin(), prot.begin() + static_cast<long>(ausgangBei));
  EXPECT_EQ(schritteAufDerKarte(davor).size(), 200u) << "after the first segment's last step, before the next";
  EXPECT_EQ(karte->daten() & kTakte, 0);

  // Every interval as planned but the one across the stop points: the
  // planned one plus the dwell, and a few ticks for the readings.
  const auto ist = abstaende(schritteAufDerKarte(prot));
  const auto soll = geplanteAbstaende(p, kFrequenz);
  ASSERT_EQ(ist.size(), soll.size());
  for (size_t i = 0; i < ist.size(); ++i) {
    if (i == 199) {
      EXPECT_GE(ist[i], soll[i] + 500) << "the dwell";
      EXPECT_LE(ist[i], soll[i] + 500 + 8) << "the dwell";
    } else {
      EXPECT_EQ(ist[i], soll[i] + 1) << "cycle " << i;
    }
  }
}

TEST_F(Bahn, LangsamerNachschubWartetInRuhe) {
  // A producer that is slow: three groups of segments, each handed over
  // planned to end at rest (as the plan stage does before it waits for
  // more), the next one only once the machine has come to rest at the end
  // of the one before. The move waits there at rest and goes on from rest,
  // with every step, and no axis faster or harder than its plan allows.
  const TBahnGrenzen g = testMaschine();
  const std::vector<std::vector<TBahnSegment>> gruppen = {
      {gerade(100, 0, 0), gerade(100, 0, 0), gerade(100, 0, 0)},
      {gerade(-80, 60, 10), gerade(-80, 60, 10)},
      {gerade(30, -200, 0), gerade(30, -200, 0), gerade(30, -200, 0)},
  };
  struct TSpaet {
    std::vector<std::vector<TGeplantesSegment>> plaene;
    std::vector<std::array<int64_t, 3>> enden;  // the card's position at each group's end
    sim::TSimKarte* karte;
    size_t gruppe = 0, i = 0;
    int leer = 0;
    TlptNachschub operator()(TlptBahnElement& e) {
      if (gruppe == plaene.size()) return TlptNachschub::Ende;
      if (gruppe > 0 && i == 0) {
        // Late: nothing until the group before has ended, and a while more.
        const auto& z = enden[gruppe - 1];
        const sim::TSimMaschine& m = karte->maschine();
        if (m.position(TAchse::X) != z[0] || m.position(TAchse::Y) != z[1] || m.position(TAchse::Z) != z[2] ||
            ++leer < 20)
          return TlptNachschub::Leer;
        leer = 0;
      }
      e = alsElement(plaene[gruppe][i]);
      if (++i == plaene[gruppe].size()) {
        ++gruppe;
        i = 0;
      }
      return TlptNachschub::Element;
    }
  } q{{}, {}, karte.get()};
  std::array<int64_t, 3> pos = {3000, 2000, 1000};
  for (const auto& gr : gruppen) {
    q.plaene.push_back(planen(g, gr, 64));
    for (const TBahnSegment& s : gr) pos = {pos[0] + s.dx, pos[1] + s.dy, pos[2] + s.dz};
    q.enden.push_back(pos);
  }
  const TlptBahnErgebnis erg = lptBahnGeplant(std::ref(q), g);
  EXPECT_EQ(erg.fehler, "");
  EXPECT_EQ(erg.leerInFahrt, 0u) << "never without a segment at speed";
  EXPECT_EQ(erg.schritte, (std::array<int64_t, 3>{230, -480, 20}));
  EXPECT_EQ(position(TAchse::X), 3230);
  EXPECT_EQ(position(TAchse::Y), 1520);
  EXPECT_EQ(position(TAchse::Z), 1020);
  const auto e = schritteAufDerKarte(karte->protokoll());
  const auto befund = schritteBefunden(e, kFrequenz);
  for (size_t a = 0; a < 3; ++a) EXPECT_GE(befund[a].minAbstand, kFrequenz / 5000) << "axis " << a;
  // The intervals are the groups' own plans (rest to rest, within the
  // accelerations), each one tick longer, but the two across the waits,
  // which are longer: nothing crowds, nothing is cut short.
  std::vector<int64_t> soll;
  for (const auto& plan : q.plaene)
    for (const TSchrittZeit& s : bahnSchrittZeiten(g, kFrequenz, plan, 1)) soll.push_back(s.abstand + 1);
  const auto ist = abstaende(e);
  ASSERT_EQ(ist.size() + 1, soll.size());
  int laenger = 0;
  for (size_t i = 0; i < ist.size(); ++i) {
    EXPECT_GE(ist[i], soll[i + 1]) << "cycle " << i;
    if (ist[i] != soll[i + 1]) ++laenger;
  }
  EXPECT_EQ(laenger, 2) << "only across the two waits";

  // A source that breaks the promise (nothing after a segment planned to go
  // on at speed, until the machine is there) is counted.
  starten({});
  const auto voll = planen(g, {gerade(300, 0, 0), gerade(300, 0, 0)}, 64);
  ASSERT_GT(voll[0].vAus, 0.0);
  size_t n = 0;
  int spaeter = 0;
  auto bruch = [&](TlptBahnElement& el) {
    if (n == 2) return TlptNachschub::Ende;
    if (n == 1 && (position(TAchse::X) != 3300 || ++spaeter < 5)) return TlptNachschub::Leer;
    el = alsElement(voll[n++]);
    return TlptNachschub::Element;
  };
  EXPECT_EQ(lptBahnGeplant(bruch, g).leerInFahrt, 1u);
}

namespace {

// A straight chain down a diagonal, fifteen segments, at full feed: no
// corners, so the plan itself stays within the acceleration throughout.
std::vector<TBahnSegment> diagonale() { return std::vector<TBahnSegment>(15, gerade(200, 80, 0)); }

// Seconds on the scripted counter (SimPort's 100 kHz).
constexpr int64_t kTakt = 100'000;
int64_t ticks(double s) { return static_cast<int64_t>(s * kTakt); }

// The largest acceleration per axis in the recorded steps, over the limit.
double ueberGrenze(const std::vector<TSchrittEreignis>& e) {
  const auto a = schrittBeschleunigung(e, kTakt);
  double r = 0;
  for (size_t i = 0; i < 3; ++i)
    r = std::max(r, a[i] / (testMaschine().achse[i].beschleunigungMmS2 * testMaschine().achse[i].schritteProMm));
  return r;
}

// X's intervals around a time: the last one ending before it.
int64_t xAbstandVor(const std::vector<TSchrittEreignis>& e, int64_t zeit) {
  int64_t vorige = -1, a = 0;
  for (const TSchrittEreignis& x : e) {
    if (!(x.achsen & kBahnX)) continue;
    if (x.zeit > zeit) break;
    if (vorige >= 0) a = x.zeit - vorige;
    vorige = x.zeit;
  }
  return a;
}

}  // namespace

TEST_F(Bahn, HaltenUndFortsetzenMachenDieSchritteEinerUngestoertenFahrt) {
  const auto p = diagonale();
  const TlptBahnErgebnis glatt = lptBahn(quelleAus(p), testMaschine());
  const auto e0 = schritteAufDerKarte(karte->protokoll());
  ASSERT_EQ(glatt.schritte, (std::array<int64_t, 3>{3000, 1200, 0}));
  EXPECT_LE(ueberGrenze(e0), 1.05) << "the plan alone";
  const int64_t reise = xAbstandVor(e0, ticks(0.5));

  // Held twice: once mid-segment at full speed, once while still ramping
  // back up from the first; each held 0.6 s (the deceleration from full
  // feed takes about 0.25 s).
  struct Fall {
    const char* was;
    double halt1, weiter1, halt2, weiter2;
  };
  const Fall faelle[] = {
      {"mid-segment, then mid-ramp", 0.40, 1.00, 1.15, 1.75},
      {"at cruise twice", 0.30, 0.90, 1.20, 1.80},
  };
  for (const Fall& f : faelle) {
    starten({});
    TlptBahnLenkung l;
    TlptBahnWunsch w;
    l.wunsch = [&] { return w; };
    zaehler.beiLesen = [&](TSkriptZaehler& z) {
      const int64_t t = z.stand();
      w.halten = (t >= ticks(f.halt1) && t < ticks(f.weiter1)) || (t >= ticks(f.halt2) && t < ticks(f.weiter2));
      // At rest the loop reads the counter seldom: time passes faster there.
      if (l.halt.load() == TlptBahnHalt::Gehalten) z.vorstellen(99);
    };
    TlptBahnTakt takt;
    takt.lenkung = &l;
    const TlptBahnErgebnis erg = lptBahn(quelleAus(p), testMaschine(), takt);
    zaehler.beiLesen = nullptr;
    const auto e = schritteAufDerKarte(karte->protokoll());
    EXPECT_EQ(erg.abbruch, 0) << f.was;
    EXPECT_EQ(erg.leerInFahrt, 0u) << f.was;
    EXPECT_EQ(erg.schritte, glatt.schritte) << f.was << ": the same steps";
    EXPECT_EQ(position(TAchse::X), 3000 + 3000) << f.was;
    EXPECT_EQ(position(TAchse::Y), 2000 + 1200) << f.was;
    EXPECT_EQ(l.gehalten.load(), 2u) << f.was << ": came to rest twice";
    EXPECT_EQ(l.halt.load(), TlptBahnHalt::Keiner) << f.was;
    EXPECT_LE(ueberGrenze(e), 1.05) << f.was << ": decelerations and ramps within the limits";
    // Each hold: the steps stop (a gap of most of the hold), the last
    // intervals before it slow down, the first after it speed up again.
    for (const auto& [von, bis] : {std::pair{f.halt1, f.weiter1}, std::pair{f.halt2, f.weiter2}}) {
      size_t luecke = 0;
      for (size_t i = 1; i < e.size(); ++i)
        if (e[i].zeit >= ticks(von) && e[i].zeit - e[i - 1].zeit > ticks(0.2)) {
          luecke = i;
          break;
        }
      ASSERT_GT(luecke, 1u) << f.was << ": at rest during the hold at " << von;
      EXPECT_LE(e[luecke - 1].zeit, ticks(von) + ticks(0.02) + ticks(0.3)) << f.was << ": stops within the deceleration";
      EXPECT_GE(e[luecke].zeit, ticks(bis)) << f.was << ": nothing moves until resumed";
      EXPECT_GT(e[luecke - 1].zeit - e[luecke - 2].zeit, 4 * reise) << f.was << ": slowed down to the stop";
      EXPECT_GT(e[luecke + 1].zeit - e[luecke].zeit, 4 * reise) << f.was << ": ramps up from rest";
    }
  }
}

TEST_F(Bahn, KorrekturenMittenInDerFahrt) {
  // From 100 % at 0.4 s: the feed override slows feed segments only, the
  // rapid override rapids only (G0: as fast as the axes allow).
  struct Fall {
    const char* was;
    bool eilgang;
    int vorschub, eilgangProzent;
    int64_t faktor;  // how much longer X's interval gets
  };
  const Fall faelle[] = {
      {"feed 50 %", false, 50, 100, 2},
      {"rapid 50 %", true, 100, 50, 2},
      {"feed 50 %, rapids", true, 50, 100, 1},
      {"rapid 25 %, feeds", false, 100, 25, 1},
  };
  for (const Fall& f : faelle) {
    starten({});
    // Twice the diagonal: still under way at 0.7 s.
    std::vector<TBahnSegment> p(30, gerade(200, 80, 0));
    for (TBahnSegment& s : p) s.eilgang = f.eilgang;
    TlptBahnLenkung l;
    TlptBahnWunsch w;
    l.wunsch = [&] { return w; };
    zaehler.beiLesen = [&](TSkriptZaehler& z) {
      const bool danach = z.stand() >= ticks(0.4);
      w.vorschubProzent = danach ? f.vorschub : 100;
      w.eilgangProzent = danach ? f.eilgangProzent : 100;
    };
    TlptBahnTakt takt;
    takt.lenkung = &l;
    const TlptBahnErgebnis erg = lptBahn(quelleAus(p), testMaschine(), takt);
    zaehler.beiLesen = nullptr;
    const auto e = schritteAufDerKarte(karte->protokoll());
    EXPECT_EQ(erg.schritte, (std::array<int64_t, 3>{6000, 2400, 0})) << f.was;
    const int64_t reise = xAbstandVor(e, ticks(0.39));
    EXPECT_LE(reise, kFrequenz / 4642 + 1) << f.was << ": at full speed before";
    // Decelerating within 100 ms (from full feed to half takes about 0.12 s
    // at the acceleration), then at half the rate (the interval doubled).
    if (f.faktor > 1) {
      EXPECT_GE(xAbstandVor(e, ticks(0.5)), reise * 12 / 10) << f.was << ": slower within 100 ms";
    }
    const int64_t danach = xAbstandVor(e, ticks(0.7));
    EXPECT_GE(danach, f.faktor * reise - 2) << f.was;
    EXPECT_LE(danach, f.faktor * reise + 1) << f.was;
    EXPECT_LE(ueberGrenze(e), 1.05) << f.was << ": the change within the limits";
    EXPECT_EQ(l.gehalten.load(), 0u) << f.was;
  }
}

TEST_F(Bahn, VorschubUeber100ProzentPlantNeuUndBleibtInDenGrenzen) {
  // The feed override from 0.4 s on. Above 100 % the window is replanned
  // at it: faster from the next segment (each takes 43 ms here), up to what
  // the axes allow; below the plan the step times slow it down.
  struct Fall {
    const char* was;
    TBahnSegment stueck;
    int vorher, nachher;
    double faktor;  // X's speed after the change against before
  };
  const Fall faelle[] = {
      {"100 -> 150 %", gerade(100, 40, 0, 1500), 100, 150, 1.5},
      {"200 % on X at its max rate", gerade(100, 0, 0), 100, 200, 1.0},
      {"150 -> 50 %", gerade(100, 40, 0, 1500), 150, 50, 1.0 / 3.0},
  };
  for (const Fall& f : faelle) {
    const std::vector<TBahnSegment> p(60, f.stueck);
    starten({});
    lptBahn(quelleAus(p), testMaschine());
    const auto glatt = schritteAufDerKarte(karte->protokoll());
    starten({});
    TlptBahnLenkung l;
    TlptBahnWunsch w;
    l.wunsch = [&] { return w; };
    zaehler.beiLesen = [&](TSkriptZaehler& z) { w.vorschubProzent = z.stand() >= ticks(0.4) ? f.nachher : f.vorher; };
    TlptBahnTakt takt;
    takt.lenkung = &l;
    const TlptBahnErgebnis erg = lptBahn(quelleAus(p), testMaschine(), takt);
    zaehler.beiLesen = nullptr;
    const auto e = schritteAufDerKarte(karte->protokoll());
    EXPECT_EQ(erg.leerInFahrt, 0u) << f.was;
    ASSERT_EQ(e.size(), glatt.size()) << f.was << ": the same steps";
    for (size_t i = 0; i < e.size(); ++i) ASSERT_EQ(e[i].achsen, glatt[i].achsen) << f.was << ": cycle " << i;
    const int64_t vor = xAbstandVor(e, ticks(0.39));
    const auto nach = static_cast<double>(xAbstandVor(e, ticks(0.75)));
    EXPECT_NEAR(nach, static_cast<double>(vor) / f.faktor, 2.0) << f.was;
    if (f.faktor > 1) {
      EXPECT_LE(xAbstandVor(e, ticks(0.5)), vor * 9 / 10) << f.was << ": faster within 100 ms";
    } else if (f.faktor < 1) {
      EXPECT_GE(xAbstandVor(e, ticks(0.5)), vor * 12 / 10) << f.was << ": slower within 100 ms";
    }
    EXPECT_GE(schritteBefunden(e, kFrequenz)[0].minAbstand, kFrequenz / 5000) << f.was << ": never above X's rate";
    EXPECT_LE(ueberGrenze(e), 1.05) << f.was << ": the changes within the accelerations";
  }
}

TEST_F(Bahn, VorschubUeber100ProzentHebtAuchSchonGeplanteSegmente) {
  // A program planned whole at 100 % before it runs, as a job hands its
  // segments over ahead of the motion: a rise of the feed override at 0.4 s
  // raises the cruise of the segment under way and of those after it
  // between their planned joints (25 mm/s here, in line), within 100 ms;
  // back at 100 % it slows down again. Never above an axis's rate or
  // acceleration, the same steps, the plan's rest at the end.
  struct Fall {
    const char* was;
    TBahnSegment stueck;
    int nachher, spaeter;  // the override from 0.4 s, and from 1.0 s on
    double faktor;         // X's speed at 0.75 s against before
  };
  const Fall faelle[] = {
      {"100 -> 150 %", gerade(1500, 600, 0, 1500), 150, 150, 1.5},
      {"100 -> 150 -> 100 %", gerade(1500, 600, 0, 1500), 150, 100, 1.5},
      {"200 % on X, capped at its rate", gerade(2000, 0, 0, 2000), 200, 200, 1.5},
  };
  for (const Fall& f : faelle) {
    const auto plan = planen(testMaschine(), std::vector<TBahnSegment>(4, f.stueck), 64);
    ASSERT_EQ(plan.size(), 4u) << f.was;
    const auto folge = [&] {
      TGeplanteFolge q;
      for (const TGeplantesSegment& g : plan) q.folge.push_back(alsElement(g));
      return q;
    };
    starten({});
    TGeplanteFolge q0 = folge();
    lptBahnGeplant(std::ref(q0), testMaschine());
    const auto glatt = schritteAufDerKarte(karte->protokoll());
    starten({});
    TlptBahnLenkung l;
    TlptBahnWunsch w;
    l.wunsch = [&] { return w; };
    zaehler.beiLesen = [&](TSkriptZaehler& z) {
      w.vorschubProzent = z.stand() >= ticks(1.0) ? f.spaeter : z.stand() >= ticks(0.4) ? f.nachher : 100;
    };
    TlptBahnTakt takt;
    takt.lenkung = &l;
    TGeplanteFolge q = folge();
    const TlptBahnErgebnis erg = lptBahnGeplant(std::ref(q), testMaschine(), takt);
    zaehler.beiLesen = nullptr;
    const auto e = schritteAufDerKarte(karte->protokoll());
    EXPECT_EQ(erg.leerInFahrt, 0u) << f.was;
    ASSERT_EQ(e.size(), glatt.size()) << f.was << ": the same steps";
    for (size_t i = 0; i < e.size(); ++i) ASSERT_EQ(e[i].achsen, glatt[i].achsen) << f.was << ": cycle " << i;
    const int64_t vor = xAbstandVor(e, ticks(0.39));
    EXPECT_LE(xAbstandVor(e, ticks(0.5)), vor * 8 / 10) << f.was << ": faster within 100 ms";
    EXPECT_NEAR(static_cast<double>(xAbstandVor(e, ticks(0.75))), static_cast<double>(vor) / f.faktor, 2.0)
        << f.was;
    if (f.spaeter == 100) {
      EXPECT_NEAR(static_cast<double>(xAbstandVor(e, ticks(1.3))), static_cast<double>(vor), 2.0)
          << f.was << ": back at the plan's speed";
    }
    EXPECT_LT(e.back().zeit, glatt.back().zeit) << f.was << ": done sooner";
    EXPECT_GE(schritteBefunden(e, kFrequenz)[0].minAbstand, kFrequenz / 5000) << f.was << ": never above X's rate";
    EXPECT_LE(ueberGrenze(e), 1.05) << f.was << ": the changes within the accelerations";
    EXPECT_GT(e.back().zeit - e[e.size() - 2].zeit, 10 * vor / 4) << f.was << ": to rest at the end";
  }
}

TEST_F(Bahn, StoppBremstUndEinZweiterBrichtSofortAb) {
  const auto p = diagonale();
  struct Fall {
    const char* was;
    bool zweiter;  // a second stop comes 30 ms into the deceleration
  };
  for (const Fall f : {Fall{"one stop", false}, Fall{"two stops", true}}) {
    starten({});
    lptAbbruchZuruecksetzen();
    zaehler.beiLesen = [&](TSkriptZaehler& z) {
      if (z.stand() == ticks(0.5)) lptStoppen();
      if (f.zweiter && z.stand() == ticks(0.53)) lptStoppen();
    };
    const TlptBahnErgebnis erg = lptBahn(quelleAus(p), testMaschine());
    zaehler.beiLesen = nullptr;
    const auto e = schritteAufDerKarte(karte->protokoll());
    ASSERT_FALSE(e.empty());
    EXPECT_EQ(erg.abbruch, 1) << f.was;
    EXPECT_EQ(erg.gestoppt, !f.zweiter) << f.was;
    EXPECT_TRUE(lptAbbruchAngefordert()) << f.was << ": afterwards it counts as an abort";
    EXPECT_FALSE(lptStoppAngefordert()) << f.was;
    EXPECT_EQ(erg.schritte[0], position(TAchse::X) - 3000) << f.was << ": the position is known";
    EXPECT_EQ(erg.schritte[1], position(TAchse::Y) - 2000) << f.was;
    EXPECT_LT(erg.schritte[0], 3000) << f.was << ": ended early";
    EXPECT_EQ(karte->daten() & kTakte, 0) << f.was;
    EXPECT_LE(ueberGrenze(e), 1.05) << f.was;
    const int64_t reise = xAbstandVor(e, ticks(0.49));
    const int64_t letzter = e.back().zeit - e[e.size() - 2].zeit;
    if (f.zweiter) {
      EXPECT_LE(e.back().zeit, ticks(0.53) + 2 * reise) << "the second stops at once";
      EXPECT_LT(letzter, 2 * reise) << "still at speed";
      EXPECT_GT(erg.rateBeiAbbruch[0], 1000.0) << "X was cut off from speed";
      EXPECT_GT(erg.rateBeiAbbruch[1], 500.0);
      EXPECT_EQ(erg.rateBeiAbbruch[2], 0.0) << "Z did not move";
    } else {
      EXPECT_GT(letzter, 4 * reise) << "decelerated to rest";
      EXPECT_EQ(erg.rateBeiAbbruch, (std::array<double, 3>{})) << "nothing cut off";
    }
  }
}

TEST_F(Bahn, HaltVorDerGeplantenBremsungHaeltDenGeplantenStillstand) {
  // Out and back along X: the plan stops at the reversal. A hold just
  // before or during the plan's own deceleration must not come out faster
  // than the plan into the reversal (its gentler slope would, unbounded).
  const std::vector<TBahnSegment> p = {gerade(2000, 0, 0), gerade(-2000, 0, 0)};
  // The plan decelerates from 0.40 s to 0.65 s; the requests land up to
  // 20 ms later: just before it and during it.
  for (const double halt : {0.37, 0.38, 0.39, 0.45, 0.5, 0.55}) {
    starten({});
    TlptBahnLenkung l;
    TlptBahnWunsch w;
    l.wunsch = [&] { return w; };
    zaehler.beiLesen = [&](TSkriptZaehler& z) {
      w.halten = z.stand() >= ticks(halt) && z.stand() < ticks(halt + 0.5);
      if (l.halt.load() == TlptBahnHalt::Gehalten) z.vorstellen(99);
    };
    TlptBahnTakt takt;
    takt.lenkung = &l;
    const TlptBahnErgebnis erg = lptBahn(quelleAus(p), testMaschine(), takt);
    zaehler.beiLesen = nullptr;
    EXPECT_EQ(erg.schritte, (std::array<int64_t, 3>{0, 0, 0})) << halt;
    EXPECT_EQ(position(TAchse::X), 3000) << halt;
    const auto e = schritteAufDerKarte(karte->protokoll());
    EXPECT_LE(ueberGrenze(e), 1.05) << halt;
    // Turned at rest: the last steps before the turn come at a crawl.
    size_t wende = 1;
    while (wende < e.size() && (e[wende].vorwaerts & kBahnX)) ++wende;
    ASSERT_LT(wende, e.size()) << halt;
    EXPECT_GT(e[wende - 1].zeit - e[wende - 2].zeit, 10 * (kFrequenz / 5000)) << halt << ": no reversal at speed";
  }
}

TEST_F(Bahn, StoppVorEinemAusgangSchaltetIhnNicht) {
  // A stop during the segment before an output: the move ends at rest
  // there, and the output (say, the coolant) is not switched.
  std::vector<TBahnSegment> p = {gerade(2000, 0, 0), gerade(0, 150, 0)};
  p[0].haltDanach = true;
  auto plan = planen(testMaschine(), p, 64);
  ASSERT_EQ(plan.size(), 2u);
  TlptBahnElement aus;
  aus.art = TlptBahnElement::Art::Ausgang;
  aus.pin = 17;
  aus.an = false;
  TGeplanteFolge q{{alsElement(plan[0]), aus, alsElement(plan[1])}};
  TlptBahnLenkung l;
  TlptBahnWunsch w;
  l.wunsch = [&] { return w; };
  zaehler.beiLesen = [&](TSkriptZaehler& z) { w.stoppen = z.stand() >= ticks(0.5); };
  TlptBahnTakt takt;
  takt.lenkung = &l;
  const TlptBahnErgebnis erg = lptBahnGeplant(std::ref(q), testMaschine(), takt);
  zaehler.beiLesen = nullptr;
  EXPECT_TRUE(erg.gestoppt);
  EXPECT_EQ(erg.schritte, (std::array<int64_t, 3>{2000, 0, 0})) << "the first segment to its end, as planned";
  EXPECT_TRUE(karte->ausgangsPegel(17)) << "pin 17 not switched";
  EXPECT_FALSE(lptAbbruchAngefordert()) << "the caller's stop is no abort";
}
