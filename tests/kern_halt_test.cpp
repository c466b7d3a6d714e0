// The job's control block on the simulated machine: a hold decelerates on
// the path and rests there with the exact position in the store (not
// "moving"), a resume goes on with the same steps as an uninterrupted run,
// and a stop decelerates and ends the job with the axes still homed.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>

#include "kern_lauf.h"
#include "kern_plan.h"
#include "kern_zeilen.h"
#include "lpt_abbruch.h"
#include "maschine.h"
#include "profil.h"
#include "sim_port.h"

using sim::TAchse;

namespace {

constexpr const char* kProgramm[] = {"G21 G90 G64", "G1 X40 Y10 F3000", "G1 X80 Y20", "G1 X20 Y30", "M2"};

// At each wait of the run: once the motion rests in a hold, the store and
// the machine's position are read, then the job is let go on. With
// haltenBeimStart, the job is held as it starts (at rest before its first move).
class THaltBeobachter : public TKernBeobachter {
 public:
  THaltBeobachter(TKernSteuerung& s, std::string lager, std::function<std::array<int64_t, 3>()> wo)
      : s_(s), lager_(std::move(lager)), wo_(std::move(wo)) {}
  void zustand(TKernZustand z, long) override {
    if (z == TKernZustand::Laeuft && haltenBeimStart && !gestartet_) s_.halten();
    gestartet_ = true;
  }
  void warten() override {
    if (s_.schnappschuss().halt != TKernHalt::Gehalten || !s_.haltGewuenscht()) return;
    std::ifstream ein(lager_);
    gelesen.push_back(nlohmann::json::parse(ein, nullptr, false));
    beimHalt.push_back(wo_());
    s_.fortsetzen();
  }
  bool haltenBeimStart = false;
  std::vector<nlohmann::json> gelesen;
  std::vector<std::array<int64_t, 3>> beimHalt;

 private:
  TKernSteuerung& s_;
  std::string lager_;
  std::function<std::array<int64_t, 3>()> wo_;
  bool gestartet_ = false;
};

class KernHalt : public SimPort {
 protected:
  void SetUp() override {
    SimPort::SetUp();
    ordner = ::testing::TempDir() + "ostrel_kern_halt_" + std::to_string(getpid());
    std::filesystem::remove_all(ordner);
    std::filesystem::create_directories(ordner);
    setenv("XDG_STATE_HOME", ordner.c_str(), 1);
    std::string fehler;
    profil = profilLaden(OSTREL_SOURCE_DIR "/profiles/sim.toml", fehler);
    ASSERT_TRUE(profil) << fehler;
  }
  void TearDown() override {
    zaehler.beiLesen = nullptr;
    lptAbbruchZuruecksetzen();
    unsetenv("XDG_STATE_HOME");
    std::filesystem::remove_all(ordner);
    SimPort::TearDown();
  }

  // Runs the program from the machine's zero; steps made per axis.
  std::array<int64_t, 3> laufen(TKernSteuerung* s, TKernBeobachter& b, TAuftragErgebnis& e, TMaschine& m) {
    const std::array<int64_t, 3> start{position(TAchse::X), position(TAchse::Y), position(TAchse::Z)};
    TZeilenStrom strom;
    for (const char* z : kProgramm) strom.geben(z);
    strom.schliessen();
    TAuftrag a;
    a.zeilen = &strom;
    a.optionen = gcodeOptionen(m.profil, m.stand.schritte, 0);
    a.steuerung = s;
    e = auftragLaufen(m, a, "job", b);
    return {position(TAchse::X) - start[0], position(TAchse::Y) - start[1], position(TAchse::Z) - start[2]};
  }
  std::unique_ptr<TMaschine> maschine() {
    auto m = std::make_unique<TMaschine>(maschineOeffnen(*profil, "sim"));
    m->stand.referenziert = {true, true, true};
    m->stand.schritte = {0, 0, 0};
    return m;
  }

  std::string ordner;
  std::optional<TProfil> profil;
};

}  // namespace

TEST_F(KernHalt, HaltRuhtMitGenauerPositionImLagerUndFortsetzenFaehrtDieGleichenSchritte) {
  TKernSteuerung keine;
  THaltBeobachter still(keine, "", [] { return std::array<int64_t, 3>{}; });
  TAuftragErgebnis glatt;
  const auto m0 = maschine();
  const auto ganz = laufen(nullptr, still, glatt, *m0);
  ASSERT_EQ(glatt.ende, TKernZustand::Fertig) << glatt.fehler;
  ASSERT_EQ(ganz, (std::array<int64_t, 3>{2000, 3000, 0}));

  // Held before the first move (asked at rest), and twice on the way: at
  // full feed in the first line and in the blend after it.
  starten({});
  TKernSteuerung s;
  const auto m = maschine();
  const std::array<int64_t, 3> start{position(TAchse::X), position(TAchse::Y), position(TAchse::Z)};
  THaltBeobachter b(s, m->lagerDatei, [&] {
    return std::array<int64_t, 3>{position(TAchse::X) - start[0], position(TAchse::Y) - start[1],
                                  position(TAchse::Z) - start[2]};
  });
  b.haltenBeimStart = true;
  zaehler.beiLesen = [&](TSkriptZaehler& z) {
    if (z.stand() == kFrequenz / 2 || z.stand() == kFrequenz * 3 / 2) s.halten();
  };
  TAuftragErgebnis e;
  const auto gemacht = laufen(&s, b, e, *m);
  zaehler.beiLesen = nullptr;
  EXPECT_EQ(e.ende, TKernZustand::Fertig) << e.fehler;
  EXPECT_EQ(e.leerInFahrt, 0u);
  EXPECT_EQ(gemacht, ganz) << "the steps of the uninterrupted run";
  EXPECT_EQ(m->stand.schritte, (TAchsWerte{2000, 3000, 0}));
  ASSERT_EQ(b.gelesen.size(), 3u) << "rested three times";
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(b.gelesen[i]["state"], "idle") << i << ": at rest in the store while held";
    EXPECT_EQ(b.gelesen[i]["position_steps"],
              nlohmann::json(b.beimHalt[i]))
        << i << ": the store's position is the machine's";
  }
  EXPECT_EQ(b.beimHalt[0], (std::array<int64_t, 3>{0, 0, 0})) << "held before the first move";
  EXPECT_GT(b.beimHalt[1][0], 0);
  EXPECT_GT(b.beimHalt[2][0], b.beimHalt[1][0]);
  EXPECT_EQ(s.schnappschuss().halt, TKernHalt::Keiner);
}

TEST_F(KernHalt, StoppBremstUndEndetMitReferenziertenAchsen) {
  TKernSteuerung s;
  THaltBeobachter b(s, "", [] { return std::array<int64_t, 3>{}; });
  const auto m = maschine();
  zaehler.beiLesen = [&](TSkriptZaehler& z) {
    if (z.stand() == kFrequenz / 2) s.stoppen();
  };
  TAuftragErgebnis e;
  const auto gemacht = laufen(&s, b, e, *m);
  EXPECT_EQ(e.ende, TKernZustand::Abgebrochen) << e.fehler;
  EXPECT_FALSE(lptAbbruchAngefordert()) << "the control block's stop is the job's own";
  // At 0.5 s in the first line (X 40 mm at 50 mm/s); 2.5 mm to rest.
  EXPECT_GT(gemacht[0], 2000);
  EXPECT_LT(gemacht[0], 4000) << "ended in the first line";
  EXPECT_EQ(m->stand.schritte, (TAchsWerte{gemacht[0], gemacht[1], gemacht[2]})) << "the exact position";
  EXPECT_EQ(m->stand.referenziert, (std::array<bool, 3>{true, true, true})) << "decelerated: still homed";
  EXPECT_FALSE(m->stand.bewegt);
}

// A hold asked while the job rests in a pause: it reports held there, and
// when the pause is continued it still holds before the next move, with
// the store at rest, until resume; the steps are the program's.
TEST_F(KernHalt, HaltInDerPauseHaeltVorDerNaechstenFahrt) {
  class TPausenHalt : public TKernBeobachter {
   public:
    TPausenHalt(TKernSteuerung& s, std::function<int64_t()> x) : s_(s), x_(std::move(x)) {}
    void pause(long, std::string_view) override {
      s_.halten();
      inPause_ = true;
    }
    bool weiter() override {
      if (!inPause_ || s_.schnappschuss().halt != TKernHalt::Gehalten) return false;
      inPause_ = false;
      xBeiWeiter = x_();
      return true;
    }
    void warten() override {
      if (inPause_ || xBeiWeiter < 0 || !s_.haltGewuenscht()) return;
      if (s_.schnappschuss().halt == TKernHalt::Gehalten && ++gehalten == 5) {
        xBeimFortsetzen = x_();
        s_.fortsetzen();
      }
    }
    int64_t xBeiWeiter = -1, xBeimFortsetzen = -1;
    int gehalten = 0;

   private:
    TKernSteuerung& s_;
    std::function<int64_t()> x_;
    bool inPause_ = false;
  };
  TKernSteuerung s;
  const auto m = maschine();
  const int64_t x0 = position(TAchse::X);
  TPausenHalt b(s, [&] { return position(TAchse::X) - x0; });
  TZeilenStrom strom;
  for (const char* z : {"G21 G90", "G1 X10 F3000", "M0", "G1 X20", "M2"}) strom.geben(z);
  strom.schliessen();
  TAuftrag a;
  a.zeilen = &strom;
  a.optionen = gcodeOptionen(m->profil, m->stand.schritte, 0);
  a.steuerung = &s;
  const TAuftragErgebnis e = auftragLaufen(*m, a, "job", b);
  EXPECT_EQ(e.ende, TKernZustand::Fertig) << e.fehler;
  EXPECT_EQ(b.xBeiWeiter, 1000) << "held in the pause";
  EXPECT_EQ(b.gehalten, 5) << "held after the pause went on";
  EXPECT_EQ(b.xBeimFortsetzen, 1000) << "no step before resume";
  EXPECT_EQ(position(TAchse::X) - x0, 2000);
  EXPECT_EQ(m->stand.schritte, (TAchsWerte{2000, 0, 0}));
}
