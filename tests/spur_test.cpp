// The trace back end on the simulated card: the dump of a move or a
// reference run held against the card's own record of every register access
// and against the machine's step counts; the order of edges as an outside
// tool sees it; a writer that falls behind; a trace ended without a driver
// stop.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

#include "lpt_meldung.h"
#include "lpt_pruefnaht.h"
#include "lpt_treiber.h"
#include "lpt_zaehler.h"
#include "sim_karte.h"
#include "treiber_sim.h"
#include "treiber_spur.h"
#include "vcd_lesen.h"
#include "zeko_lpt.h"
#include "skript_zaehler.h"

using sim::TAchse;
using sim::TZugriff;

namespace {

constexpr uint16_t kBasis = 0xDF88;
constexpr int kXStep = 1, kYStep = 3, kZStep = 5, kDrahtPin10 = 8;

// The pins a register value drives or shows, as the port's wiring gives them
// (indexes into the dump's wires), or -1 where the register has no pin.
std::array<int, 17> pinsVon(uint16_t port, uint8_t wert) {
  std::array<int, 17> p;
  p.fill(-1);
  auto bit = [wert](int b) { return (wert >> b) & 1; };
  switch (port - kBasis) {
    case 0:
      for (int i = 0; i < 8; ++i) p[static_cast<size_t>(i)] = bit(i);
      break;
    case 1:
      p[8] = bit(6), p[9] = !bit(7), p[10] = bit(5), p[11] = bit(4), p[12] = bit(3);
      break;
    default:
      p[13] = !bit(0), p[14] = !bit(1), p[15] = bit(2), p[16] = !bit(3);
      break;
  }
  return p;
}

class Spur : public ::testing::Test {
 protected:
  static constexpr int64_t kFrequenz = 100'000;
  static constexpr int64_t kNsProTick = 1'000'000'000 / kFrequenz;

  // halten: the writer takes nothing from the ring until released.
  void starten(const sim::TSimEinstellungen& e = {}, size_t ring = TSpurTreiber::kRingKapazitaet,
               bool halten = false) {
    pfad = ::testing::TempDir() + "spur_" + ::testing::UnitTest::GetInstance()->current_test_info()->name() +
           ".vcd";
    karte = std::make_shared<sim::TSimKarte>(e);
    std::string fehler;
    auto t = TSpurTreiber::oeffnen(std::make_unique<TSimTreiber>(karte), pfad, "sim (test)", fehler, ring);
    ASSERT_TRUE(t) << fehler;
    spur = t.get();
    spur->schreiberHalten(halten);
    WinIoSetTreiber(std::move(t));
    lptSetZaehler(&zaehler);
    lptSetMeldungsZiel([this](std::string_view text, std::string_view) { meldungen.emplace_back(text); });
    lptFlags = {};
    ursprung = zaehler.stand();
    ASSERT_TRUE(lptInit());
    ASSERT_TRUE(lptTimerInit());
    // Every access takes a tick of its own, so that no two share a time
    // stamp and their order shows in time, as it does on real hardware.
    karte->setUhr([this] {
      zaehler.vorstellen(1);
      return zaehler.stand();
    });
    karte->protokollieren(true);
    lptSetAdresse("0xdf88");
  }

  TVcd beenden() {
    lptExit();
    TVcd v = vcdDateiLesen(pfad);
    EXPECT_EQ(v.fehler, "");
    return v;
  }

  void TearDown() override {
    lptExit();
    WinIoSetTreiber(nullptr);
    lptSetZaehler(nullptr);
    lptSetMeldungsZiel(nullptr);
    lptSetSuchweg(kLptSuchweg);
    std::remove(pfad.c_str());
  }

  // The changes the dump must show for the card's record of accesses up to
  // (not including) time bis: each successful access sets the pins of its
  // register, and every pin that differs from before is a change.
  std::vector<TVcd::Aenderung> erwartet(int64_t bis = INT64_MAX) const {
    std::array<int, 17> stand;
    stand.fill(-1);
    std::vector<TVcd::Aenderung> a;
    for (const TZugriff& z : karte->protokoll()) {
      const int64_t ns = (z.zeit - ursprung) * kNsProTick;
      if (!z.ok || ns >= bis) continue;
      const auto p = pinsVon(z.port, z.wert);
      for (size_t i = 0; i < p.size(); ++i) {
        if (p[i] < 0 || p[i] == stand[i]) continue;
        stand[i] = p[i];
        a.push_back({ns, static_cast<int>(i), p[i] ? '1' : '0'});
      }
    }
    return a;
  }

  std::string pfad;
  TSkriptZaehler zaehler{kFrequenz};
  int64_t ursprung = 0;
  std::shared_ptr<sim::TSimKarte> karte;
  TSpurTreiber* spur = nullptr;
  std::vector<std::string> meldungen;
};

// Rising edges of one wire.
size_t steigend(const TVcd& v, int draht) {
  size_t n = 0;
  char alt = v.anfang[static_cast<size_t>(draht)];
  for (const TVcd::Aenderung& a : v.aenderungen) {
    if (a.draht != draht) continue;
    n += alt != '1' && a.wert == '1';
    alt = a.wert;
  }
  return n;
}

// What an outside tool reads from the step lines: at every rising clock edge
// the direction line has its level from an earlier time, and in each cycle
// (from one leading-axis edge to the next) the clock lines fall in X, Y, Z
// order. Returns the direction seen at each axis's edges (+1, -1, or 0 when
// it changed).
std::array<int, 3> flankenPruefen(const TVcd& v, int leitTakt) {
  std::array<char, 17> w{};
  std::array<int64_t, 17> seit{};
  for (size_t i = 0; i < 17; ++i) w[i] = v.anfang[i];
  std::array<int, 3> richtung{};
  std::string faellt;  // clock lines fallen in the current cycle
  for (const TVcd::Aenderung& a : v.aenderungen) {
    const size_t d = static_cast<size_t>(a.draht);
    const bool takt = a.draht == kXStep || a.draht == kYStep || a.draht == kZStep;
    if (takt && a.wert == '1') {
      const size_t achse = d / 2;
      EXPECT_LT(seit[d - 1], a.zeit) << "direction before clock, axis " << achse << " at " << a.zeit;
      const int r = w[d - 1] == '1' ? 1 : w[d - 1] == '0' ? -1 : 9;
      richtung[achse] = richtung[achse] == 0 || richtung[achse] == r ? r : 9;
      if (a.draht == leitTakt) faellt.clear();
    }
    if (takt && a.wert == '0' && w[d] == '1') {
      faellt += static_cast<char>('X' + d / 2);
      EXPECT_TRUE(faellt == "X" || faellt == "XY" || faellt == "XZ" || faellt == "XYZ" || faellt == "Y" ||
                  faellt == "YZ" || faellt == "Z")
          << "clears in X, Y, Z order: " << faellt << " at " << a.zeit;
    }
    w[d] = a.wert;
    seit[d] = a.zeit;
  }
  return richtung;
}

}  // namespace

TEST_F(Spur, DieSpurIstWasDieKarteSahUndWasDieMaschineZaehlt) {
  struct Fall {
    const char* was;
    sim::TSimEinstellungen e;
    std::function<void()> lauf;
    int leit;                     // clock line of the leading axis
    std::array<int, 3> richtung;  // at the clock edges of X, Y, Z
    std::vector<char> pin10;      // the levels PIN10 takes
  };
  sim::TSimEinstellungen nah;
  nah.start[0] = 6;  // X six steps above its switch
  const Fall faelle[] = {
      {"move", {}, [] { lptFahrt(37, -12, 5, 1000, 1000, 0); }, kXStep, {1, -1, 1}, {'1'}},
      {"two moves, outputs between", {},
       [] {
         lptFahrt(4, 9, 0, 2000, 2000, 0);
         lptSetAusgang(1, 0);
         lptSetAusgang(16, 0);
         lptSetAusgang(14, 1);
         lptFahrt(-4, -9, 0, 2000, 2000, 0);
       },
       kYStep, {9, 9, 0}, {'1'}},
      {"reference run of X", nah,
       [] {
         lptSetSuchweg(100);
         lptReferenzfahrt('X', 3, 2000, 2000, 0);
       },
       kXStep, {9, 0, 0}, {'1', '0', '1'}},
  };
  for (const Fall& f : faelle) {
    SCOPED_TRACE(f.was);
    starten(f.e);
    f.lauf();
    const TVcd v = beenden();

    EXPECT_EQ(v.kopf.at("timescale"), "1 ns");
    EXPECT_EQ(v.aenderungen, erwartet()) << "every change the card saw, at its time, and nothing else";
    const sim::TSimMaschine& m = karte->maschine();
    EXPECT_EQ(steigend(v, kXStep), m.schritte(TAchse::X));
    EXPECT_EQ(steigend(v, kYStep), m.schritte(TAchse::Y));
    EXPECT_EQ(steigend(v, kZStep), m.schritte(TAchse::Z));
    EXPECT_EQ(flankenPruefen(v, f.leit), f.richtung);

    std::vector<char> pin10;
    for (const TVcd::Aenderung& a : v.aenderungen)
      if (a.draht == kDrahtPin10) pin10.push_back(a.wert);
    EXPECT_EQ(pin10, f.pin10);
    EXPECT_GE(v.ende, v.aenderungen.back().zeit);
    EXPECT_EQ(v.ende, (zaehler.stand() - ursprung) * kNsProTick) << "the end is the driver stop";
    EXPECT_EQ(v.schluss, "port 0xDF88 from 0 ns; trace complete");
    EXPECT_TRUE(meldungen.empty());
  }
}

TEST_F(Spur, EinVollerRingVerliertSichtbarUndHoltDannAuf) {
  starten({}, 16, true);
  ASSERT_EQ(spur->ringKapazitaet(), 16u);
  lptFahrt(10, 0, 0, 1000, 1000, 0);
  spur->schreiberHalten(false);
  for (int i = 0; i < 10000 && !spur->ringLeer(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(spur->ringLeer());
  lptFahrt(-3, 0, 2, 1000, 1000, 0);
  const TVcd v = beenden();

  EXPECT_EQ(karte->maschine().position(TAchse::X), 3007) << "the move did not wait for the trace";

  // The gap: every wire x at once, from the first change that did not fit.
  size_t luecke = 0;
  while (luecke < v.aenderungen.size() && v.aenderungen[luecke].wert != 'x') ++luecke;
  ASSERT_LT(luecke, v.aenderungen.size());
  const int64_t ab = v.aenderungen[luecke].zeit;
  const std::vector<TVcd::Aenderung> vorher(v.aenderungen.begin(), v.aenderungen.begin() + static_cast<long>(luecke));
  EXPECT_EQ(vorher, erwartet(ab)) << "up to the gap the trace is exact";
  size_t x = 0;
  while (luecke + x < v.aenderungen.size() && v.aenderungen[luecke + x].zeit == ab) ++x;
  EXPECT_EQ(x, 13u) << "the data and status wires go x; the control wires never left it";

  // Afterwards the wires come back as their registers are seen: at the end
  // the data and status pins are the card's again.
  std::string stand(v.anfang.begin(), v.anfang.end());
  for (const TVcd::Aenderung& a : v.aenderungen) stand[static_cast<size_t>(a.draht)] = a.wert;
  std::string karteStand;
  const auto daten = pinsVon(kBasis, karte->daten());
  for (size_t i = 0; i < 8; ++i) karteStand += static_cast<char>('0' + daten[i]);
  uint8_t s = 0;
  karte->lesen(kBasis + 1, s);
  const auto status = pinsVon(kBasis + 1, s);
  for (size_t i = 8; i < 13; ++i) karteStand += static_cast<char>('0' + status[i]);
  EXPECT_EQ(stand, karteStand + "xxxx");

  ASSERT_EQ(meldungen.size(), 1u);
  const std::string& m = meldungen[0];
  EXPECT_NE(m.find("ist unvollständig"), std::string::npos) << m;
  const size_t zahl = m.find(": ") + 2;
  const std::string verloren = m.substr(zahl, m.find(' ', zahl) - zahl);
  EXPECT_GT(std::stoul(verloren), 0u);
  EXPECT_EQ(v.schluss, "port 0xDF88 from 0 ns; TRACE INCOMPLETE: " + verloren +
                           " register accesses were not recorded in 1 gaps (the wires read x there)");
}

TEST_F(Spur, OhneTreiberstoppSchliesstDasEndeDesProzessesDieSpur) {
  starten();
  lptFahrt(3, 0, 0, 1000, 1000, 0);
  // What the end of the process does to the installed back end.
  auto innen = std::make_unique<TSimTreiber>(karte);
  std::string fehler;
  auto eigene = TSpurTreiber::oeffnen(std::move(innen), pfad + ".2", "", fehler);
  ASSERT_TRUE(eigene) << fehler;
  std::string grund;
  ASSERT_TRUE(eigene->starten(grund));
  ASSERT_TRUE(eigene->waehleBasis(kBasis, grund));
  ASSERT_TRUE(eigene->schreiben(kBasis, 0x02));
  eigene.reset();
  const TVcd v = vcdDateiLesen(pfad + ".2");
  std::remove((pfad + ".2").c_str());
  EXPECT_EQ(v.fehler, "");
  ASSERT_EQ(v.aenderungen.size(), 8u);
  EXPECT_EQ(v.schluss, "port 0xDF88 from 0 ns; trace complete");
}

TEST(SpurDatei, DieNichtGeschriebenWerdenKannWirdGesagt) {
  std::string fehler;
  auto t = TSpurTreiber::oeffnen(std::make_unique<TSimTreiber>(std::make_shared<sim::TSimKarte>()),
                                 "/nonexistent/dir/t.vcd", "", fehler);
  EXPECT_EQ(t, nullptr);
  EXPECT_EQ(fehler, "cannot write the trace to '/nonexistent/dir/t.vcd': No such file or directory");
}
