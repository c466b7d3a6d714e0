// ostrelctl gcode on the simulated machine, run in this process on a
// scripted counter: a program runs to its end and the store knows where,
// refusals move nothing, an abort keeps the exact position, the outputs land
// on their pins, and blended runs stop only where they must.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "ctl_im_prozess.h"
#include "laufende_karte.h"
#include "lpt_abbruch.h"
#include "lpt_fortschritt.h"
#include "lpt_zaehler.h"
#include "vcd_lesen.h"
#include "skript_zaehler.h"

namespace {

nlohmann::json achsen(nlohmann::json x, nlohmann::json y, nlohmann::json z) { return {{"x", x}, {"y", y}, {"z", z}}; }

// A part as CAM tools write it: spindle and coolant on, rapids above the
// work, a rectangle with rounded corners and a circle cut at a feed, back.
constexpr const char* kTeil =
    "%\n(rounded rectangle and a hole)\nG21 G90 G17 G94 G54\nM3 S10000\nM8\nG0 Z20\nG0 X20 Y20\n"
    "G1 Z10 F300\nG1 X60 F1200\nG3 X70 Y30 I0 J10\nG1 Y50\nG3 X60 Y60 I-10 J0\nG1 X20\nG3 X10 Y50 I0 J-10\n"
    "G1 Y30\nG3 X20 Y20 I10 J0\nG0 Z20\nG0 X40 Y40\nG1 Z10 F300\nG2 X40 Y40 I5 J0 F900\nG0 Z20\nM9\nM5\n"
    "G0 X5 Y7\nM30\n%\n";

class GcodeMaschinenLauf : public ::testing::Test {
 protected:
  void SetUp() override {
    ordner = ::testing::TempDir() + "ostrel_gcode_lauf_" + std::to_string(getpid());
    std::filesystem::remove_all(ordner);
    std::filesystem::create_directories(ordner);
    setenv("XDG_STATE_HOME", ordner.c_str(), 1);
    setenv("XDG_CONFIG_HOME", ordner.c_str(), 1);
    lptSetZaehler(&zaehler);
    profil("exact");
  }
  void TearDown() override {
    lptSetZaehler(nullptr);
    unsetenv("XDG_STATE_HOME");
    unsetenv("XDG_CONFIG_HOME");
    std::filesystem::remove_all(ordner);
  }

  void profil(const std::string& bahnModus) {
    std::ifstream ein(OSTREL_SOURCE_DIR "/profiles/sim.toml");
    std::ostringstream s;
    s << ein.rdbuf();
    std::string text = s.str();
    const std::string alt = "path_mode = \"exact\"";
    text.replace(text.find(alt), alt.size(), "path_mode = \"" + bahnModus + "\"");
    std::ofstream(ordner + "/sim.toml") << text;
    profilOption = "--profile=" + ordner + "/sim.toml";
  }
  std::string programm(const std::string& name, const std::string& text) {
    const std::string pfad = ordner + "/" + name;
    std::ofstream(pfad) << text;
    return pfad;
  }
  Lauf lauf(std::vector<std::string_view> args) {
    args.insert(args.begin(), profilOption);
    args.insert(args.begin(), "--driver=sim");
    return ctl(args);
  }
  nlohmann::json json(std::vector<std::string_view> args, int status = 0) {
    args.insert(args.begin(), "--json");
    const Lauf l = lauf(args);
    EXPECT_EQ(l.status, status) << l.err;
    return nlohmann::json::parse(l.aus, nullptr, false);
  }
  void homen() { ASSERT_EQ(lauf({"home", "all"}).status, 0); }

  TSkriptZaehler zaehler{1'000'000'000, 0, 100};
  std::string ordner, profilOption;
};

// Rising step edges of one axis on a trace, with their times.
std::vector<int64_t> schrittZeiten(const TVcd& v, const std::string& name) {
  std::vector<int64_t> t;
  const int d = v.draht(name);
  char alt = v.anfang[static_cast<size_t>(d)];
  for (const TVcd::Aenderung& a : v.aenderungen)
    if (a.draht == d) {
      if (alt == '0' && a.wert == '1') t.push_back(a.zeit);
      alt = a.wert;
    }
  return t;
}

// Stops on a trace: runs of step intervals longer than `langsam` ns (a stop
// and the start after it make one run), the first start and the last stop
// included.
int halte(const std::vector<int64_t>& t, int64_t langsam) {
  int n = 0;
  bool inHalt = false;
  for (size_t i = 1; i < t.size(); ++i) {
    const bool l = t[i] - t[i - 1] > langsam;
    if (l && !inHalt) ++n;
    inHalt = l;
  }
  return n + (inHalt ? 0 : 1);  // the stop at the end of the last step
}

}  // namespace

TEST_F(GcodeMaschinenLauf, ACamProgramRunsToItsEndAndTheStoreKnowsItsLastPoint) {
  for (const char* modus : {"exact", "blend"}) {
    SCOPED_TRACE(modus);
    profil(modus);
    ASSERT_EQ(lauf({"sim-reset"}).status, 0);
    homen();
    const std::string p = programm("teil.ngc", kTeil);
    const auto j = json({"gcode", p});
    EXPECT_EQ(j["gcode"]["finished"], true);
    EXPECT_EQ(j["gcode"]["line"], 25);  // M30
    EXPECT_EQ(j["gcode"]["position_mm"], achsen(5, 7, 20));
    const auto w = json({"where"});
    EXPECT_EQ(w["position_steps"], achsen(500, 700, 2000));
    // Homing left the simulated machine 101 steps past its switches.
    EXPECT_EQ(w["positions"], achsen(601, 801, 2101)) << "belief and simulated machine agree";
  }
}

TEST_F(GcodeMaschinenLauf, ResumeAndDryRunStartWhereTheMachineStands) {
  homen();
  ASSERT_EQ(lauf({"goto", "X=10", "Y=5"}).status, 0);
  // The dry run plans from the stored position: an incremental move ends
  // 5 mm past it. It needs no port and moves nothing.
  const std::string rel = programm("rel.ngc", "G91 G0 X5\nM2\n");
  Lauf l = lauf({"--json", "gcode", rel, "--dry-run"});
  ASSERT_EQ(l.status, 0) << l.err;
  EXPECT_EQ(nlohmann::json::parse(l.aus.substr(0, l.aus.find('\n')))["to_steps"], achsen(1500, 500, 0));

  // Resume at the hole (line 18): spindle and coolant set again, up to the
  // safe Z (70 mm), across, down, and on to the end.
  const std::string p = programm("teil.ngc", kTeil);
  l = lauf({"gcode", p, "--from-line=18"});
  ASSERT_EQ(l.status, 0) << l.err;
  EXPECT_NE(l.aus.find("18: output pin 1 on\n18: output pin 14 on\n"), std::string::npos) << l.aus;
  EXPECT_NE(l.aus.find("ran to its end (line 25)"), std::string::npos) << l.aus;
  // Z: 0 up to 70, down to 20 (where line 18 starts), 10, 20: 7000 + 5000
  // + 1000 + 1000 steps.
  EXPECT_NE(l.aus.find(" Z=14000\n"), std::string::npos) << l.aus;
  EXPECT_EQ(json({"where"})["position_steps"], achsen(500, 700, 2000));
}

TEST_F(GcodeMaschinenLauf, RefusedProgramsMoveNothing) {
  const std::string gut = programm("gut.ngc", "G0 X10\nM2\n");
  // Unhomed: the first line that moves an axis that is not homed.
  Lauf l = lauf({"--json", "gcode", gut});
  EXPECT_EQ(l.status, 2);
  EXPECT_NE(l.err.find(gut + ":1:1: not homed: home first\n"), std::string::npos) << l.err;
  EXPECT_EQ(nlohmann::json::parse(l.aus)["steps"], achsen(0, 0, 0));

  homen();
  const struct {
    const char* text;
    std::string fehler;
  } faelle[] = {
      {"G0 X10\nG1 X20\n", ":2:1: "},                                // feed before any F
      {"G0 X10\nG0 Y20\nG1 X300 F100\n", ":3:4: X 300.0000 mm"},  // past the travel
      {"G0 X10\nG2 X20 Y0 I0 J7 F100\n", ":2:1: end of the arc is not on its circle"},
      // refused at its third line, after the first is held back
      {"G0 X10\nG41.1 D4\nG1 X20 F100\nG3 X20 Y2 I0 J1\n", ":4:1: the tool radius"},
  };
  for (const auto& f : faelle) {
    const std::string p = programm("falsch.ngc", f.text);
    l = lauf({"--json", "gcode", p});
    EXPECT_EQ(l.status, 2) << f.text;
    EXPECT_EQ(l.err.find(p + f.fehler), l.err.find(p)) << l.err;
    EXPECT_NE(l.err.find(p + f.fehler), std::string::npos) << l.err;
    EXPECT_EQ(nlohmann::json::parse(l.aus)["steps"], achsen(0, 0, 0)) << "nothing moved: " << f.text;
  }
  EXPECT_EQ(json({"where"})["position_steps"], achsen(0, 0, 0));
}

// Ctrl-C (a stop) decelerates along the path and keeps the axes homed; an
// abort at once from speed leaves the axis that was moving unsure.
TEST_F(GcodeMaschinenLauf, AStopMidProgramDeceleratesAnAbortLosesTheMovingAxis) {
  const struct {
    const char* was;
    void (*anfordern)();
    bool xSicher;
  } arten[] = {{"stop", lptStoppen, true}, {"abort", lptAbbrechen, false}};
  for (const auto& art : arten)
    for (const char* modus : {"exact", "blend"}) {
      SCOPED_TRACE(std::string(art.was) + " " + modus);
      profil(modus);
      ASSERT_EQ(lauf({"sim-reset"}).status, 0);
      homen();
      const std::string p = programm("teil.ngc", kTeil);
      const uint64_t vorher = lptZyklen.load();
      bool einmal = false;  // a second stop would stop at once
      zaehler.beiLesen = [vorher, &art, &einmal](TSkriptZaehler&) {
        // Z up 2000 steps, across 2000, down 1000: then 1000 into line 9
        // (X at 20 mm/s).
        if (!einmal && lptZyklen.load(std::memory_order_relaxed) == vorher + 6000) {
          einmal = true;
          art.anfordern();
        }
      };
      const Lauf l = lauf({"--json", "gcode", p});
      zaehler.beiLesen = nullptr;
      lptAbbruchZuruecksetzen();
      const auto j = nlohmann::json::parse(l.aus);
      EXPECT_EQ(j["gcode"]["aborted"], true);
      EXPECT_EQ(j["gcode"]["finished"], false);
      EXPECT_EQ(j["gcode"]["line"], 9);
      const auto w = json({"where"});
      EXPECT_EQ(w["homed"], achsen(art.xSicher, true, true));
      const nlohmann::json s = w["position_steps"], sim = w["positions"];
      EXPECT_EQ(sim, achsen(s["x"].get<int>() + 101, s["y"].get<int>() + 101, s["z"].get<int>() + 101))
          << "the store's steps are the machine's";
      if (art.xSicher) {
        // At 20 mm/s and 500 mm/s^2: 0.4 mm to rest, after at most 20 ms
        // of steps worked out ahead (another 0.4 mm).
        EXPECT_GT(s["x"].get<int>(), 3000) << "decelerated";
        EXPECT_LE(s["x"].get<int>(), 3000 + 85);
        EXPECT_EQ(s["y"], 2000);
        EXPECT_NE(l.aus.find(w["position_mm"].dump()), std::string::npos) << "the run reported where it stopped";
      } else {
        EXPECT_EQ(s, achsen(3000, 2000, 1000)) << "stopped 1000 steps into line 9, at once";
        EXPECT_NE((l.aus + l.err).find("the position of X is unsure, home first"), std::string::npos) << l.aus;
      }
    }
}

// The CAM way: a program in work coordinates, the work zero touched off at
// the stock's corner, Ctrl-C mid-cut, and a resume: the resumed moves are
// the uninterrupted run's, in machine steps.
TEST_F(GcodeMaschinenLauf, TouchOffAbortAndResumeStayOnThePath) {
  homen();
  ASSERT_EQ(lauf({"goto", "X=50", "Y=30", "Z=40"}).status, 0);
  auto z = json({"zero", "X=0", "Y=0", "Z=0"});
  EXPECT_EQ(z["zero"]["origin_mm"], achsen(50, 30, 40));
  EXPECT_EQ(json({"where"})["work_mm"], achsen(0, 0, 0));
  auto o = json({"offsets"});
  EXPECT_EQ(o["offsets"]["active"], "G54");
  EXPECT_EQ(o["offsets"]["systems_mm"]["G54"], achsen(50, 30, 40));
  EXPECT_EQ(o["offsets"]["systems_mm"]["G55"], achsen(0, 0, 0));
  // A tool's length from the command line, into the table.
  std::filesystem::create_directories(ordner + "/ostrel");
  std::ofstream(ordner + "/ostrel/tools.tbl") << "; my tools\nT3 P3 Z0 D6 ;end mill\n";
  ASSERT_EQ(lauf({"goto", "Z=45"}).status, 0);
  EXPECT_EQ(json({"tool", "3", "--touch-off", "Z=0"})["tool"]["set"]["length_mm"], 5);
  EXPECT_EQ(json({"tool"})["tool"]["tools"][0]["length_mm"], 5);
  std::ifstream tabelle(ordner + "/ostrel/tools.tbl");
  std::ostringstream t;
  t << tabelle.rdbuf();
  EXPECT_EQ(t.str(), "; my tools\nT3 P3 Z5 D6 ;end mill\n");
  // Touching off needs a sure position.
  ASSERT_EQ(lauf({"sim-reset"}).status, 0);
  EXPECT_EQ(lauf({"zero", "X=0"}).status, 2);
  homen();
  ASSERT_EQ(lauf({"goto", "X=50", "Y=30", "Z=40"}).status, 0);

  const std::string p = programm("nut.ngc",
                                 "G21 G90 G54\nG0 Z5\nG0 X10 Y10\nG1 Z-2 F150\nG1 X30 F400\nG1 Y20\nG1 X10\n"
                                 "G0 Z5\nM2\n");
  auto schritte = [&](const std::string& aus, long abZeile) {
    std::vector<std::string> v;
    std::istringstream s(aus);
    for (std::string zeile; std::getline(s, zeile);) {
      const auto j = nlohmann::json::parse(zeile, nullptr, false);
      if (j.contains("to_steps") && j["line"].get<long>() >= abZeile) v.push_back(j["to_steps"].dump());
    }
    return v;
  };
  Lauf l = lauf({"--json", "gcode", p, "--dry-run"});
  ASSERT_EQ(l.status, 0) << l.err;
  const auto ganz = schritte(l.aus, 5);
  ASSERT_EQ(ganz.size(), 4u);
  EXPECT_EQ(ganz.front(), achsen(8000, 4000, 3800).dump());

  // Z 500 steps up, 1000 across, 700 down, then 1000 into line 5.
  const uint64_t vorher = lptZyklen.load();
  bool einmal = false;
  zaehler.beiLesen = [vorher, &einmal](TSkriptZaehler&) {
    if (!einmal && lptZyklen.load(std::memory_order_relaxed) == vorher + 3200) {
      einmal = true;
      lptStoppen();
    }
  };
  l = lauf({"--json", "gcode", p});
  zaehler.beiLesen = nullptr;
  lptAbbruchZuruecksetzen();
  ASSERT_EQ(nlohmann::json::parse(l.aus)["gcode"]["line"], 5) << l.aus;
  ASSERT_EQ(json({"goto", "X=120", "Y=100", "Z=70"})["goto"]["ended"], "done");

  // The resume's own dry run: across at the safe Z (where the machine
  // stands now), down to where line 5 starts, then line 5 on exactly as
  // before.
  l = lauf({"--json", "gcode", p, "--dry-run", "--from-line=5"});
  ASSERT_EQ(l.status, 0) << l.err;
  auto fort = schritte(l.aus, 5);
  ASSERT_EQ(fort.size(), 6u);
  EXPECT_EQ(fort[0], achsen(6000, 4000, 7000).dump()) << "across at the safe Z";
  EXPECT_EQ(fort[1], achsen(6000, 4000, 3800).dump()) << "down to where line 5 starts";
  EXPECT_EQ(std::vector<std::string>(fort.begin() + 2, fort.end()), ganz);
  l = lauf({"--json", "gcode", p, "--from-line=5"});
  ASSERT_EQ(l.status, 0) << l.err;
  EXPECT_EQ(json({"where"})["position_steps"], achsen(6000, 5000, 4500));
  EXPECT_EQ(json({"where"})["work_mm"], achsen(10, 20, 5));
}

TEST_F(GcodeMaschinenLauf, TheReferenceInputMidBlendKeepsTheExactPosition) {
  // X may go 5 mm below its home; the simulated switch sits 1.01 mm below.
  profil("blend");
  {
    std::ifstream ein(ordner + "/sim.toml");
    std::ostringstream t;
    t << ein.rdbuf();
    std::string text = t.str();
    text.replace(text.find("travel_min_mm = 0.0"), 19, "travel_min_mm = -5.0");
    std::ofstream(ordner + "/sim.toml") << text;
  }
  homen();
  const std::string p = programm("schalter.ngc", "G1 X-0.5 F600\nG1 X-3\nM2\n");
  const Lauf l = lauf({"--json", "gcode", p});
  EXPECT_EQ(l.status, 4);
  EXPECT_NE(l.err.find("the reference input stopped the program; the position is exact"), std::string::npos) << l.err;
  const auto j = nlohmann::json::parse(l.aus);
  EXPECT_EQ(j["gcode"]["line"], 2) << "in the second segment of the chain";
  const auto w = json({"where"});
  EXPECT_EQ(w["position_steps"], achsen(-101, 0, 0));
  EXPECT_EQ(w["positions"], achsen(0, 101, 101)) << "stopped on the step that pressed the switch";
}

TEST_F(GcodeMaschinenLauf, OutputsLandOnTheirPins) {
  homen();
  const std::string spur = ordner + "/spur.vcd";
  const std::string p = programm("ausgaenge.ngc",
                                 "M3\nM8\nG0 X1\nM62 P2\nM64 P3\nG4 P0.01\nM65 P3\nM63 P2\nM9\nM5\nM2\n");
  const std::string spurOption = "--trace=" + spur;
  const Lauf l = lauf({spurOption, "gcode", p});
  ASSERT_EQ(l.status, 0) << l.err;
  const TVcd v = vcdDateiLesen(spur);
  ASSERT_EQ(v.fehler, "");
  std::vector<std::string> folge;
  for (const TVcd::Aenderung& a : v.aenderungen) {
    const std::string& n = v.namen[static_cast<size_t>(a.draht)];
    if (n == "PIN1" || n == "PIN14" || n == "PIN16" || n == "PIN17") folge.push_back(n + "=" + a.wert);
  }
  // Spindle on pin 1, flood on pin 14 (the profile's); M62-M65 P2, P3 are
  // pins 16 and 17, set as the output command sets them: pin 16 is not
  // inverted by the port, so "on" is low there.
  // The simulated port starts with all four "reset".
  const std::vector<std::string> erwartet{"PIN1=0",  "PIN14=0", "PIN16=1", "PIN17=0", "PIN1=1",  "PIN14=1",
                                          "PIN16=0", "PIN17=1", "PIN17=0", "PIN16=1", "PIN14=0", "PIN1=0"};
  EXPECT_EQ(folge, erwartet);

  // An E1 wait that times out stops the program there (exit status 3) and
  // switches off the spindle it left on.
  const std::string w = programm("warten.ngc", "M3\nG0 X2\nM66 P0 L3 Q0.01\nG0 X3\nM2\n");
  const Lauf e = lauf({"--sim-e1=low", "--json", "gcode", w});
  EXPECT_EQ(e.status, 3);
  EXPECT_NE(e.err.find(w + ":3: E1 did not go high within 0.010 s"), std::string::npos) << e.err;
  const auto j = nlohmann::json::parse(e.aus);
  EXPECT_EQ(j["gcode"]["line"], 3);
  EXPECT_EQ(j["gcode"]["position_mm"], achsen(2, 0, 0));
  EXPECT_EQ(j["gcode"]["outputs_off"], nlohmann::json::array({1}));
}

TEST_F(GcodeMaschinenLauf, BlendedRunsStopOnlyWhereTheyMust) {
  // Ten collinear segments, then an E1 wait (at rest; E1 is high, so it
  // ends at once), then five more.
  std::string text = "G21 G90 G64\nG0 X5 Y5\n";
  for (int i = 1; i <= 10; ++i) text += "G1 X" + std::to_string(5 + i) + " F1200\n";
  text += "M66 P0 L3 Q1\n";
  for (int i = 1; i <= 5; ++i) text += "G1 X" + std::to_string(15 + i) + "\n";
  text += "M2\n";
  const struct {
    const char* name;
    std::string programm;
    int halte;
  } faelle[] = {
      // The rapid stops at its end (the move turns from XY to X), the
      // E1 wait, the end: nothing at the joins.
      {"G64", text, 3},
      // Every segment on its own: 15 joins, the start and the end.
      {"G61", "G61" + text.substr(text.find('\n')), 17},
  };
  homen();
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    const std::string spur = ordner + "/" + f.name + ".vcd";
    const std::string spurOption = "--trace=" + spur;
    const std::string p = programm("linie.ngc", f.programm);
    ASSERT_EQ(lauf({"goto", "X=0", "Y=0"}).status, 0);
    const Lauf l = lauf({spurOption, "gcode", p});
    ASSERT_EQ(l.status, 0) << l.err;
    const TVcd v = vcdDateiLesen(spur);
    ASSERT_EQ(v.fehler, "");
    const auto x = schrittZeiten(v, "X_STEP");
    EXPECT_EQ(x.size(), 2000u);
    // At 1200 mm/min a step comes every 0.5 ms; a stop is a gap of 2.5 ms
    // and more (below a fifth of the feed).
    EXPECT_EQ(halte(x, 2'500'000), f.halte);
  }
}

// An M0 with E1 already high (as an unwired input reads) waits: the level
// alone opens nothing. Pressed (low) and let go (high) on the simulated
// machine during the pause, it goes on from where it stood.
TEST_F(GcodeMaschinenLauf, AnM0WaitsForAPressOfE1NotForItsLevel) {
  homen();
  const std::string p = programm("pause.ngc", "G21 G90\nG0 X10\nM0\nG0 X20\nM2\n");
  struct {
    uint64_t zyklen = 0, lesungen = 0;
    int64_t stand = -1;  // the simulated X while E1 was high and untouched
  } z;
  z.zyklen = lptZyklen.load();
  zaehler.beiLesen = [&z](TSkriptZaehler&) {
    sim::TSimKarte* k = laufendeKarte();
    if (k == nullptr) return;
    // Counted from the end of the first move (1000 steps): a tenth of a
    // second of the counter each.
    if (lptZyklen.load(std::memory_order_relaxed) < z.zyklen + 1000) return;
    ++z.lesungen;
    if (z.lesungen == 3'000'000) {
      z.stand = k->maschine().position(sim::TAchse::X);
      k->maschine().setVonHand(sim::THandeingabe::E1, true);  // pressed: low
    }
    if (z.lesungen == 3'100'000) k->maschine().setVonHand(sim::THandeingabe::E1, false);  // high again
  };
  const Lauf l = lauf({"--json", "gcode", p});
  zaehler.beiLesen = nullptr;
  ASSERT_EQ(l.status, 0) << l.err;
  EXPECT_NE(l.err.find(":3: pause: program paused (M0); waiting for a press of E1"), std::string::npos) << l.err;
  EXPECT_EQ(z.stand, 101 + 1000) << "still at the pause's point after 0.3 s with E1 high";
  EXPECT_EQ(json({"where"})["position_steps"]["x"], 2000) << "went on after the press";
}

// G38.2 in a program on the simulated machine (probe contact on pin 15 at
// machine Z 20 mm): the move stops at the contact, the program goes on from
// there; a G38.2 that finds nothing stops the run with the line, one in
// contact at its start moves nothing; G38.4 ends on the first step out.
TEST_F(GcodeMaschinenLauf, AProbingMoveStopsAtTheContactAndTheProgramGoesOnFromThere) {
  std::ofstream(ordner + "/sim.toml", std::ios::app) << "\n[probe]\npin = 15\nactive = \"low\"\n";
  homen();
  ASSERT_EQ(lauf({"goto", "Z=30"}).status, 0);
  const std::string p = programm("tasten.ngc", "G21 G90\nG38.2 Z5 F100\nG91 G0 Z5\nM2\n");
  // Homing left the simulated machine 101 steps above the belief.
  const std::string kontakt = "--sim-probe-z=2101";
  Lauf l = lauf({"--dry-run", "gcode", p});
  ASSERT_EQ(l.status, 0) << l.err;
  EXPECT_NE(l.aus.find("2: note: probing: the check before motion takes every probing move as reaching its target"),
            std::string::npos)
      << l.aus;
  l = lauf({kontakt, "gcode", p});
  ASSERT_EQ(l.status, 0) << l.err;
  EXPECT_NE(l.err.find("G38.2 touched at X0.000 Y0.000 Z20.000 mm (machine)"), std::string::npos) << l.err;
  EXPECT_EQ(json({"where"})["position_steps"]["z"], 2500) << "5 mm above the contact";

  ASSERT_EQ(lauf({"goto", "Z=30"}).status, 0);
  l = lauf({"gcode", p});
  EXPECT_NE(l.status, 0);
  EXPECT_NE(l.err.find("tasten.ngc:2: G38.2: the probe input did not make contact before the target"),
            std::string::npos)
      << l.err;
  EXPECT_EQ(json({"where"})["position_steps"]["z"], 500) << "at the target, nothing after it";

  // G38.4 from inside the contact upwards: it ends on the first step out.
  ASSERT_EQ(lauf({"goto", "Z=15"}).status, 0);
  const std::string weg = programm("weg.ngc", "G21 G90\nG38.4 Z30 F100\nM2\n");
  l = lauf({kontakt, "gcode", weg});
  ASSERT_EQ(l.status, 0) << l.err;
  EXPECT_EQ(json({"where"})["position_steps"]["z"], 2001);
  // G38.2 already in contact (up to Z 49 mm) moves nothing.
  l = lauf({"--sim-probe-z=5000", "gcode", p});
  EXPECT_NE(l.err.find("tasten.ngc:2: G38.2: the probe is in contact already at the start"), std::string::npos) << l.err;
  EXPECT_EQ(json({"where"})["position_steps"]["z"], 2001);
}

// The flow after a probe depends on its result: the run checks the rest of
// the program again with the real contact (Z 20 mm; the check assumed the
// target, Z 5) before it moves on. A branch that the check never saw and
// that leaves the travel, or moves an axis not homed, is refused before its
// first move, at rest where the probe stopped; a rest that is fine runs with
// moves computed from the contact.
TEST_F(GcodeMaschinenLauf, AfterAProbeTheRunChecksTheRestWithTheRealContact) {
  std::ofstream(ordner + "/sim.toml", std::ios::app) << "\n[probe]\npin = 15\nactive = \"low\"\n";
  const std::string kontakt = "--sim-probe-z=2101";  // machine Z 20 mm (homing left 101 steps)
  // Only Z homed: the check before motion takes a program that moves only
  // Z; the branch after the probe moves Y too, and its check refuses it.
  ASSERT_EQ(lauf({"home", "z"}).status, 0);
  ASSERT_EQ(lauf({"goto", "Z=30"}).status, 0);
  const std::string nurZ = programm("nurz.ngc",
                                    "G21 G90\nG38.2 Z5 F100\no1 if [#5063 GT 10]\nG0 Z30\nG0 Y10\no1 endif\nM2\n");
  Lauf l = lauf({kontakt, "gcode", nurZ});
  EXPECT_NE(l.status, 0);
  EXPECT_NE(l.err.find("nurz.ngc:5:1: not homed: home first (the rest of the program, checked again after the "
                       "probing move in line 2)"),
            std::string::npos)
      << l.err;
  EXPECT_EQ(json({"where"})["position_steps"]["z"], 2000) << "nothing of the branch moved";

  homen();
  const std::string ab = programm("ab.ngc",
                                  "G21 G90\nG38.2 Z5 F100\no1 if [#5063 GT 10]\nG0 X50\nG0 Y[200 + #5063]\n"
                                  "o1 endif\nG0 X10\nM2\n");
  ASSERT_EQ(lauf({"goto", "Z=30"}).status, 0);
  ASSERT_EQ(lauf({"gcode", ab, "--dry-run"}).status, 0) << "the check assumes Z 5: no branch";
  l = lauf({kontakt, "gcode", ab});
  EXPECT_NE(l.status, 0);
  EXPECT_NE(l.err.find("ab.ngc:5:4: Y 220.0000 mm (machine) is outside the travel 0.0000 to 150.0000 mm (the rest of "
                       "the program, checked again after the probing move in line 2)"),
            std::string::npos)
      << l.err;
  nlohmann::json w = json({"where"});
  EXPECT_EQ(w["position_steps"], achsen(0, 0, 2000)) << "nothing of the branch moved";
  EXPECT_EQ(w["homed"], achsen(true, true, true)) << "the position stays exact";

  // In a loop: three probes, each rest checked again; the moves after each
  // go from the contact (the rapid back up to Z 30 runs each time, though
  // the one before it had the same target).
  const std::string gut = programm("gut.ngc",
                                   "G21 G90\n#<_summe>=0\no1 repeat [3]\nG0 Z30\nG38.2 Z5 F100\n"
                                   "#<_summe>=[#<_summe>+#5063]\no1 endrepeat\nG0 Z[#<_summe>/3 + 10]\nM2\n");
  l = lauf({kontakt, "gcode", gut});
  ASSERT_EQ(l.status, 0) << l.err;
  EXPECT_EQ(json({"where"})["position_steps"]["z"], 3000) << "10 mm above the mean contact, not above the target";
}

// The bracket (120 x 80 mm, two holes) as dxf2gcode writes it
// (tests/gcode/dxf2gcode_winkel.ngc, from dxf2gcode_winkel.dxf), unchanged:
// homed, jogged to the stock's corner and touched off there, it runs to its
// end; stopped mid-cut and resumed with --from-line, the tool goes back onto
// the same path: every machine position of the resumed moves is the
// uninterrupted dry run's. E1 is pressed now and then (for its M6).
TEST_F(GcodeMaschinenLauf, ACamBracketRunsUnchangedAndResumesOnItsPath) {
  const std::string p = OSTREL_SOURCE_DIR "/tests/gcode/dxf2gcode_winkel.ngc";
  // Minutes of cutting: 10 us a reading (a step at the fastest rate is
  // 100 us apart) keeps the test short.
  TSkriptZaehler grob{1'000'000'000, 0, 10'000};
  lptSetZaehler(&grob);
  homen();
  ASSERT_EQ(lauf({"jog", "X=40", "Y=30", "Z=50"}).status, 0);
  ASSERT_EQ(json({"zero", "X=0", "Y=0", "Z=0"})["zero"]["origin_mm"], achsen(40, 30, 50));
  auto schritte = [&](const std::string& aus, long abZeile) {
    std::vector<std::string> v;
    std::istringstream s(aus);
    for (std::string zeile; std::getline(s, zeile);) {
      const auto j = nlohmann::json::parse(zeile, nullptr, false);
      if (j.contains("to_steps") && j["line"].get<long>() >= abZeile) v.push_back(j["to_steps"].dump());
    }
    return v;
  };
  Lauf l = lauf({"--json", "gcode", p, "--dry-run"});
  ASSERT_EQ(l.status, 0) << l.err;

  // Presses of E1 (low, then high again) every 20 ms of the counter: only
  // a pause reads it. Stopped halfway along the outline's top edge in its
  // first pass (X 60, Y 80, Z -1.5; the simulated machine stands 101 steps
  // above the belief).
  uint64_t lesungen = 0;
  bool abbrechen = false;
  grob.beiLesen = [&](TSkriptZaehler&) {
    sim::TSimKarte* k = laufendeKarte();
    if (k == nullptr) return;
    if (++lesungen % 2'000 == 0)
      k->maschine().setVonHand(sim::THandeingabe::E1, !k->maschine().vonHand(sim::THandeingabe::E1));
    const sim::TSimMaschine& m = k->maschine();
    // The operator's stop decelerates along the path (a hard abort at
    // speed would leave the moving axes unsure); once is a stop, twice an abort.
    if (abbrechen && m.position(sim::TAchse::X) == 10101 && m.position(sim::TAchse::Y) == 11101 &&
        m.position(sim::TAchse::Z) == 4951) {
      abbrechen = false;
      lptStoppen();
    }
  };
  l = lauf({"--json", "gcode", p});
  ASSERT_EQ(l.status, 0) << l.err;
  EXPECT_EQ(json({"where"})["work_mm"], achsen(0, 0, 15)) << "at its end";

  ASSERT_EQ(lauf({"jog", "X=0"}).status, 0);
  abbrechen = true;
  l = lauf({"--json", "gcode", p});
  ASSERT_FALSE(abbrechen) << "the stop came";
  lptAbbruchZuruecksetzen();
  const long zeile = nlohmann::json::parse(l.aus)["gcode"]["line"].get<long>();
  ASSERT_EQ(zeile, 58) << l.aus;  // G1 X 120.000 Y 80.000, the first pass
  ASSERT_EQ(json({"goto", "X=120", "Y=100", "Z=70"})["goto"]["ended"], "done");
  const std::string ab = "--from-line=" + std::to_string(zeile);
  l = lauf({"--json", "gcode", p, "--dry-run"});
  const auto ganz = schritte(l.aus, zeile);
  l = lauf({"--json", "gcode", p, "--dry-run", ab});
  ASSERT_EQ(l.status, 0) << l.err;
  const auto fort = schritte(l.aus, zeile);
  // Across at the safe Z, down to where the line starts, then on as before.
  ASSERT_EQ(fort.size(), ganz.size() + 2);
  EXPECT_EQ(fort[1], achsen(4000, 11000, 4850).dump()) << "down to where line 58 starts (X0 Y80 Z-1.5)";
  EXPECT_EQ(std::vector<std::string>(fort.begin() + 2, fort.end()), ganz);
  l = lauf({"--json", "gcode", p, ab});
  grob.beiLesen = nullptr;
  ASSERT_EQ(l.status, 0) << l.err;
  const auto w = json({"where"});
  EXPECT_EQ(w["work_mm"], achsen(0, 0, 15));
  EXPECT_EQ(w["positions"], achsen(4101, 3101, 6601)) << "belief and simulated machine agree";
}
