// The board's signals in the trace of a real ostrelctl run, decoded by
// sigrok's PWM decoder as a user with a logic analyser would: the charge
// pump at its frequency and duty during and between the two moves of a run
// file, and with the spindle PWM during and between the two moves of a
// G-code program. The real counter drives this run, so single periods may be late
// on a loaded machine; the middle of each stretch must be right.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "befehl_ausfuehren.h"
#include "vcd_lesen.h"

namespace {

struct TPeriode {
  int64_t von, bis;  // ns
  double wert;       // duty in %, or period in us
};

// One annotation a period of the line, with its place (100 ns samples).
std::vector<TPeriode> pwm(const std::string& vcd, const std::string& draht, const std::string& was) {
  const std::string aus = ausfuehren("sigrok-cli -I vcd:downsample=100 -i '" + vcd + "' -P pwm:data=" + draht +
                                     " -A pwm=" + was + " --protocol-decoder-samplenum 2>&1");
  std::vector<TPeriode> r;
  const std::regex zeile("([0-9]+)-([0-9]+) pwm-1: ([0-9.]+) ?(%|ms|μs|us)");
  for (auto it = std::sregex_iterator(aus.begin(), aus.end(), zeile); it != std::sregex_iterator(); ++it) {
    double w = std::stod((*it)[3]);
    if ((*it)[4] == "ms") w *= 1000;
    r.push_back({std::stoll((*it)[1]) * 100, std::stoll((*it)[2]) * 100, w});
  }
  return r;
}

// The median of the periods that lie wholly within von .. bis; -1 for none.
double mitte(const std::vector<TPeriode>& p, int64_t von, int64_t bis, size_t& anzahl) {
  std::vector<double> w;
  for (const TPeriode& x : p)
    if (x.von >= von && x.bis <= bis) w.push_back(x.wert);
  anzahl = w.size();
  if (w.empty()) return -1;
  std::nth_element(w.begin(), w.begin() + static_cast<std::ptrdiff_t>(w.size() / 2), w.end());
  return w[w.size() / 2];
}

}  // namespace

TEST(NebensignaleSigrok, PumpeUndPwmWaehrendUndZwischenFahrten) {
  const std::string ordner = ::testing::TempDir() + "ostrel_neben_sigrok_" + std::to_string(getpid());
  std::filesystem::remove_all(ordner);
  std::filesystem::create_directories(ordner);
  {
    std::ifstream ein(OSTREL_SOURCE_DIR "/profiles/sim.toml");
    std::stringstream s;
    s << ein.rdbuf();
    std::string text = s.str();
    const size_t p = text.find("[outputs]");
    ASSERT_NE(p, std::string::npos);
    text.insert(p,
                "[board]\ncharge_pump_pin = 9\ncharge_pump_hz = 10000\nenable_pin = 17\n"
                "spindle_pwm_pin = 8\nspindle_pwm_hz = 1000\nspindle_s_max = 10000\n\n");
    std::ofstream(ordner + "/board.toml") << text;
  }
  const std::string umgebung = "XDG_STATE_HOME='" + ordner + "' XDG_CONFIG_HOME='" + ordner + "' '" OSTREL_CTL
                               "' --driver=sim '--profile=" + ordner + "/board.toml' ";
  auto ctl = [&](const std::string& befehl) {
    const std::string aus = ausfuehren(umgebung + befehl + " 2>&1; echo status $?");
    EXPECT_NE(aus.find("status 0"), std::string::npos) << befehl << "\n" << aus;
  };
  ctl("home all");
  // A run file of two moves, and a program of two moves with a dwell
  // between them at 25 % (S2500): each move about a second.
  std::ofstream(ordner + "/zwei.run") << "goto X=10 --feed=600\ngoto X=0 --feed=600\n";
  std::ofstream(ordner + "/p.ngc") << "G21 G90\nS2500 M3\nG1 X10 F600\nG4 P0.3\nG1 X0\nM5\nM2\n";
  ctl("'--trace=" + ordner + "/run.vcd' run '" + ordner + "/zwei.run'");
  ctl("'--trace=" + ordner + "/gcode.vcd' gcode '" + ordner + "/p.ngc'");

  struct TStrecke {
    std::string name;
    int64_t von, bis;
  };
  // During the two moves and between them, from the X steps: the first
  // move goes out, the second back, so a change of X_DIR between two steps
  // starts the second.
  auto strecken = [](const std::string& vcd) {
    const TVcd t = vcdDateiLesen(vcd);
    EXPECT_EQ(t.fehler, "");
    const int x = t.draht("X_STEP"), r = t.draht("X_DIR");
    std::vector<std::pair<int64_t, int64_t>> f;
    char richtung = t.anfang[static_cast<size_t>(r)], vorher = 'x';
    for (const TVcd::Aenderung& a : t.aenderungen) {
      if (a.draht == r) richtung = a.wert;
      if (a.draht != x || a.wert != '1') continue;
      if (f.empty() || richtung != vorher)
        f.push_back({a.zeit, a.zeit});
      else
        f.back().second = a.zeit;
      vorher = richtung;
    }
    EXPECT_EQ(f.size(), 2u);
    std::vector<TStrecke> s;
    if (f.size() != 2) return s;
    s.push_back({"first move", f[0].first, f[0].second});
    s.push_back({"between the moves", f[0].second, f[1].first});
    s.push_back({"second move", f[1].first, f[1].second});
    return s;
  };
  for (const std::string name : {"run", "gcode"}) {
    const std::string vcd = ordner + "/" + name + ".vcd";
    const auto takt = pwm(vcd, "D7", "period"), anteil = pwm(vcd, "D7", "duty-cycle");
    for (const TStrecke& s : strecken(vcd)) {
      SCOPED_TRACE(name + ": " + s.name);
      size_t n = 0;
      EXPECT_NEAR(mitte(takt, s.von, s.bis, n), 100, 5) << "charge pump period, us";
      EXPECT_GE(n, 5u);
      EXPECT_NEAR(mitte(anteil, s.von, s.bis, n), 50, 2.5) << "charge pump duty, %";
    }
  }
  const std::string vcd = ordner + "/gcode.vcd";
  const auto takt = pwm(vcd, "D6", "period"), anteil = pwm(vcd, "D6", "duty-cycle");
  for (const TStrecke& s : strecken(vcd)) {
    SCOPED_TRACE("spindle PWM: " + s.name);
    size_t n = 0;
    EXPECT_NEAR(mitte(takt, s.von, s.bis, n), 1000, 50) << "period, us";
    EXPECT_GE(n, 100u);
    EXPECT_NEAR(mitte(anteil, s.von, s.bis, n), 25, 1.25) << "duty, %";
  }
  std::filesystem::remove_all(ordner);
}
