// ostrelctl gcode: the dry run and the preview from the command line, on the
// simulated machine's profile, and that a refused program or bad usage prints
// nothing else and starts no driver.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "ctl_im_prozess.h"

namespace {

struct Datei {
  std::string pfad;
  Datei(const std::string& name, const std::string& inhalt) : pfad(::testing::TempDir() + name) {
    std::ofstream(pfad) << inhalt;
  }
  ~Datei() { std::remove(pfad.c_str()); }
};

// The simulated machine's profile, with an empty position store: the dry
// run plans from 0.
class CtlGcode : public ::testing::Test {
 protected:
  void SetUp() override {
    ordner = ::testing::TempDir() + "ctl_gcode_xdg";
    std::filesystem::remove_all(ordner);
    setenv("XDG_STATE_HOME", ordner.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("XDG_STATE_HOME");
    std::filesystem::remove_all(ordner);
  }
  static Lauf lauf(std::vector<std::string_view> args) {
    args.insert(args.begin(), {"--driver=sim", "--profile=" OSTREL_SOURCE_DIR "/profiles/sim.toml"});
    return ctl(args);
  }
  std::string ordner;
};

}  // namespace

TEST_F(CtlGcode, TrockenlaufTextJsonUndBild) {
  const Datei p("ctl_gcode.ngc", "G21 G90\nG0 X1 Y2\nG1 X3 F600\nM2\n");
  Lauf l = lauf({"gcode", p.pfad, "--dry-run"});
  EXPECT_EQ(l.status, 0) << l.err;
  // Each segment with its planned entry, cruise and exit speed; the second
  // is long enough to reach its feed, the first is not.
  EXPECT_EQ(l.aus,
            "2: rapid X1 Y2 Z0 mm  steps 100 200 0  at 6708.2 mm/min  (0 > 2121.3 > 0)\n"
            "3: feed  X3 Y2 Z0 mm  steps 300 200 0  at 600 mm/min  (0 > 600 > 0)\n"
            "4: end\n"
            "2 segments, 4.236 mm, about 0.3 s, X 1 to 3, Y 2 to 2, Z 0 to 0\n");
  EXPECT_EQ(l.err, "");  // no driver started

  // One name per process: test runs of other build trees may share the folder.
  const std::string svg = ::testing::TempDir() + "ctl_gcode." + std::to_string(getpid()) + ".svg";
  l = lauf({"--json", "gcode", p.pfad, "--dry-run", "--svg=" + svg, "--from-line=3"});
  EXPECT_EQ(l.status, 0) << l.err;
  EXPECT_EQ(l.aus.substr(0, l.aus.find('\n')),
            "{\"line\": 3, \"move\": \"rapid\", \"to_mm\": {\"x\": 0, \"y\": 0, \"z\": 70}, \"to_steps\": {\"x\": 0, "
            "\"y\": 0, \"z\": 7000}, \"feed_mm_min\": 3000, \"entry_mm_min\": 0, \"cruise_mm_min\": 3000, "
            "\"exit_mm_min\": 0}");
  std::stringstream bild;
  bild << std::ifstream(svg).rdbuf();
  EXPECT_NE(bild.str().find("</svg>"), std::string::npos);
  std::remove(svg.c_str());
}

TEST_F(CtlGcode, AbgelehntMitZeileUndStatus2) {
  const Datei p("ctl_gcode_falsch.ngc", "G0 X1\nG1 X2 F100\nG2 X3 Y0 I0 J7\n");
  Lauf l = lauf({"gcode", p.pfad, "--dry-run"});
  EXPECT_EQ(l.status, 2);
  EXPECT_EQ(l.aus, "");
  EXPECT_EQ(l.err.rfind(p.pfad + ":3:1: end of the arc is not on its circle", 0), 0u) << l.err;

  const struct {
    std::vector<std::string_view> args;
    std::string err;
  } faelle[] = {
      {{"gcode", "--dry-run"}, "ostrelctl: gcode takes 1 operand, the program (- for standard input), got 0\n"},
      {{"gcode", p.pfad, "--dry-run", "--from-line=0"}, "ostrelctl: --from-line needs a line number of 1 or more, not '0'\n"},
      {{"gcode", p.pfad, "--dry-run", "--fast"}, "ostrelctl: unknown option '--fast' for gcode\n"},
      {{"gcode", p.pfad, "--svg=x.svg"}, "ostrelctl: --svg draws the dry run: give --dry-run with it\n"},
      {{"gcode", "/nonexistent/x.ngc", "--dry-run"},
       "/nonexistent/x.ngc: cannot open the program: No such file or directory\n"},
  };
  for (const auto& f : faelle) {
    l = lauf(f.args);
    EXPECT_EQ(l.status, 2);
    EXPECT_EQ(l.err, f.err);
  }
  // Without a profile there is no machine to plan for.
  l = ctl({"gcode", p.pfad, "--dry-run"});
  EXPECT_EQ(l.status, 2);
  EXPECT_EQ(l.err, "ostrelctl: gcode needs a machine profile (machine mode): give one with --profile=FILE\n");

  const Datei skript("ctl_gcode_lauf.txt", "gcode x.ngc --dry-run\n");
  l = lauf({"run", skript.pfad});
  EXPECT_EQ(l.status, 2);
  EXPECT_EQ(l.err, "ostrelctl: " + skript.pfad + ":1: gcode cannot stand in a run file\n");
}
