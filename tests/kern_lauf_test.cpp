// The engine's run of a blended program whose corners are rounded, on the
// simulated card with a scripted counter: the motion worker moves the arcs'
// chords too, the machine comes to rest exactly on the targets where the
// plan stops and at the end, no axis exceeds its acceleration over 10 ms of
// the recorded steps, and the progress report names the line (the one
// before the corner while its arc runs) and a point on the path.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>

#include "kern_lauf.h"
#include "kern_plan.h"
#include "kern_steuerung.h"
#include "lpt_abbruch.h"
#include "maschine.h"
#include "profil.h"
#include "schritt_pruefer.h"
#include "sim_maschine.h"

using sim::TAchse;
using sim::TZugriff;

namespace {

// Three corners of different turns rounded within G64 P0.2, a dwell at
// rest, one more rounded corner, the end.
constexpr const char* kProgramm =
    "G21 G90 G64 P0.2\n"
    "G1 X10 F1200\n"
    "G1 Y10\n"
    "G1 X2 Y8\n"
    "G1 X0 Y10.37\n"
    "G4 P0.05\n"
    "G1 Y1\n"
    "G1 X5.55 Y0\n"
    "M2\n";

struct TProbe {
  long zeile;
  std::array<double, 3> mm;
};

class TMitschrift : public TKernBeobachter {
 public:
  void stand(const TKernStand& s) override {
    if (s.vorschubMmMin > 0) proben.push_back({s.zeile, s.maschineMm});
  }
  std::vector<TProbe> proben;  // reported while moving
};

// The plan stage as the run uses it: each planned piece (a line's own, or a
// chord under the line before its corner) with where it starts and ends,
// in machine steps.
struct TStueck {
  long zeile;
  std::array<int64_t, 3> von, nach;
};
class TStuecke : public TGcodeSenke {
 public:
  void aktion(const TGcodeAktion&) override {}
};

// Steps as the card saw them: a rising clock edge, with the direction lines
// as they stood.
std::vector<TSchrittEreignis> kartenSchritte(const std::vector<TZugriff>& protokoll) {
  std::vector<TSchrittEreignis> e;
  uint32_t alt = 0;
  for (const TZugriff& z : protokoll) {
    if (z.port != 0xDF88 || z.art != TZugriff::Art::Schreiben) continue;
    TSchrittEreignis x{z.zeit, 0, 0};
    for (size_t a = 0; a < 3; ++a) {
      const TlptAchsLeitungen& l = kLptAchsLeitungen[a];
      if (l.takt.pegel(z.wert) && !l.takt.pegel(alt)) x.achsen |= static_cast<uint8_t>(1u << a);
      if (l.richtung.pegel(z.wert)) x.vorwaerts |= static_cast<uint8_t>(1u << a);
    }
    if (x.achsen != 0) e.push_back(x);
    alt = z.wert;
  }
  return e;
}

class KernLauf : public SimMaschine {
 protected:
  void SetUp() override {
    SimMaschine::SetUp();
    if (HasFatalFailure()) return;
    // A fine counter: the card's record of the steps in nanoseconds.
    zaehler = TSkriptZaehler{1'000'000'000, 0, 100};
    ASSERT_TRUE(lptTimerInit());
    maschine = neueMaschine();
  }
};

}  // namespace

TEST_F(KernLauf, VorschubUeber100ProzentFaehrtDieSchritteSchneller) {
  // The override stays from one job to the next: at 200 % the plan stage
  // plans the program at twice its feed (F1200 on axes of 6000 mm/min, its
  // corners rounded), and the same steps come faster, within the
  // accelerations. A jog takes no feed override: at 200 % it runs as at 100 %.
  const TProfil& p = maschine->profil;
  std::vector<TSchrittEreignis> schritte[3];
  for (int i = 0; i < 3; ++i) {
    starten({});
    maschine->stand.schritte = {0, 0, 0};
    TKernSteuerung st;
    st.setVorschub(i == 0 ? 100 : 200);
    TGcodeLeser leser = TGcodeLeser::text(kProgramm, "ecken.ngc");
    TAuftrag a;
    a.leser = &leser;
    a.optionen = gcodeOptionen(p, maschine->stand.schritte, 0);
    a.steuerung = &st;
    a.ohneVorschubKorrektur = i == 2;
    TMitschrift b;
    const TAuftragErgebnis e = auftragLaufen(*maschine, a, "ecken.ngc", b);
    ASSERT_EQ(e.ende, TKernZustand::Fertig) << e.fehler;
    EXPECT_EQ(e.leerInFahrt, 0u) << i;
    EXPECT_EQ(maschine->stand.schritte, (TAchsWerte{555, 0, 0})) << i;
    schritte[i] = kartenSchritte(karte->protokoll());
    ASSERT_GT(schritte[i].size(), 1u);
    const auto beschleunigung = schrittBeschleunigung(bahnGrenzenAusProfil(p), schritte[i], lptFrequenz);
    for (size_t k = 0; k < 3; ++k)
      EXPECT_LE(beschleunigung[k], 1.05 * p.achsen[k].beschleunigungMmS2) << i << " axis " << k;
  }
  std::array<size_t, 3> anzahl[3] = {};
  for (int i = 0; i < 3; ++i)
    for (const TSchrittEreignis& s : schritte[i])
      for (size_t k = 0; k < 3; ++k) anzahl[i][k] += (s.achsen & (1u << k)) ? 1 : 0;
  EXPECT_EQ(anzahl[1], anzahl[0]) << "the same steps on every axis";
  EXPECT_EQ(anzahl[2], anzahl[0]);
  // X's fastest interval (the waits at rest between chains take scripted
  // time of their own): half of the one at 100 %; the jog's that at 100 %.
  const auto x0 = static_cast<double>(schritteBefunden(schritte[0], lptFrequenz)[0].minAbstand);
  const auto x1 = static_cast<double>(schritteBefunden(schritte[1], lptFrequenz)[0].minAbstand);
  const auto x2 = static_cast<double>(schritteBefunden(schritte[2], lptFrequenz)[0].minAbstand);
  EXPECT_NEAR(x1, x0 / 2, 1.0);
  EXPECT_NEAR(x2, x0, 1.0) << "a jog at 200 %";
}

TEST_F(KernLauf, VorschubErhoehtMittenImAuftragWirktSofort) {
  // A short program is handed over whole before the motion gets far: a
  // rise of the override 0.5 s into the job raises the segment under way
  // (planned at 100 %) within 100 ms, to 150 % of its feed, with the same
  // steps and within the accelerations.
  constexpr const char* kGerade = "G21 G90 G64\nG1 X30 F1200\nG1 X60\nM2\n";
  const TProfil& p = maschine->profil;
  std::vector<TSchrittEreignis> schritte[2];
  for (int i = 0; i < 2; ++i) {
    starten({});
    maschine->stand.schritte = {0, 0, 0};
    TKernSteuerung st;
    if (i == 1)
      zaehler.beiLesen = [&](TSkriptZaehler& z) {
        if (z.stand() >= kFrequenz / 2 && st.vorschubProzent() == 100) st.setVorschub(150);
      };
    TGcodeLeser leser = TGcodeLeser::text(kGerade, "gerade.ngc");
    TAuftrag a;
    a.leser = &leser;
    a.optionen = gcodeOptionen(p, maschine->stand.schritte, 0);
    a.steuerung = &st;
    TMitschrift b;
    const TAuftragErgebnis e = auftragLaufen(*maschine, a, "gerade.ngc", b);
    zaehler.beiLesen = nullptr;
    ASSERT_EQ(e.ende, TKernZustand::Fertig) << e.fehler;
    EXPECT_EQ(e.leerInFahrt, 0u) << i;
    EXPECT_EQ(maschine->stand.schritte, (TAchsWerte{6000, 0, 0})) << i;
    schritte[i] = kartenSchritte(karte->protokoll());
    ASSERT_GT(schritte[i].size(), 1u);
    EXPECT_LE(schrittBeschleunigung(bahnGrenzenAusProfil(p), schritte[i], lptFrequenz)[0],
              1.05 * p.achsen[0].beschleunigungMmS2)
        << i;
  }
  ASSERT_EQ(schritte[1].size(), schritte[0].size()) << "the same steps";
  const auto reise = static_cast<double>(schritteBefunden(schritte[0], lptFrequenz)[0].minAbstand);
  const auto schnell = static_cast<double>(schritteBefunden(schritte[1], lptFrequenz)[0].minAbstand);
  EXPECT_NEAR(schnell, reise / 1.5, reise * 0.01) << "150 % of F1200";
  // The first interval clearly shorter than the plan's cruise comes within
  // 100 ms of the request.
  const auto& e = schritte[1];
  size_t k = 1;
  while (k < e.size() && static_cast<double>(e[k].zeit - e[k - 1].zeit) > 0.95 * reise) ++k;
  ASSERT_LT(k, e.size());
  EXPECT_GE(e[k].zeit, kFrequenz / 2);
  EXPECT_LE(e[k].zeit, kFrequenz * 6 / 10) << "faster within 100 ms";
}

TEST_F(KernLauf, GerundeteEckenLaufenMitIhrenSehnen) {
  const TProfil& p = maschine->profil;
  const TGcodeOptionen o = gcodeOptionen(p, maschine->stand.schritte, 0);
  const std::array<int64_t, 3> start{position(TAchse::X), position(TAchse::Y), position(TAchse::Z)};

  // The plan: the run's pieces, and where the plan comes to rest.
  std::vector<TStueck> stuecke;
  std::vector<std::array<int64_t, 3>> ruhen;
  {
    TStuecke senke;
    TAchsWerte pos = maschine->stand.schritte;
    long zeile = 0;
    const auto stueck = [&](long z, const TGeplantesSegment& g) {
      TStueck s{z, pos, pos};
      s.nach[0] += g.segment.dx;
      s.nach[1] += g.segment.dy;
      s.nach[2] += g.segment.dz;
      pos = s.nach;
      stuecke.push_back(s);
      if (g.vAus == 0) ruhen.push_back(pos);
    };
    TGcodePlanStufe* stufe = nullptr;
    TGcodePlanStufe st(p, pos, senke, [&](const TGcodeSegment& s, const TGcodePlanWerte&) {
      zeile = s.zeile;
      if (stufe->geplant() != nullptr) stueck(zeile, *stufe->geplant());
    });
    stufe = &st;
    st.sehnenWeiter([&](const TGeplantesSegment& g) { stueck(zeile, g); });
    TGcodeLeser leser = TGcodeLeser::text(kProgramm, "ecken.ngc");
    ASSERT_TRUE(gcodeLauf(leser, gcodeMaschineAusProfil(p), o, st).ok);
    st.leeren();
  }
  ASSERT_GT(stuecke.size(), 12u) << "the corners have chords";
  // The plan rests on the line targets: at the dwell and at the end.
  EXPECT_EQ(ruhen, (std::vector<std::array<int64_t, 3>>{{0, 1037, 0}, {555, 0, 0}}));

  TGcodeLeser leser = TGcodeLeser::text(kProgramm, "ecken.ngc");
  TAuftrag a;
  a.leser = &leser;
  a.optionen = o;
  TMitschrift b;
  // The run takes a second or so on the real clock, so that the progress
  // report (every 100 ms) looks in on it; the scripted time stands still
  // meanwhile.
  zaehler.beiLesen = [](TSkriptZaehler& z) {
    if (z.lesungen() % 20000 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  const TAuftragErgebnis e = auftragLaufen(*maschine, a, "ecken.ngc", b);
  zaehler.beiLesen = nullptr;
  ASSERT_EQ(e.ende, TKernZustand::Fertig) << e.fehler;
  EXPECT_EQ(e.leerInFahrt, 0u);

  // The steps on the card: they end where the plan ends, and rest where it
  // rests, on the line's own target.
  const auto schritte = kartenSchritte(karte->protokoll());
  std::array<int64_t, 3> ende{};
  int64_t y = 0, yBeiRuhe = 0, laengste = 0, yZuletzt = 0;
  for (const TSchrittEreignis& s : schritte) {
    for (size_t k = 0; k < 3; ++k)
      if (s.achsen & (1u << k)) ende[k] += (s.vorwaerts & (1u << k)) ? 1 : -1;
    if (!(s.achsen & kBahnY)) continue;
    // At the dwell: the longest pause of Y, after it came from 0 to 10.37 mm.
    if (s.zeit - yZuletzt > laengste && yZuletzt > 0) {
      laengste = s.zeit - yZuletzt;
      yBeiRuhe = y;
    }
    y += (s.vorwaerts & kBahnY) ? 1 : -1;
    yZuletzt = s.zeit;
  }
  EXPECT_EQ(ende, stuecke.back().nach);
  EXPECT_EQ(yBeiRuhe, 1037);
  EXPECT_EQ(maschine->stand.schritte, (TAchsWerte{555, 0, 0}));
  EXPECT_EQ(position(TAchse::X) - start[0], 555) << "the simulated machine agrees";
  EXPECT_EQ(position(TAchse::Y) - start[1], 0);

  // Within the acceleration over every 10 ms of the recorded steps.
  const auto beschleunigung = schrittBeschleunigung(bahnGrenzenAusProfil(p), schritte, lptFrequenz);
  for (size_t k = 0; k < 3; ++k)
    EXPECT_LE(beschleunigung[k], 1.05 * p.achsen[k].beschleunigungMmS2) << "axis " << k;

  // Each report while moving: the line of a piece it lies on (a chord's is
  // the line before its corner), within a step of it.
  ASSERT_FALSE(b.proben.empty());
  for (const TProbe& pr : b.proben) {
    double naechst = 1e9;
    for (const TStueck& s : stuecke) {
      if (s.zeile != pr.zeile) continue;
      double d[3], v[3], dd = 0, dv = 0;
      for (size_t k = 0; k < 3; ++k) {
        d[k] = static_cast<double>(s.nach[k] - s.von[k]) / 100.0;
        v[k] = pr.mm[k] - static_cast<double>(s.von[k]) / 100.0;
        dd += d[k] * d[k];
        dv += d[k] * v[k];
      }
      const double f = dd > 0 ? std::clamp(dv / dd, 0.0, 1.0) : 0.0;
      naechst = std::min(naechst, std::hypot(v[0] - f * d[0], v[1] - f * d[1], v[2] - f * d[2]));
    }
    EXPECT_LE(naechst, 0.011) << "line " << pr.zeile << " at " << pr.mm[0] << ", " << pr.mm[1];
  }
}
