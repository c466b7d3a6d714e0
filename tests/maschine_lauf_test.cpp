// ostrelctl in machine mode on the simulated machine, run in this process
// on a scripted counter: homing, moves in mm, the stored position across
// runs, refusals, the wiring and the direction set-up time on the trace.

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
#include "lpt_not_halt.h"
#include "lpt_treiber.h"
#include "lpt_zaehler.h"
#include "vcd_lesen.h"
#include "skript_zaehler.h"
#include "treiber_sim.h"
#include "treiber_spur.h"

namespace {

nlohmann::json achsen(nlohmann::json x, nlohmann::json y, nlohmann::json z) { return {{"x", x}, {"y", y}, {"z", z}}; }

class Maschinenmodus : public ::testing::Test {
 protected:
  void SetUp() override {
    ordner = ::testing::TempDir() + "ostrel_maschine_" + std::to_string(getpid());
    std::filesystem::remove_all(ordner);
    std::filesystem::create_directories(ordner);
    setenv("XDG_STATE_HOME", ordner.c_str(), 1);
    setenv("XDG_CONFIG_HOME", ordner.c_str(), 1);  // no user profile in the way
    // One tick a nanosecond, 100 ns a reading: pauses and moves cost only
    // readings, and the trace's times are the counter's.
    lptSetZaehler(&zaehler);
    profil({});
  }
  void TearDown() override {
    lptSetZaehler(nullptr);
    unsetenv("XDG_STATE_HOME");
    unsetenv("XDG_CONFIG_HOME");
    std::filesystem::remove_all(ordner);
  }

  // The simulated machine's profile with some lines replaced.
  void profil(const std::vector<std::pair<std::string, std::string>>& aenderungen) {
    std::ifstream ein(OSTREL_SOURCE_DIR "/profiles/sim.toml");
    std::ostringstream s;
    s << ein.rdbuf();
    std::string text = s.str();
    for (const auto& [alt, neu] : aenderungen) {
      const size_t p = text.find(alt);
      ASSERT_NE(p, std::string::npos) << alt;
      text.replace(p, alt.size(), neu);
    }
    std::ofstream(ordner + "/sim.toml") << text;
    profilOption = "--profile=" + ordner + "/sim.toml";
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

  TSkriptZaehler zaehler{1'000'000'000, 0, 100};
  std::string ordner, profilOption;
};

TEST_F(Maschinenmodus, HomeGotoAndTheNextRunKnowsWhereItIs) {
  auto w = json({"where"});
  EXPECT_EQ(w["homed"], achsen(false, false, false));
  EXPECT_EQ(w["positions"], achsen(3000, 2000, 1000)) << "a fresh store: the simulated machine's defaults";

  auto h = json({"home", "all"});
  EXPECT_EQ(h["home"]["axes"], "zxy");
  EXPECT_EQ(h["homed"], achsen(true, true, true));
  EXPECT_EQ(h["position_mm"], achsen(0.0, 0.0, 0.0));
  // Switch at 0, released at 1, offset 1 mm = 100 steps.
  EXPECT_EQ(h["positions"], achsen(101, 101, 101));

  auto g = json({"goto", "X=10", "Y=5", "Z=2"});
  EXPECT_EQ(g["goto"]["ended"], "done");
  EXPECT_EQ(g["goto"]["steps"], achsen(1000, 500, 200));
  EXPECT_EQ(g["positions"], achsen(1101, 601, 301));

  // A new run: the store and the simulated machine agree.
  w = json({"where"});
  EXPECT_EQ(w["position_mm"], achsen(10.0, 5.0, 2.0));
  EXPECT_EQ(w["position_steps"], achsen(1000, 500, 200));
  EXPECT_EQ(w["homed"], achsen(true, true, true));
  EXPECT_EQ(w["positions"], achsen(1101, 601, 301));
  const Lauf text = lauf({"where"});
  EXPECT_NE(text.aus.find("X: 10.000 mm (1000 steps), homed, travel 0.000 .. 200.000 mm"), std::string::npos)
      << text.aus;

  // Past the travel: refused, exit 2, nothing moves.
  const Lauf weit = lauf({"goto", "X=200.01"});
  EXPECT_EQ(weit.status, 2);
  EXPECT_NE(weit.err.find("soft limit: X target 200.01 mm is 0.01 mm above travel_max_mm 200 mm"), std::string::npos)
      << weit.err;
  EXPECT_NE(weit.aus.find("positions: X=1101 Y=601 Z=301"), std::string::npos) << weit.aus;
  EXPECT_EQ(json({"goto", "X=200"})["position_steps"]["x"], 20000) << "exactly at the limit";

  // jog is relative; move counts steps and is limit-checked on homed axes.
  EXPECT_EQ(json({"jog", "X=-0.5", "--feed=600"})["position_steps"]["x"], 19950);
  EXPECT_EQ(json({"move", "49", "0", "0"})["position_steps"]["x"], 19999);
  const Lauf zuWeit = lauf({"move", "2", "0", "0"});
  EXPECT_EQ(zuWeit.status, 2) << zuWeit.err;
  EXPECT_NE(zuWeit.err.find("soft limit: X target 200.01 mm"), std::string::npos) << zuWeit.err;

  // sim-reset: both back to the beginning.
  EXPECT_EQ(lauf({"sim-reset"}).status, 0);
  w = json({"where"});
  EXPECT_EQ(w["homed"], achsen(false, false, false));
  EXPECT_EQ(w["positions"], achsen(3000, 2000, 1000));
}

TEST_F(Maschinenmodus, UnhomedAxesAreRefusedUnlessTheUserSaysSo) {
  const Lauf l = lauf({"goto", "X=1"});
  EXPECT_EQ(l.status, 2);
  EXPECT_NE(l.err.find("ostrelctl: not homed: home first"), std::string::npos) << l.err;
  EXPECT_NE(lauf({"jog", "Z=1"}).err.find("not homed: home first"), std::string::npos);

  const Lauf u = lauf({"--unhomed", "jog", "X=-1", "Y=2"});
  EXPECT_EQ(u.status, 0) << u.err;
  EXPECT_NE(u.aus.find("unhomed: x, y moved without soft limits (--unhomed)"), std::string::npos) << u.aus;
  EXPECT_NE(u.aus.find("positions: X=2900 Y=2200 Z=1000"), std::string::npos) << u.aus;
  // Unhomed, move goes where it is told and the position follows it.
  const auto m = json({"move", "-100000", "0", "0"}, 4);
  EXPECT_EQ(m["move"]["ended"], "switch") << "the switch at 0 stopped it";
  EXPECT_EQ(m["move"]["steps"], achsen(-2900, 0, 0));
  EXPECT_EQ(m["position_steps"], achsen(-3000, 200, 0));
}

TEST_F(Maschinenmodus, SwitchStopIsExitFourWithTheExactPosition) {
  // Step mode: the switch ends the move, exit 0 as always, and it says so.
  Lauf s = ctl({"--driver=sim", "--json", "move", "-4000", "0", "0", "--start=64000", "--work=64000"});
  EXPECT_EQ(s.status, 0);
  auto j = nlohmann::json::parse(s.aus);
  EXPECT_EQ(j["move"]["ended"], "switch");
  EXPECT_EQ(j["move"]["steps"], achsen(-3000, 0, 0));

  const Lauf l = lauf({"--unhomed", "--json", "jog", "X=-40"});
  EXPECT_EQ(l.status, 4) << l.err;
  EXPECT_NE(l.err.find("the reference input stopped the move"), std::string::npos) << l.err;
  j = nlohmann::json::parse(l.aus);
  EXPECT_EQ(j["jog"]["ended"], "switch");
  EXPECT_EQ(j["jog"]["steps"], achsen(-3000, 0, 0));
  EXPECT_EQ(json({"where"})["position_steps"], achsen(-3000, 0, 0));
}

TEST_F(Maschinenmodus, AbortBySignalKeepsTheExactPosition) {
  // What a signal handler does, at a known cycle: the counter is read on
  // the worker's thread during the move.
  const uint64_t vorher = lptZyklen.load();
  zaehler.beiLesen = [vorher](TSkriptZaehler&) {
    if (lptZyklen.load(std::memory_order_relaxed) == vorher + 1234) lptAbbrechen();
  };
  const Lauf l = lauf({"--unhomed", "--json", "jog", "X=-20", "Y=-10", "--feed=600"});
  zaehler.beiLesen = nullptr;
  lptAbbruchZuruecksetzen();
  const auto j = nlohmann::json::parse(l.aus);
  EXPECT_EQ(j["jog"]["ended"], "abort");
  const int64_t x = j["jog"]["steps"]["x"], y = j["jog"]["steps"]["y"];
  EXPECT_EQ(x, -1234) << "stopped mid-move";
  EXPECT_EQ(y, -617);
  const auto w = json({"where"});
  EXPECT_EQ(w["position_steps"], achsen(x, y, 0));
  EXPECT_EQ(w["positions"], achsen(3000 + x, 2000 + y, 1000)) << "belief and simulated machine agree";
}

// The E-stop input (pin 15, active low), pressed during a move: the move
// ends at that cycle, every output goes off, the moving axes are lost, and
// every command that moves or switches is refused (exit 6) until the input
// is released and reset; reset itself is refused while the input is active.
TEST_F(Maschinenmodus, NotHaltHaeltSchaltetAbUndSperrtBisZumReset) {
  profil({{"[outputs]", "[estop]\npin = 15\nactive = \"low\"\n\n[outputs]"}});
  const std::string datei = ordner + "/auftrag.run", spur = ordner + "/spur.vcd";
  std::ofstream(datei) << "output 1 set\njog X=-20 Y=-10 --feed=600\njog X=-1\n";
  const uint64_t vorher = lptZyklen.load();
  zaehler.beiLesen = [vorher](TSkriptZaehler&) {
    if (lptZyklen.load(std::memory_order_relaxed) != vorher + 1234) return;
    if (sim::TSimKarte* k = laufendeKarte()) k->maschine().setVonHand(sim::THandeingabe::Pin15, true);
  };
  const std::string spurOption = "--trace=" + spur;
  const Lauf l = lauf({"--unhomed", "--json", spurOption, "run", datei});
  zaehler.beiLesen = nullptr;
  // The process would end here; this one goes on with the next run.
  lptNotHaltZuruecksetzen();
  lptAbbruchZuruecksetzen();
  EXPECT_EQ(l.status, 6) << l.err;
  EXPECT_NE(l.err.find("E-stop active"), std::string::npos) << l.err;
  EXPECT_NE(l.err.find(":2: run stopped here"), std::string::npos) << "the run goes no further: " << l.err;
  const std::string letzte = l.aus.substr(l.aus.rfind('\n', l.aus.size() - 2) + 1);
  const auto j = nlohmann::json::parse(letzte, nullptr, false);
  EXPECT_EQ(j["jog"]["steps"], achsen(-1234, -617, 0)) << "stopped at the cycle it was pressed in";

  // Output 1 was set (pin 1 high), and is off (reset: pin 1 low) at the end.
  const TVcd v = vcdDateiLesen(spur);
  ASSERT_EQ(v.fehler, "");
  const int pin1 = v.draht("PIN1");
  ASSERT_GE(pin1, 0);
  std::string pegel(1, v.anfang[static_cast<size_t>(pin1)]);
  for (const TVcd::Aenderung& a : v.aenderungen)
    if (a.draht == pin1 && a.wert != pegel.back()) pegel += a.wert;
  EXPECT_TRUE(pegel.ends_with("10")) << "pin 1 over the run: " << pegel;

  const auto w = json({"where"});
  EXPECT_EQ(w["estop"], true);
  EXPECT_EQ(w["known"], false) << "the moving axes' position is lost";
  EXPECT_EQ(w["position_steps"], achsen(-1234, -617, 0));

  struct TFall {
    std::vector<std::string_view> args;
    int status;
    const char* meldung;
  };
  const TFall faelle[] = {
      {{"--unhomed", "jog", "X=1"}, 6, "E-stop active"},
      {{"output", "1", "set"}, 6, "E-stop active"},
      {{"home", "x"}, 6, "E-stop active"},
      {{"--sim-pin15=low", "reset"}, 6, "release the E-stop input first"},
      {{"--sim-pin15=low", "--unhomed", "jog", "X=1"}, 6, "E-stop active"},
      {{"reset"}, 0, ""},
      {{"reset"}, 0, ""},
      {{"jog", "X=1"}, 2, "home first"},
      {{"--sim-pin15=low", "home", "x"}, 6, "E-stop active"},
  };
  for (const TFall& f : faelle) {
    const Lauf r = lauf(f.args);
    std::string name;
    for (std::string_view a : f.args) name += std::string(a) + " ";
    EXPECT_EQ(r.status, f.status) << name << r.err;
    EXPECT_NE(r.err.find(f.meldung), std::string::npos) << name << r.err;
  }
  EXPECT_EQ(json({"where"})["estop"], false);
}

TEST_F(Maschinenmodus, WrongPolarityHomingFailsWithinOneAndAHalfTravels) {
  // The switches read active when open: the run frees "pressed" switches
  // that never release.
  const Lauf l = lauf({"--active=high", "--json", "home", "x"});
  EXPECT_EQ(l.status, 1);
  EXPECT_NE(l.err.find("homing failed: X: free all axes: reference input not released within 300 mm"),
            std::string::npos)
      << l.err;
  const auto j = nlohmann::json::parse(l.aus);
  EXPECT_EQ(j["homed"], achsen(false, false, false));
  // Each axis at most 1.5 x its own travel.
  EXPECT_EQ(j["steps"], achsen(30000, 22500, 12000));
  EXPECT_EQ(json({"where"})["position_steps"], achsen(30000, 22500, 12000));

  // A switch that is never found: the search ends as a failure too.
  profil({{"[axis.x]", "[axis.x]"}});
  const Lauf s = ctl({"--driver=sim", profilOption.c_str(), "--sim-x-switch=-100000", "home", "x"});
  EXPECT_EQ(s.status, 1);
  EXPECT_NE(s.err.find("X: search: switch not found within 300 mm"), std::string::npos) << s.err;
}

TEST_F(Maschinenmodus, RemappedWiringAndDirectionSetUpOnTheTrace) {
  // Step on pin 2, direction on pin 3: the other way round from the default.
  profil({{"step_pin = 3", "step_pin = 2"}, {"dir_pin = 2", "dir_pin = 3"}, {"direction_setup_us = 5", "direction_setup_us = 40"}});
  std::ofstream(ordner + "/hin_und_her.run") << "jog X=1\njog X=-2\njog X=1\n";
  const std::string spur = ordner + "/spur.vcd";
  const std::string spurOption = "--trace=" + spur;
  const std::string datei = ordner + "/hin_und_her.run";
  const Lauf l = lauf({"--unhomed", spurOption, "run", datei});
  ASSERT_EQ(l.status, 0) << l.err;
  EXPECT_NE(l.aus.find("positions: X=3000"), std::string::npos) << "the simulated machine follows the wiring";

  const TVcd v = vcdDateiLesen(spur);
  ASSERT_EQ(v.fehler, "");
  const int pin2 = v.draht("X_DIR"), pin3 = v.draht("X_STEP");  // data bits 0 and 1
  ASSERT_GE(pin2, 0);
  size_t flanken = 0, richtungsWechsel = 0;
  char takt = v.anfang[static_cast<size_t>(pin2)], richtung = v.anfang[static_cast<size_t>(pin3)];
  int64_t gewechseltUm = -1;
  int64_t kuerzester = INT64_MAX;
  for (const TVcd::Aenderung& a : v.aenderungen) {
    if (a.draht == pin2) {
      if (takt != '1' && a.wert == '1') {
        ++flanken;
        if (gewechseltUm >= 0) kuerzester = std::min(kuerzester, a.zeit - gewechseltUm);
        gewechseltUm = -1;
      }
      takt = a.wert;
    } else if (a.draht == pin3 && a.wert != richtung) {
      // The first level set after the port was selected is no change.
      if (richtung != 'x') {
        ++richtungsWechsel;
        gewechseltUm = a.zeit;
      }
      richtung = a.wert;
    }
  }
  EXPECT_EQ(flanken, 400u) << "steps on pin 2";
  EXPECT_EQ(richtungsWechsel, 3u) << "direction on pin 3: up, down, up";
  // From every direction change to the next rising step edge: the profile's
  // 40 us, measured on the scripted counter the trace stamps with.
  EXPECT_GE(kuerzester, 40000);
  EXPECT_LT(kuerzester, 41000);
}

TEST_F(Maschinenmodus, OnlyTheProfilesPortMayBeSelected) {
  // The same rule as the window's: another port is refused before anything
  // runs; the profile's own port selects it again with its wiring.
  const Lauf l = lauf({"address", "0x378"});
  EXPECT_EQ(l.status, 2);
  EXPECT_NE(l.err.find("in machine mode the profile gives the port: address cannot change it"), std::string::npos)
      << l.err;
  const Lauf g = lauf({"address", "0xDF88"});
  EXPECT_EQ(g.status, 0) << g.err;
  EXPECT_NE(g.aus.find("address 0xDF88: a port answers"), std::string::npos) << g.aus;
}

TEST_F(Maschinenmodus, ProfileCheckAndABadProfileMovesNothing) {
  const Lauf c = ctl({"profile", "check", OSTREL_SOURCE_DIR "/profiles/example.toml"});
  EXPECT_EQ(c.status, 0) << c.err;
  EXPECT_NE(c.aus.find("port: driver auto, address 0x0378"), std::string::npos) << c.aus;
  EXPECT_NE(c.aus.find("   step on pin 3, direction on pin 2"), std::string::npos) << c.aus;

  profil({{"steps_per_mm = 100.0", "steps_per_mm = 0"}});
  const std::string datei = ordner + "/sim.toml";
  const Lauf f = ctl({"profile", "check", datei});
  EXPECT_EQ(f.status, 2);
  EXPECT_EQ(f.err, "ostrelctl: " + datei + ":13:16: axis.x.steps_per_mm: must be above 0\n");
  const Lauf m = lauf({"move", "10", "0", "0"});
  EXPECT_EQ(m.status, 2);
  EXPECT_EQ(m.err, f.err) << "the driver never started";
  EXPECT_EQ(m.aus, "");
  const Lauf w = ctl({"--driver=sim", "where"});
  EXPECT_EQ(w.status, 2);
  EXPECT_NE(w.err.find("where works in machine mode only"), std::string::npos);
  profil({});
  const Lauf a = lauf({"address", "378"});
  EXPECT_EQ(a.status, 2);
  EXPECT_NE(a.err.find("in machine mode the profile gives the port"), std::string::npos) << a.err;
}

}  // namespace

// Touching off Z on a plate: the simulated probe contact (pin 15, active
// low) closes at machine Z 20 mm. The move stops within one step plus the
// deceleration distance below the contact (slowly: at once; fast: on a ramp,
// not dead), and the contact reads the plate's thickness afterwards. No
// contact on the way, or one already made, changes no offset.
TEST_F(Maschinenmodus, ProbeStopsAtTheContactAndTouchesOffZ) {
  profil({{"[outputs]", "[probe]\npin = 15\nactive = \"low\"\n\n[outputs]"}});
  ASSERT_EQ(lauf({"home", "all"}).status, 0);
  // Homing left the simulated machine 101 steps above the belief.
  const std::string kontakt = "--sim-probe-z=2101";
  struct {
    const char* feed;
    double bremsMm;  // v^2 / 2a at Z's 300 mm/s^2
  } faelle[] = {{"--feed=50", 0.0012}, {"--feed=3000", 4.1667}};
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.feed);
    ASSERT_EQ(lauf({"goto", "Z=30"}).status, 0);
    const std::string spur = ordner + "/probe.vcd", spurOption = "--trace=" + spur;
    const auto j = json({kontakt, spurOption, "probe", "Z", "--plate=12.7", f.feed});
    ASSERT_EQ(j["probe"]["contact"], true) << j.dump();
    EXPECT_EQ(j["probe"]["contact_mm"], 20);
    EXPECT_DOUBLE_EQ(j["probe"]["origin_z_mm"].get<double>(), 7.3);
    const double ende = j["probe"]["position_steps"]["z"].get<double>() / 100;
    EXPECT_LE(ende, 20);
    EXPECT_GE(ende, 20 - 0.01 - f.bremsMm) << "within one step plus the deceleration";
    if (f.bremsMm > 1) {
      EXPECT_LT(ende, 20 - f.bremsMm / 3) << "a ramp, not a dead stop";
    }
    const auto w = json({"where"});
    EXPECT_NEAR(w["work_mm"]["z"].get<double>(), ende - 7.3, 1e-9);
    EXPECT_EQ(w["positions"]["z"].get<double>(), ende * 100 + 101) << "no step lost";
    // From the step onto the contact (the 1000th) to rest: a linear ramp
    // down at Z's 300 mm/s^2 takes v/a, so the stop takes nearly that long,
    // never longer (harder would be faster, a dead stop at once). At the
    // slow feed no step fits into it.
    const TVcd v = vcdDateiLesen(spur);
    ASSERT_EQ(v.fehler, "");
    const int z = v.draht("Z_STEP");
    ASSERT_GE(z, 0);
    std::vector<int64_t> schritte;
    char alt = v.anfang[static_cast<size_t>(z)];
    for (const TVcd::Aenderung& a : v.aenderungen)
      if (a.draht == z) {
        if (alt == '0' && a.wert == '1') schritte.push_back(a.zeit);
        alt = a.wert;
      }
    ASSERT_EQ(schritte.size(), static_cast<size_t>(std::llround((30 - ende) * 100)));
    const double bremsS = std::sqrt(2 * f.bremsMm / 300.0);  // v/a
    const double stoppS = static_cast<double>(schritte.back() - schritte[999]) / 1e9;
    EXPECT_LE(stoppS, bremsS);
    if (f.bremsMm > 1) {
      EXPECT_GE(stoppS, 0.95 * bremsS) << "no harder than the axis's deceleration";
    }
  }
  ASSERT_EQ(lauf({"goto", "Z=30"}).status, 0);
  const Lauf keiner = lauf({"probe", "Z", "--plate=1", "--distance=5"});
  EXPECT_EQ(keiner.status, 4) << keiner.err;
  EXPECT_NE(keiner.err.find("no contact down to Z=25.000"), std::string::npos) << keiner.err;
  const Lauf schon = lauf({"--sim-probe-z=5000", "probe", "Z", "--plate=1"});
  EXPECT_EQ(schon.status, 2) << schon.err;
  const auto w = json({"where"});
  EXPECT_EQ(w["position_steps"]["z"], 2500) << "nothing moved while in contact";
  EXPECT_DOUBLE_EQ(json({"offsets"})["offsets"]["systems_mm"]["G54"]["z"].get<double>(), 7.3);
  // Without a probe input the command is refused before anything moves.
  profil({});
  EXPECT_EQ(lauf({"probe", "Z", "--plate=1"}).status, 2);
}
