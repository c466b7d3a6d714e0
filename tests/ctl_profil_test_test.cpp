// ostrelctl profile test on the simulated machine with a stall rate, on the
// scripted counter (so every step interval is exactly the planned one): the
// rate at which the simulated motor starts to lose steps is the first one
// that reports lost steps, the answers take it as stalled, and the last good
// rate with its margin goes into the profile, which still passes the check.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "ctl_im_prozess.h"
#include "ctl_maschine.h"
#include "lpt_zaehler.h"
#include "profil.h"
#include "skript_zaehler.h"

TEST(CtlProfilTest, FindetDieRateAbDerDerSimulierteMotorSchritteVerliert) {
  const std::string ordner = ::testing::TempDir() + "ostrel_profil_test_" + std::to_string(getpid());
  std::filesystem::remove_all(ordner);
  std::filesystem::create_directories(ordner);
  setenv("XDG_STATE_HOME", ordner.c_str(), 1);
  setenv("XDG_CONFIG_HOME", ordner.c_str(), 1);
  const std::string datei = ordner + "/p.toml";
  std::filesystem::copy_file(OSTREL_SOURCE_DIR "/profiles/sim.toml", datei);
  TSkriptZaehler zaehler{1'000'000'000, 0, 100};
  lptSetZaehler(&zaehler);
  const std::string profil = "--profile=" + datei;
  ASSERT_EQ(ctl({"--driver=sim", profil, "home", "x"}).status, 0);

  // 100 steps/mm, the motor stalls above 2500 steps/s = 1500 mm/min:
  // 600, 900 and 1350 mm/min keep up, 2025 does not.
  std::istringstream antworten("\n\n\nstalled\ny\n");
  ctlSetAntwortQuelle(&antworten);
  const Lauf l = ctl({"--driver=sim", "--sim-stall-rate=2500", profil, "profile", "test", "x", "--distance=5",
                      "--from=600", "--factor=1.5", "--to=3000"});
  ctlSetAntwortQuelle(nullptr);
  lptSetZaehler(nullptr);
  ASSERT_EQ(l.status, 0) << l.err;
  // Each round's line: "... at R mm/min (N steps/s), simulated machine: L steps lost".
  std::vector<std::pair<double, int>> runden;
  std::istringstream zeilen(l.err);
  for (std::string z; std::getline(zeilen, z);) {
    const size_t m = z.find(" mm/min (");
    const size_t a = m == std::string::npos ? m : z.rfind("at ", m);
    double rate = 0;
    int verloren = 0;
    if (a != std::string::npos &&
        std::sscanf(z.c_str() + a, "at %lf mm/min (%*d steps/s), simulated machine: %d steps lost", &rate,
                    &verloren) == 2)
      runden.push_back({rate, verloren});
  }
  ASSERT_EQ(runden.size(), 4u) << l.err;
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(runden[i].second, 0) << runden[i].first << " mm/min keeps up";
  EXPECT_EQ(runden[3].first, 2025);
  EXPECT_GT(runden[3].second, 0) << "above the stall rate the simulated motor loses steps";
  EXPECT_NE(l.aus.find("X stalled at 2025.000 mm/min: its position is unknown, home it"), std::string::npos) << l.aus;

  std::string fehler;
  const auto p = profilLaden(datei, fehler);
  ASSERT_TRUE(p) << fehler;
  EXPECT_EQ(p->achsen[0].maxRateMmMin, 1080) << "80 % of 1350";
  EXPECT_EQ(p->achsen[0].referenzRateMmMin, 1080) << "lowered with it";
  EXPECT_EQ(p->achsen[1].maxRateMmMin, 6000) << "the other axes as they were";
  // The stall left X's position unknown: a goto is refused until it is homed.
  EXPECT_EQ(ctl({"--driver=sim", profil, "goto", "X=1"}).status, 2);
  unsetenv("XDG_STATE_HOME");
  unsetenv("XDG_CONFIG_HOME");
  std::filesystem::remove_all(ordner);
}
