// A blended program decoded as a user with a logic analyser would see it:
// ostrelctl gcode writes the trace of ten collinear segments (in this
// process, on a scripted counter), sigrok's stepper_motor decoder reads the
// step rate off it. Under G64 the rate, once at the feed, stays there until
// the last ramp down: no stop at the joins. The same program under G61 shows
// a stop at every join, so the check would see one.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "befehl_ausfuehren.h"
#include "ctl_im_prozess.h"
#include "lpt_zaehler.h"
#include "skript_zaehler.h"

namespace {

// The step rates sigrok decodes on X, one per step.
std::vector<int> raten(const std::string& vcd) {
  const std::string aus = ausfuehren("sigrok-cli -I vcd:downsample=100 -i '" + vcd +
                                     "' -P stepper_motor:step=X_STEP:dir=X_DIR -A stepper_motor=speed 2>&1");
  std::vector<int> r;
  const std::regex zeile("stepper_motor-1: (-?[0-9]+) steps/s");
  for (auto it = std::sregex_iterator(aus.begin(), aus.end(), zeile); it != std::sregex_iterator(); ++it)
    r.push_back(std::stoi((*it)[1]));
  return r;
}

// Times the rate falls below 90 % of the feed between first reaching it and
// last leaving it.
int einbrueche(const std::vector<int>& r, int feed) {
  const int oben = feed * 95 / 100, unten = feed * 90 / 100;
  size_t erst = r.size(), letzt = 0;
  for (size_t i = 0; i < r.size(); ++i)
    if (r[i] >= oben) {
      erst = std::min(erst, i);
      letzt = i;
    }
  int n = 0;
  bool drin = false;
  for (size_t i = erst; i < letzt; ++i) {
    if (r[i] < unten && !drin) ++n;
    drin = r[i] < unten;
  }
  return n;
}

}  // namespace

TEST(GcodeSigrok, NoStopAtTheJoinsOfCollinearSegments) {
  const std::string ordner = ::testing::TempDir() + "ostrel_gcode_sigrok_" + std::to_string(getpid());
  std::filesystem::remove_all(ordner);
  std::filesystem::create_directories(ordner);
  setenv("XDG_STATE_HOME", ordner.c_str(), 1);
  setenv("XDG_CONFIG_HOME", ordner.c_str(), 1);
  TSkriptZaehler zaehler{1'000'000'000, 0, 100};
  lptSetZaehler(&zaehler);
  const std::string profil = "--profile=" OSTREL_SOURCE_DIR "/profiles/sim.toml";
  ASSERT_EQ(ctl({"--driver=sim", profil, "home", "all"}).status, 0);

  for (const std::string modus : {"G64", "G61"}) {
    SCOPED_TRACE(modus);
    // 10 x 2 mm along X at 1200 mm/min: 2000 steps/s.
    std::string text = "G21 G90 " + modus + "\n";
    for (int i = 1; i <= 10; ++i) text += "G1 X" + std::to_string(2 * i) + " F1200\n";
    text += "M2\n";
    const std::string programm = ordner + "/linie.ngc", vcd = ordner + "/" + modus + ".vcd";
    std::ofstream(programm) << text;
    const std::string spur = "--trace=" + vcd;
    ASSERT_EQ(ctl({"--driver=sim", profil, "goto", "X=0"}).status, 0);
    const Lauf l = ctl({"--driver=sim", profil, spur, "gcode", programm});
    ASSERT_EQ(l.status, 0) << l.err;
    const std::vector<int> r = raten(vcd);
    ASSERT_EQ(r.size(), 1999u) << "a rate from one step to the next";
    EXPECT_EQ(einbrueche(r, 2000), modus == "G64" ? 0 : 9);
  }
  lptSetZaehler(nullptr);
  unsetenv("XDG_STATE_HOME");
  unsetenv("XDG_CONFIG_HOME");
  std::filesystem::remove_all(ordner);
}
