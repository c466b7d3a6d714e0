// The real ostrelctl on the simulated machine, driven through a
// pseudo-terminal as an operator would: jog --keys steps exactly, moves
// while a key repeats and stops, and stops at the travel's end; a running
// program takes its keys and the control commands, and the terminal gets
// its mode back when the job ends.

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "kind_prozess.h"
#include "vcd_lesen.h"

namespace {

using std::chrono::milliseconds;

struct TPty {
  pid_t pid = -1;
  int fd = -1;
  std::string text;
  size_t ab = 0;

  // Reads until the output after the last match holds s, and moves past
  // it. False after 30 s or when the program ended.
  bool warten(const std::string& s) {
    const auto ende = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
      if (const size_t p = text.find(s, ab); p != std::string::npos) {
        ab = p + s.size();
        return true;
      }
      if (std::chrono::steady_clock::now() > ende || !lesen(100)) return false;
    }
  }
  bool lesen(int ms) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return true;
    char b[4096];
    const ssize_t n = read(fd, b, sizeof b);
    if (n <= 0) return false;
    text.append(b, static_cast<size_t>(n));
    return true;
  }
  void senden(std::string_view s) { ASSERT_EQ(write(fd, s.data(), s.size()), static_cast<ssize_t>(s.size())); }
  // Reads to the end and gives the exit status; the terminal's mode after
  // the program left it in lflag.
  int ende(tcflag_t& lflag) {
    while (lesen(100)) {
    }
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    termios t{};
    lflag = tcgetattr(fd, &t) == 0 ? t.c_lflag : 0;
    close(fd);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
};

class SteuerPty : public ::testing::Test {
 protected:
  void SetUp() override {
    ordner = ::testing::TempDir() + "ostrel_pty_" + std::to_string(getpid());
    std::filesystem::remove_all(ordner);
    std::filesystem::create_directories(ordner + "/run");
    setenv("XDG_STATE_HOME", (ordner + "/state").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (ordner + "/run").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("XDG_STATE_HOME");
    unsetenv("XDG_RUNTIME_DIR");
    std::filesystem::remove_all(ordner);
  }

  static std::vector<std::string> mitProfil(std::vector<std::string> args) {
    args.insert(args.begin(), {OSTRELCTL, "--driver=sim", "--profile=" OSTREL_SOURCE_DIR "/profiles/sim.toml"});
    return args;
  }
  // A command on pipes: its exit status, output and error.
  static int ctl(std::vector<std::string> args, std::string& aus, std::string& err, bool profil = true) {
    TKind k = kindStarten(profil ? mitProfil(std::move(args)) : [&] {
      args.insert(args.begin(), OSTRELCTL);
      return args;
    }());
    aus = kindLesen(k.aus);
    err = kindLesen(k.err);
    int status = 0;
    EXPECT_EQ(waitpid(k.pid, &status, 0), k.pid);
    close(k.aus);
    close(k.err);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  static nlohmann::json status() {
    std::string aus, err;
    EXPECT_EQ(ctl({"--json", "status"}, aus, err), 0) << err;
    return nlohmann::json::parse(aus, nullptr, false).value("status", nlohmann::json::object());
  }
  static TPty pty(std::vector<std::string> args) {
    args = mitProfil(std::move(args));
    winsize w{};
    w.ws_col = 250;
    w.ws_row = 24;
    TPty p;
    p.pid = forkpty(&p.fd, nullptr, nullptr, &w);
    if (p.pid == 0) {
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    EXPECT_GT(p.pid, 0);
    return p;
  }

  std::string ordner;
};

TEST_F(SteuerPty, JogKeysStepExactlyMoveWhileRepeatingAndStopAtTheTravel) {
  std::string aus, err;
  {
    // Not homed: said at the first key, and nothing moves.
    TPty u = pty({"jog", "--keys"});
    u.senden("\033[C");
    EXPECT_TRUE(u.warten("jog: refused: X is not homed: home first")) << u.text;
    u.senden("q");
    tcflag_t lflag = 0;
    EXPECT_EQ(u.ende(lflag), 0) << u.text;
    EXPECT_NE(u.text.find("position: X=0.000 Y=0.000 Z=0.000 mm"), std::string::npos) << u.text;
  }
  ASSERT_EQ(ctl({"home", "all"}, aus, err), 0) << err;
  ASSERT_EQ(ctl({"goto", "X=199.8", "Y=10", "Z=10"}, aus, err), 0) << err;
  TPty p = pty({"jog", "--keys"});
  ASSERT_TRUE(p.warten("jog continuous")) << p.text;

  p.senden("1");
  p.senden("\033[D");  // left: X -1 mm
  ASSERT_TRUE(p.warten("work X198.800 Y10.000")) << p.text.substr(p.ab);
  p.senden("3");
  for (int i = 1; i <= 10; ++i) {
    p.senden("\033[A");  // up: Y +0.01 mm
    char t[40];
    std::snprintf(t, sizeof t, "work X198.800 Y%.3f ", 10 + i * 0.01);
    ASSERT_TRUE(p.warten(t)) << p.text.substr(p.ab);
  }

  // Continuous: Z moves while PgUp repeats and stops once it does not.
  p.senden("0");
  const auto anfang = std::chrono::steady_clock::now();
  for (int i = 0; i < 15; ++i) {
    p.senden("\033[5~");
    std::this_thread::sleep_for(milliseconds(20));
  }
  const double sekunden = std::chrono::duration<double>(std::chrono::steady_clock::now() - anfang).count();
  // At rest the status line shows the same position again and again.
  double zMm = -1;
  for (int i = 0, gleich = 0; i < 500 && gleich < 10; ++i) {
    ASSERT_TRUE(p.lesen(20));
    const size_t m = p.text.rfind("| machine ");
    double x = 0, y = 0, z = 0;
    if (m == std::string::npos || std::sscanf(p.text.c_str() + m, "| machine X%lf Y%lf Z%lf", &x, &y, &z) != 3) continue;
    gleich = z == zMm ? gleich + 1 : 0;
    zMm = z;
    p.ab = p.text.size();
  }
  EXPECT_GT(zMm, 10.0);
  // Half of Z's top speed (9 mm/s): no further than the keys held and the
  // stop after them.
  EXPECT_LT(zMm, 10 + 4.5 * (sekunden + 0.2));

  // Right, continuously: stops at the travel's end (200 mm), not refused.
  for (int i = 0; i < 40; ++i) {
    p.senden("\033[C");
    std::this_thread::sleep_for(milliseconds(20));
  }
  ASSERT_TRUE(p.warten("AT LIMIT")) << p.text.substr(p.ab);
  p.senden("q");
  tcflag_t lflag = 0;
  EXPECT_EQ(p.ende(lflag), 0) << p.text;
  EXPECT_NE(p.text.find("position: X=200.000 Y=10.100 Z="), std::string::npos) << p.text.substr(p.ab);
  EXPECT_EQ(p.text.find("refused"), std::string::npos) << p.text;
  EXPECT_EQ(lflag & (ICANON | ECHO), static_cast<tcflag_t>(ICANON | ECHO));
  ASSERT_EQ(ctl({"where"}, aus, err), 0) << err;
  EXPECT_NE(aus.find("X: 200.000 mm (20000 steps), homed"), std::string::npos) << aus;
  EXPECT_NE(aus.find("Y: 10.100 mm (1010 steps), homed"), std::string::npos) << aus;
}

TEST_F(SteuerPty, ARunningProgramTakesItsKeysAndTheControlCommands) {
  std::string aus, err;
  // With no job running the control commands say so.
  EXPECT_EQ(ctl({"status"}, aus, err), 7);
  EXPECT_NE(err.find("status: no job runs on the port 0xDF88 (no control socket at " + ordner +
                     "/run/ostrel/sim-0xDF88-"),
            std::string::npos)
      << err;
  EXPECT_EQ(ctl({"override", "feed", "201"}, aus, err), 2);
  EXPECT_NE(err.find("the feed override is 1 to 200 percent, not '201'"), std::string::npos) << err;
  EXPECT_EQ(ctl({"override", "rapid", "75"}, aus, err), 2);
  EXPECT_EQ(ctl({"hold"}, aus, err, false), 2) << "no profile, no port to find the job by";
  EXPECT_NE(err.find("hold needs a machine profile"), std::string::npos) << err;

  ASSERT_EQ(ctl({"home", "all"}, aus, err), 0) << err;
  const std::string programm = ordner + "/lang.nc";
  std::ofstream(programm) << "G21 G90\nG1 X100 F300\nM2\n";
  TPty p = pty({"gcode", programm});
  ASSERT_TRUE(p.warten("running line 2")) << p.text;

  nlohmann::json s = status();
  EXPECT_EQ(s["active"], true);
  EXPECT_EQ(s["state"], "running");
  EXPECT_EQ(s["line"], 2);
  EXPECT_EQ(s["feed_mm_min"], 300.0);
  ASSERT_EQ(ctl({"override", "feed", "80"}, aus, err), 0) << err;
  ASSERT_TRUE(p.warten("feed 80% rapid 100%")) << p.text.substr(p.ab);
  ASSERT_EQ(ctl({"override", "rapid", "25"}, aus, err), 0) << err;
  p.senden("+");
  ASSERT_TRUE(p.warten("feed 90% rapid 25%")) << p.text.substr(p.ab);
  p.senden(" ");
  // The job's thread takes keys every few ms: asked again until it has.
  for (int i = 0; i < 200 && !status().value("hold_requested", false); ++i)
    std::this_thread::sleep_for(milliseconds(10));
  EXPECT_EQ(status()["hold_requested"], true);
  ASSERT_EQ(ctl({"resume"}, aus, err), 0) << err;
  EXPECT_NE(aus.find("resume: asked of the job"), std::string::npos) << aus;
  EXPECT_EQ(status()["hold_requested"], false);
  // Machine and work position in mm while it moves.
  s = status();
  EXPECT_GT(s["machine_mm"]["X"].get<double>(), 0.0);
  EXPECT_EQ(s["work_mm"]["X"], s["machine_mm"]["X"]);
  // s stops the job: it decelerates and ends, the terminal as it was, with
  // Ctrl-C's status: the program did not run to its end.
  p.senden("s");
  tcflag_t lflag = 0;
  EXPECT_EQ(p.ende(lflag), 130) << p.text;
  EXPECT_NE(p.text.find("gcode: aborted in line 2"), std::string::npos) << p.text.substr(p.ab);
  EXPECT_EQ(lflag & (ICANON | ECHO), static_cast<tcflag_t>(ICANON | ECHO));
  EXPECT_TRUE(std::filesystem::is_empty(ordner + "/run/ostrel")) << "the socket is gone";

  // Ctrl-C still ends a job (the terminal still sends its signal).
  TPty q = pty({"gcode", programm});
  ASSERT_TRUE(q.warten("running line 2")) << q.text;
  q.senden("\003");
  EXPECT_EQ(q.ende(lflag), 130) << q.text;
  EXPECT_NE(q.text.find("gcode: aborted in line 2"), std::string::npos) << q.text.substr(q.ab);
  EXPECT_EQ(lflag & (ICANON | ECHO), static_cast<tcflag_t>(ICANON | ECHO));
  EXPECT_TRUE(std::filesystem::is_empty(ordner + "/run/ostrel")) << "the socket is gone";

  // So does ostrelctl stop, with the status of the s key.
  TPty r = pty({"gcode", programm});
  ASSERT_TRUE(r.warten("running line 2")) << r.text;
  ASSERT_EQ(ctl({"stop"}, aus, err), 0) << err;
  EXPECT_EQ(r.ende(lflag), 130) << r.text;
  EXPECT_NE(r.text.find("gcode: aborted in line 2"), std::string::npos) << r.text.substr(r.ab);
  EXPECT_EQ(r.text.find("aborted by"), std::string::npos) << "no signal came: " << r.text;
  EXPECT_EQ(ctl({"resume"}, aus, err), 7);
}


// A blended program held twice and resumed through the control commands:
// the trace shows X slowing to rest and speeding up again at each hold,
// the steps per axis are those of an uninterrupted run, and the store
// stands where the trace says. Every wait is on the job's status.
TEST_F(SteuerPty, AProgramHeldTwiceMakesTheStepsOfAnUninterruptedRun) {
  std::string text;
  {
    std::ifstream ein(OSTREL_SOURCE_DIR "/profiles/sim.toml");
    std::ostringstream t;
    t << ein.rdbuf();
    text = t.str();
  }
  text.replace(text.find("path_mode = \"exact\""), 19, "path_mode = \"blend\"");
  const std::string profil = ordner + "/blend.toml", programm = ordner + "/kette.ngc";
  std::ofstream(profil) << text;
  // Up and to the right only, so that every step counts forward: 7 s at 20 mm/s.
  std::ofstream(programm) << "G21 G90 G64\nG1 X10 Y2 F1200\nG1 X30 Y6\nG1 X50 Y14\nG1 X80 Y20\n"
                             "G1 X110 Y30\nG1 X140 Y35\nM2\n";
  auto mit = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {OSTRELCTL, "--driver=sim", "--profile=" + profil});
    return args;
  };
  auto befehl = [&](std::vector<std::string> args) {
    std::string aus, err;
    args.insert(args.begin(), {"--driver=sim", "--profile=" + profil});
    const int st = ctl(std::move(args), aus, err, false);
    return std::make_pair(st, aus + err);
  };
  auto wo = [&] {
    std::string aus, err;
    EXPECT_EQ(ctl({"--driver=sim", "--profile=" + profil, "--json", "where"}, aus, err, false), 0) << err;
    return nlohmann::json::parse(aus, nullptr, false)["position_steps"];
  };
  // Status 7 (no job yet) reads as an empty status.
  auto jobStatus = [&] {
    std::string aus, err;
    ctl({"--driver=sim", "--profile=" + profil, "--json", "status"}, aus, err, false);
    const nlohmann::json j = nlohmann::json::parse(aus, nullptr, false);
    return j.is_object() ? j.value("status", nlohmann::json::object()) : nlohmann::json::object();
  };
  auto jobX = [&] { return jobStatus().value("machine_mm", nlohmann::json::object()).value("X", 0.0); };

  // X, Y and Z steps of a trace (all forward) and the hold gaps in X.
  struct TSpur {
    std::array<int64_t, 3> schritte{};
    std::vector<int64_t> x;  // X's rising edges, ns
  };
  auto spurLesen = [](const std::string& datei) {
    TSpur t;
    const TVcd v = vcdDateiLesen(datei);
    EXPECT_EQ(v.fehler, "") << datei;
    const int d[3] = {v.draht("X_STEP"), v.draht("Y_STEP"), v.draht("Z_STEP")};
    for (const TVcd::Aenderung& a : v.aenderungen)
      for (size_t i = 0; i < 3; ++i)
        if (a.draht == d[i] && a.wert == '1') {
          ++t.schritte[i];
          if (i == 0) t.x.push_back(a.zeit);
        }
    return t;
  };
  // Held at X = 20 mm and 60 mm, each time until the status says held
  // and for 200 ms more, then resumed.
  auto zweimalHalten = [&] {
      for (const double bei : {20.0, 60.0}) {
        double x = 0;
        for (int i = 0; i < 3000 && (x = jobX()) < bei; ++i) std::this_thread::sleep_for(milliseconds(5));
        ASSERT_GE(x, bei);
        ASSERT_EQ(befehl({"hold"}).first, 0);
        nlohmann::json s;
        for (int i = 0; i < 3000 && (s = jobStatus()).value("hold", "") != "held"; ++i)
          std::this_thread::sleep_for(milliseconds(5));
        ASSERT_EQ(s["hold"], "held");
        EXPECT_EQ(s["state"], "running");
        // Held for a while, standing still.
        std::this_thread::sleep_for(milliseconds(200));
        const nlohmann::json t = jobStatus();
        EXPECT_EQ(t["hold"], "held");
        EXPECT_EQ(t["machine_mm"], s["machine_mm"]) << "standing still while held";
        ASSERT_EQ(befehl({"resume"}).first, 0);
        for (int i = 0; i < 3000 && jobX() <= t["machine_mm"]["X"].get<double>(); ++i)
          std::this_thread::sleep_for(milliseconds(5));
      }
  };
  auto laufen = [&](const std::string& spur, bool halten) {
    EXPECT_EQ(befehl({"home", "all"}).first, 0);
    const nlohmann::json vorher = wo();
    TKind k = kindStarten(mit({"--trace=" + spur, "gcode", programm}));
    if (halten) {
      zweimalHalten();
      befehl({"resume"});  // after a failure above: the job must not stay held
    }
    const std::string aus = kindLesen(k.aus), err = kindLesen(k.err);
    int status = -1;
    EXPECT_EQ(waitpid(k.pid, &status, 0), k.pid);
    close(k.aus);
    close(k.err);
    EXPECT_EQ(status, 0) << aus << err;
    const nlohmann::json nachher = wo();
    const TSpur t = spurLesen(spur);
    EXPECT_EQ(nachher["x"].get<int64_t>() - vorher["x"].get<int64_t>(), t.schritte[0]) << "the store is the trace";
    EXPECT_EQ(nachher["y"].get<int64_t>() - vorher["y"].get<int64_t>(), t.schritte[1]) << "the store is the trace";
    EXPECT_EQ(nachher["z"].get<int64_t>() - vorher["z"].get<int64_t>(), t.schritte[2]) << "the store is the trace";
    return t;
  };

  const TSpur glatt = laufen(ordner + "/glatt.vcd", false);
  EXPECT_EQ(glatt.schritte, (std::array<int64_t, 3>{14000, 3500, 0}));
  const TSpur gehalten = laufen(ordner + "/gehalten.vcd", true);
  EXPECT_EQ(gehalten.schritte, glatt.schritte) << "the steps of the uninterrupted run";
  // Two gaps of 100 ms or more in X, each after a slowing down and before
  // a speeding up (the last and first few intervals around it).
  std::vector<size_t> luecken;
  for (size_t i = 1; i < gehalten.x.size(); ++i)
    if (gehalten.x[i] - gehalten.x[i - 1] >= 100'000'000) luecken.push_back(i);
  ASSERT_EQ(luecken.size(), 2u);
  for (const size_t l : luecken) {
    ASSERT_GT(l, 6u);
    ASSERT_LT(l + 6, gehalten.x.size());
    auto abstand = [&](size_t i) { return gehalten.x[i] - gehalten.x[i - 1]; };
    EXPECT_GT(abstand(l - 1), abstand(l - 5)) << "slows down to rest";
    EXPECT_LT(abstand(l + 5), abstand(l + 1)) << "speeds up again";
  }
  EXPECT_EQ(glatt.x.size(), gehalten.x.size());
}

}  // namespace
