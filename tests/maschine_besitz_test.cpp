// The real programs in machine mode on the simulated machine, where more
// than one process or a hostile file is involved: one owner per port, a
// position that is unknown once it may be wrong, and every file the
// programs take (inputs and outputs) against a FIFO with no peer,
// /dev/zero, a symbolic link planted in a sticky folder and the command's
// own input; and a position kept across runs that small jogs never drift.

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "kind_prozess.h"
#include "lpt_pins.h"
#include "start_optionen.h"
#include "vcd_lesen.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct TErgebnis {
  int status = -1;
  std::string aus, err;
};

std::string lesen(const std::string& pfad) {
  std::ifstream ein(pfad, std::ios::binary);
  std::ostringstream s;
  s << ein.rdbuf();
  return s.str();
}

// Waits for the child at most `frist`; -1 when it still runs.
int warten(TKind& k, std::chrono::milliseconds frist) {
  const auto ende = std::chrono::steady_clock::now() + frist;
  for (;;) {
    int status = 0;
    const pid_t r = waitpid(k.pid, &status, WNOHANG);
    if (r == k.pid) {
      k.pid = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (std::chrono::steady_clock::now() >= ende) return -1;
    std::this_thread::sleep_for(10ms);
  }
}

TErgebnis beenden(TKind& k) {
  TErgebnis e;
  e.aus = kindLesen(k.aus);
  e.err = kindLesen(k.err);
  e.status = warten(k, 30s);
  close(k.aus);
  close(k.err);
  return e;
}

// Whether the process catches SIGINT and sleeps in a wait: only then does a
// signal test what the program does with it (a loaded machine may take long
// to get there).
bool wartetMitHandler(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  std::string wort, zustand;
  unsigned long long gefangen = 0;
  while (f >> wort) {
    if (wort == "State:") f >> zustand;
    if (wort == "SigCgt:") {
      f >> std::hex >> gefangen;
      break;
    }
  }
  return (gefangen & (1ull << (SIGINT - 1))) != 0 && zustand == "S";
}

class Besitz : public ::testing::Test {
 protected:
  void SetUp() override {
    ordner = ::testing::TempDir() + "ostrel_besitz_" + std::to_string(getpid());
    fs::remove_all(ordner);
    fs::create_directories(ordner + "/run");
    fs::permissions(ordner + "/run", fs::perms::owner_all);
    setenv("XDG_STATE_HOME", ordner.c_str(), 1);
    setenv("XDG_CONFIG_HOME", ordner.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (ordner + "/run").c_str(), 1);
    lager = ordner + "/ostrel/sim-0xDF88.json";
  }
  void TearDown() override {
    unsetenv("XDG_STATE_HOME");
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_RUNTIME_DIR");
    fs::remove_all(ordner);
  }

  static TKind ctl(std::vector<std::string> args) {
    args.insert(args.begin(), {OSTRELCTL, "--driver=sim", "--profile=" OSTREL_SOURCE_DIR "/profiles/sim.toml"});
    return kindStarten(args);
  }
  static TErgebnis lauf(std::vector<std::string> args) {
    TKind k = ctl(std::move(args));
    return beenden(k);
  }
  static nlohmann::json json(std::vector<std::string> args) {
    args.insert(args.begin(), "--json");
    const TErgebnis e = lauf(std::move(args));
    EXPECT_EQ(e.status, 0) << e.err;
    return nlohmann::json::parse(e.aus, nullptr, false);
  }
  // A move long enough to be caught running, started and under way.
  static TKind laufendeFahrt(const std::string& ziel) {
    // Slow enough (20 mm take 3 s) that a second program started on a busy
    // machine still finds it moving.
    TKind k = ctl({"-v", "goto", ziel, "--feed=400"});
    const std::string err = kindLesen(k.err, "motion worker:");
    EXPECT_NE(err.find("motion worker:"), std::string::npos) << err;
    return k;
  }

  std::string ordner, lager;
};

// Two programs on one port: the second mover is refused at once, a reader
// still answers, and the store ends where the machine's steps took it.
TEST_F(Besitz, EinBewegerJePortUndDasLagerFolgtDenSchritten) {
  ASSERT_EQ(lauf({"home", "all"}).status, 0);
  const std::vector<std::vector<std::string>> zweite = {{"move", "0", "500", "0"}, {"home", "z"}, {"sim-reset"}};
  int64_t x = 0;
  for (const auto& zweiter : zweite) {
    x = x == 0 ? 2000 : 0;
    TKind erster = laufendeFahrt("X=" + std::to_string(x / 100));
    const TErgebnis z = lauf(zweiter);
    EXPECT_EQ(z.status, 1) << zweiter[0] << ": " << z.err;
    EXPECT_NE(z.err.find("busy: PID " + std::to_string(erster.pid) + " is using the port"), std::string::npos)
        << zweiter[0] << ": " << z.err;
    const TErgebnis w = lauf({"where"});
    EXPECT_EQ(w.status, 0) << "a reader still answers: " << w.err;
    const TErgebnis e = beenden(erster);
    EXPECT_EQ(e.status, 0) << e.err;
    EXPECT_EQ(e.err.find("did not finish"), std::string::npos) << e.err;

    const nlohmann::json j = json({"where"});
    EXPECT_EQ(j["position_steps"], (nlohmann::json{{"x", x}, {"y", 0}, {"z", 0}})) << zweiter[0];
    EXPECT_EQ(j["homed"], (nlohmann::json{{"x", true}, {"y", true}, {"z", true}})) << zweiter[0];
    // The simulated machine made exactly these steps (homed at 101).
    EXPECT_EQ(j["positions"], (nlohmann::json{{"x", x + 101}, {"y", 101}, {"z", 101}})) << zweiter[0];
  }
}

// Killed mid-move: the position is unknown, every move but homing refused
// whatever its target, a move in steps does not make it known, and the
// simulated machine is not back where the move started.
TEST_F(Besitz, NachKill9IstDiePositionUnbekannt) {
  ASSERT_EQ(lauf({"home", "all"}).status, 0);
  ASSERT_EQ(lauf({"goto", "X=20"}).status, 0);
  TKind k = laufendeFahrt("X=60");
  std::this_thread::sleep_for(300ms);
  ASSERT_EQ(kill(k.pid, SIGKILL), 0);
  EXPECT_EQ(beenden(k).status, 128 + SIGKILL);

  for (const std::vector<std::string>& befehl :
       std::vector<std::vector<std::string>>{{"goto", "X=20"}, {"jog", "X=0"}, {"move", "100", "0", "0"}}) {
    const TErgebnis e = lauf(befehl);
    EXPECT_EQ(e.status, 2) << befehl[0] << ": " << e.aus << e.err;
    EXPECT_NE(e.err.find("not homed: home first"), std::string::npos) << befehl[0] << ": " << e.err;
  }
  // --unhomed moves, and the position stays unknown.
  EXPECT_EQ(lauf({"--unhomed", "jog", "X=1"}).status, 0);
  const TErgebnis w = lauf({"where"});
  EXPECT_NE(w.aus.find("X: unknown, not homed"), std::string::npos) << w.aus;
  const nlohmann::json j = json({"where"});
  EXPECT_EQ(j["known"], false);
  EXPECT_GT(j["positions"]["x"].get<int64_t>(), 2101 + 100) << "the simulated machine is not where the move began";
  EXPECT_EQ(j["position_steps"]["x"], 2000 + 100) << "the store counts on from what it knew";

  // Homing every axis finds it again.
  ASSERT_EQ(lauf({"home", "all"}).status, 0);
  EXPECT_EQ(json({"where"})["known"], true);
  EXPECT_EQ(lauf({"goto", "X=20"}).status, 0);
}

// A stored position no machine of this profile can have is not trusted.
TEST_F(Besitz, UnmoeglicheGespeichertePositionIstUnbekannt) {
  for (const int64_t x : {int64_t{900000}, int64_t{1} << 40, int64_t{-900000}}) {
    fs::create_directories(ordner + "/ostrel");
    std::ofstream(lager) << nlohmann::json{{"format", "ostrel-position"}, {"version", 1},
                                           {"port", "sim 0xDF88"},       {"state", "idle"},
                                           {"position_steps", {x, 0, 0}}, {"homed", {true, true, true}}}
                                .dump();
    const TErgebnis w = lauf({"where"});
    EXPECT_EQ(w.status, 0) << w.err;
    EXPECT_NE(w.aus.find("X: unknown, not homed"), std::string::npos) << x << ": " << w.aus;
    EXPECT_NE(w.err.find("position unknown"), std::string::npos) << w.err;
    const TErgebnis g = lauf({"goto", "X=10"});
    EXPECT_EQ(g.status, 2) << x << ": " << g.aus;
    EXPECT_NE(g.err.find("home first"), std::string::npos) << g.err;
  }
}

// Jogs add to the commanded target in mm, never to the rounded steps: N
// jogs of d move round(N * d * steps/mm) steps (100 steps/mm here), a goto
// sets the target exactly, homing resets it, and the store keeps it from
// one run of ostrelctl to the next.
TEST_F(Besitz, KleineJogsDriftenNie) {
  struct TFall {
    const char* name;
    std::vector<std::vector<std::string>> befehle;  // after home all and goto X=20
    int64_t xSchritte;
  };
  auto jogs = [](int n, const std::string& achse) {
    return std::vector<std::vector<std::string>>(static_cast<size_t>(n), {"jog", achse});
  };
  auto dazu = [](std::vector<std::vector<std::string>> a, const std::vector<std::vector<std::string>>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const std::vector<TFall> faelle = {
      {"10 x 0.006", jogs(10, "X=0.006"), 2006},
      {"10 x 0.004", jogs(10, "X=0.004"), 2004},
      {"10 x -0.003", jogs(10, "X=-0.003"), 1997},
      {"goto then jogs", dazu({{"goto", "X=20.004"}}, jogs(5, "X=0.004")), 2002},
      {"goto resets the target", dazu(dazu(jogs(3, "X=0.004"), {{"goto", "X=20"}}), jogs(1, "X=0.004")), 2000},
      {"other axis between", dazu(dazu(jogs(3, "X=0.004"), {{"jog", "Y=1"}}), jogs(2, "X=0.004")), 2002},
      {"homing resets it", dazu(dazu(jogs(3, "X=0.004"), {{"home", "x"}}), {{"jog", "X=20.004"}}),
       2000},
  };
  ASSERT_EQ(lauf({"home", "all"}).status, 0);
  for (const TFall& f : faelle) {
    ASSERT_EQ(lauf({"goto", "X=20"}).status, 0) << f.name;
    for (const auto& b : f.befehle) {
      const TErgebnis e = lauf(b);
      ASSERT_EQ(e.status, 0) << f.name << ": " << b[0] << " " << b[1] << ": " << e.err;
    }
    const nlohmann::json j = json({"where"});
    EXPECT_EQ(j["position_steps"]["x"], f.xSchritte) << f.name;
    // The simulated machine made those steps (homed at 101).
    EXPECT_EQ(j["positions"]["x"], f.xSchritte + 101) << f.name;
  }
}

// The preview is an output like any: no link followed, never the program
// it draws, a write error exit 5 with its reason, a FIFO without a reader
// refused at once.
TEST_F(Besitz, VorschauSchreibtNurWasSieDarf) {
  const std::string prog = ordner + "/prog.ngc";
  const std::string text = "G1 X10 F600\nM2\n";
  std::ofstream(prog) << text;
  const std::string klebrig = ordner + "/tmp";
  fs::create_directories(klebrig);
  fs::permissions(klebrig, fs::perms::all | fs::perms::sticky_bit);
  const std::string opfer = ordner + "/opfer.txt";
  std::ofstream(opfer) << "keep me";
  fs::create_symlink(opfer, klebrig + "/bild.svg");
  const std::string fifo = ordner + "/bild.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

  struct Fall {
    std::string svg, erwartet;
    int status;
  };
  const Fall faelle[] = {
      {klebrig + "/bild.svg", "symbolic link", 5},
      {prog, "it is an input of this command", 5},
      {"/dev/full", "cannot write the preview to '/dev/full': No space left on device", 5},
      {fifo, "a FIFO with no reader", 5},
      {ordner + "/gut.svg", "", 0},
  };
  for (const Fall& f : faelle) {
    TKind k = ctl({"gcode", prog, "--dry-run", "--svg=" + f.svg});
    const int status = warten(k, 3s);
    if (status < 0) kill(k.pid, SIGKILL);
    const TErgebnis e = beenden(k);
    EXPECT_EQ(status, f.status) << f.svg << ": " << e.err;
    if (!f.erwartet.empty()) {
      EXPECT_NE(e.err.find(f.erwartet), std::string::npos) << f.svg << ": " << e.err;
    }
  }
  EXPECT_EQ(lesen(opfer), "keep me");
  EXPECT_EQ(lesen(prog), text);
  EXPECT_NE(lesen(ordner + "/gut.svg").find("<svg"), std::string::npos);
}

// Every file a program takes, against what could hang it or have it
// overwrite something: each is refused at once or ends within a second of
// SIGINT, and no file is overwritten.
TEST_F(Besitz, JedeDateiEndetOderWirdAbgelehnt) {
  const std::string klebrig = ordner + "/tmp";
  fs::create_directories(klebrig);
  fs::permissions(klebrig, fs::perms::all | fs::perms::sticky_bit);
  const std::string profil = ordner + "/sim.toml";
  fs::copy_file(OSTREL_SOURCE_DIR "/profiles/sim.toml", profil);
  const std::string prog = ordner + "/prog.ngc";
  std::ofstream(prog) << "G1 X1 F600\nM2\n";
  const std::string skript = ordner + "/job.run";
  std::ofstream(skript) << "where\n";
  const std::string opfer = ordner + "/opfer.txt";
  std::ofstream(opfer) << "keep me";
  const std::string fifo = ordner + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  fs::create_symlink(opfer, klebrig + "/link");
  fs::create_directories(ordner + "/ostrel");

  // What each file option is given, by kind of trap. "@" stands for the
  // command's own input.
  struct Falle {
    std::string name, pfad;
  };
  const Falle fallen[] = {{"fifo", fifo}, {"zero", "/dev/zero"}, {"link", klebrig + "/link"}, {"own", "@"}};
  struct Option {
    std::string name;
    std::string programm;
    std::vector<std::string> args;  // "%" is the file under test
    std::string eigene;              // the command's own input
    bool lager = false;              // the file is planted as the position store
  };
  const std::string ctlProg = OSTRELCTL;
  std::vector<Option> optionen = {
      {"ctl --profile", ctlProg, {"--driver=sim", "--profile=%", "where"}, profil},
      {"ctl store", ctlProg, {"--driver=sim", "--profile=" + profil, "goto", "X=1"}, profil, true},
      {"ctl run", ctlProg, {"--driver=sim", "--profile=" + profil, "run", "%"}, skript},
      {"ctl gcode", ctlProg, {"--driver=sim", "--profile=" + profil, "gcode", "%", "--dry-run"}, prog},
      {"ctl --svg", ctlProg, {"--driver=sim", "--profile=" + profil, "gcode", prog, "--dry-run", "--svg=%"}, prog},
      {"ctl --trace", ctlProg, {"--driver=sim", "--profile=" + profil, "--trace=%", "where"}, profil},
  };
#ifdef OSTREL_WINDOW
  // The view (ostrelsim) takes no file: only the descriptor its window hands it.
  const std::string fenster = OSTREL_WINDOW;
  optionen.push_back({"window --profile", fenster, {"--driver=sim", "--sim-view=no", "--profile=%"}, profil});
  optionen.push_back({"window store", fenster, {"--driver=sim", "--sim-view=no", "--profile=" + profil}, profil, true});
  optionen.push_back(
      {"window --trace", fenster, {"--driver=sim", "--sim-view=no", "--profile=" + profil, "--trace=%"}, profil});
#endif
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  for (const Option& o : optionen) {
    for (const Falle& f : fallen) {
      const std::string pfad = f.pfad == "@" ? o.eigene : f.pfad;
      const std::string vorherEigene = lesen(o.eigene);
      fs::remove(lager);
      std::string laufPfad = pfad;
      if (o.lager && f.name == "fifo") {
        // The store itself is the trap.
        ASSERT_EQ(mkfifo(lager.c_str(), 0600), 0);
      } else if (o.lager) {
        fs::create_symlink(pfad, lager);
      }
      std::vector<std::string> args = {o.programm};
      for (std::string a : o.args) {
        if (const size_t p = a.find('%'); p != std::string::npos) a.replace(p, 1, laufPfad);
        args.push_back(a);
      }
      const std::string fall = o.name + " / " + f.name;
      TKind k = kindStarten(args);
      int status = warten(k, 1500ms);
      if (status < 0) {
        kill(k.pid, SIGINT);
        // A second is what it needs; the margin is for a loaded machine.
        status = warten(k, 5s);
        if (status < 0) {
          ADD_FAILURE() << fall << ": still running 5 s after SIGINT";
          kill(k.pid, SIGKILL);
        }
      }
      const TErgebnis e = beenden(k);
      EXPECT_EQ(lesen(opfer), "keep me") << fall << ": " << e.err;
      EXPECT_EQ(lesen(o.eigene), vorherEigene) << fall << ": " << e.err;
      fs::remove(lager);
    }
  }
  unsetenv("QT_QPA_PLATFORM");
}

// Another program holding the store's lock for ever: the move waits for it,
// and SIGINT ends the wait.
TEST_F(Besitz, WartenAufDieLagerSperreEndetMitSigint) {
  ASSERT_EQ(lauf({"where"}).status, 0);
  fs::create_directories(ordner + "/ostrel");
  const int sperre = open((lager + ".lock").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(sperre, 0);
  ASSERT_EQ(flock(sperre, LOCK_EX), 0);
  TKind k = ctl({"--unhomed", "goto", "X=12"});
  const auto frist = std::chrono::steady_clock::now() + 20s;
  while (!wartetMitHandler(k.pid) && std::chrono::steady_clock::now() < frist) std::this_thread::sleep_for(10ms);
  std::this_thread::sleep_for(200ms);
  ASSERT_EQ(warten(k, 0ms), -1) << "waits for the lock";
  kill(k.pid, SIGINT);
  const int status = warten(k, 1s);
  if (status < 0) kill(k.pid, SIGKILL);
  const TErgebnis e = beenden(k);
  EXPECT_EQ(status, 128 + SIGINT) << "still running 1 s after SIGINT: " << e.err;
  EXPECT_NE(e.err.find("aborted by SIGINT"), std::string::npos) << e.err;
  close(sperre);
}

// A program on standard input is a stream: a pipe whose writer never
// writes leaves the command waiting, and SIGINT ends the wait, in the dry
// run as in the run on the machine.
TEST_F(Besitz, ProgrammAufStandardeingabeEndetMitSigint) {
  for (const bool trocken : {true, false}) {
    SCOPED_TRACE(trocken ? "dry run" : "run");
    int rohr[2];
    ASSERT_EQ(pipe(rohr), 0);
    const int stdinVorher = dup(0);
    dup2(rohr[0], 0);
    std::vector<std::string> args = {"gcode", "-"};
    if (trocken) args.push_back("--dry-run");
    TKind k = ctl(args);
    dup2(stdinVorher, 0);
    close(stdinVorher);
    close(rohr[0]);
    const auto frist = std::chrono::steady_clock::now() + 20s;
    while (!wartetMitHandler(k.pid) && std::chrono::steady_clock::now() < frist) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(warten(k, 0ms), -1) << "waits for the program";
    kill(k.pid, SIGINT);
    const int status = warten(k, 1s);
    if (status < 0) kill(k.pid, SIGKILL);
    const TErgebnis e = beenden(k);
    EXPECT_EQ(status, 128 + SIGINT) << "still running 1 s after SIGINT: " << e.err;
    EXPECT_NE(e.err.find("aborted by SIGINT"), std::string::npos) << e.err;
    close(rohr[1]);
  }
}

#ifdef OSTREL_WINDOW
// The window whose trace cannot be written ends on the first SIGTERM, at
// start and later: no box opened after the signal holds it open.
TEST_F(Besitz, FensterEndetBeimErstenSigtermOhneSchreibbareSpur) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  for (const auto warte : {300ms, 1500ms}) {
    TKind k = kindStarten({OSTREL_WINDOW, "--driver=sim", "--sim-view=no", "--trace=/dev/full"});
    std::this_thread::sleep_for(warte);
    kill(k.pid, SIGTERM);
    const int status = warten(k, 2s);
    if (status < 0) kill(k.pid, SIGKILL);
    const TErgebnis e = beenden(k);
    EXPECT_EQ(status, 128 + SIGTERM) << "after " << warte.count() << " ms: " << e.err;
  }
  unsetenv("QT_QPA_PLATFORM");
}
#endif

// The simulated card of every program starts with its four outputs "reset",
// as the programs document (a view of any of them shows them so).
TEST(SimKarte, StartetMitAllenAusgaengenRueckgesetzt) {
  TStartOptionen o;
  o.treiber = TTreiberArt::Sim;
  const TEingerichtet e = treiberEinrichten(o);
  ASSERT_TRUE(e.karte) << e.fehler;
  for (const TlptLeitung& l : kLptAusgaenge) EXPECT_EQ(e.karte->steuer() & l.maske(), l.maske()) << static_cast<int>(l.pin);
}

// X's last step interval in a trace and its shortest (0, 0 when the trace
// is unreadable or holds fewer than 100 steps of X).
std::pair<int64_t, int64_t> letzterUndKuerzesterTakt(const std::string& spur) {
  const TVcd v = vcdDateiLesen(spur);
  EXPECT_EQ(v.fehler, "");
  const int x = v.draht("X_STEP");
  std::vector<int64_t> flanken;
  for (const TVcd::Aenderung& a : v.aenderungen)
    if (a.draht == x && a.wert == '1') flanken.push_back(a.zeit);
  EXPECT_GT(flanken.size(), 100u);
  if (x < 0 || flanken.size() < 100) return {0, 0};
  int64_t kuerzester = INT64_MAX;
  for (size_t i = 1; i < flanken.size(); ++i) kuerzester = std::min(kuerzester, flanken[i] - flanken[i - 1]);
  return {flanken.back() - flanken[flanken.size() - 2], kuerzester};
}

}  // namespace

// Ctrl-C in a blended chain at full feed: the first decelerates along the
// path and ends the program with the axes homed at the exact position; a
// second during that deceleration stops at once, and the axis that was
// moving is no longer homed. The profile's acceleration is low (X takes
// a second to stop from 50 mm/s), so that the second signal comes well
// inside the deceleration on a loaded machine too.
TEST_F(Besitz, StrgCBremstErstUndEinZweitesStopptSofort) {
  std::string text = lesen(OSTREL_SOURCE_DIR "/profiles/sim.toml");
  for (size_t p; (p = text.find("acceleration_mm_s2 = 500.0")) != std::string::npos;)
    text.replace(p, 26, "acceleration_mm_s2 = 50.00");
  text.replace(text.find("path_mode = \"exact\""), 19, "path_mode = \"blend\"");
  const std::string profil = ordner + "/langsam.toml", programm = ordner + "/kette.ngc";
  std::ofstream(profil) << text;
  // Out along X and back in a chain of short lines, 3000 mm/min: 8 s.
  {
    std::ofstream p(programm);
    p << "G21 G90 G64\nG1 X1 F3000\n";
    for (int i = 1; i <= 4; ++i)
      for (int x = 5; x <= 100; x += 5) p << "G1 X" << (i % 2 ? x : 100 - x) << "\n";
    p << "M2\n";
  }
  auto ctlMit = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {OSTRELCTL, "--driver=sim", "--profile=" + profil});
    return kindStarten(args);
  };
  struct Fall {
    const char* was;
    int signale;
  };
  for (const Fall f : {Fall{"once", 1}, Fall{"twice", 2}}) {
    SCOPED_TRACE(f.was);
    ASSERT_EQ(lauf({"home", "all"}).status, 0);
    const std::string spur = ordner + "/strg_c.vcd";
    TKind k = ctlMit({"-v", "--json", "--trace=" + spur, "gcode", programm});
    const std::string anfang = kindLesen(k.err, "motion worker:");
    ASSERT_NE(anfang.find("motion worker:"), std::string::npos) << anfang;
    // Under way at full feed (the ramp takes a second).
    std::this_thread::sleep_for(1500ms);
    ASSERT_EQ(kill(k.pid, SIGINT), 0);
    if (f.signale == 2) {
      std::this_thread::sleep_for(100ms);
      ASSERT_EQ(kill(k.pid, SIGINT), 0);
    }
    const TErgebnis e = beenden(k);
    EXPECT_EQ(e.status, 128 + SIGINT) << e.err;
    const auto j = nlohmann::json::parse(e.aus.substr(e.aus.rfind("\n{") == std::string::npos ? 0 : e.aus.rfind("\n{")),
                                         nullptr, false);
    EXPECT_EQ(j["gcode"]["aborted"], true) << e.aus;
    TKind w = ctlMit({"--json", "where"});
    const TErgebnis we = beenden(w);
    const nlohmann::json wo = nlohmann::json::parse(we.aus, nullptr, false);
    EXPECT_EQ(wo["position_steps"]["x"].get<int64_t>() + 101, wo["positions"]["x"].get<int64_t>())
        << "the steps counted are the machine's";
    EXPECT_GT(wo["position_steps"]["x"].get<int64_t>(), 2000) << "it was under way";
    const nlohmann::json homed = wo["homed"];
    // The trace: X's last interval against its shortest (at full feed).
    const auto [letzter, kuerzester] = letzterUndKuerzesterTakt(spur);
    if (f.signale == 1) {
      EXPECT_GT(letzter, 10 * kuerzester) << "decelerated to rest";
    } else {
      EXPECT_LT(letzter, 3 * kuerzester) << "cut off at speed";
    }
    if (f.signale == 1) {
      EXPECT_EQ(homed, nlohmann::json({{"x", true}, {"y", true}, {"z", true}})) << "decelerated: still homed";
      EXPECT_EQ(wo["known"], true);
    } else {
      EXPECT_EQ(homed, nlohmann::json({{"x", false}, {"y", true}, {"z", true}})) << "X was cut off from speed";
      EXPECT_NE(e.err.find("the position of X is unsure, home first"), std::string::npos) << e.err;
    }
  }
}

// The same for a goto (a vector move with its own ramp): the first Ctrl-C
// ramps it down along its line and keeps X homed at the exact position, a
// second while it does cuts it off and X is no longer homed.
TEST_F(Besitz, StrgCBeimGotoBremstErstUndEinZweitesStopptSofort) {
  std::string text = lesen(OSTREL_SOURCE_DIR "/profiles/sim.toml");
  for (size_t p; (p = text.find("acceleration_mm_s2 = 500.0")) != std::string::npos;)
    text.replace(p, 26, "acceleration_mm_s2 = 50.00");
  const std::string profil = ordner + "/langsam.toml";
  std::ofstream(profil) << text;
  auto ctlMit = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {OSTRELCTL, "--driver=sim", "--profile=" + profil});
    return kindStarten(args);
  };
  for (const int signale : {1, 2}) {
    SCOPED_TRACE(signale);
    ASSERT_EQ(lauf({"home", "all"}).status, 0);
    const std::string spur = ordner + "/goto.vcd";
    // The ramp raises the rate by a step per step: from 2 mm/s it takes
    // 1.5 s to reach about 9 mm/s, and as long to come down again.
    TKind k = ctlMit({"-v", "--json", "--trace=" + spur, "goto", "X=100", "--feed=3000"});
    const std::string anfang = kindLesen(k.err, "motion worker:");
    ASSERT_NE(anfang.find("motion worker:"), std::string::npos) << anfang;
    std::this_thread::sleep_for(1500ms);
    ASSERT_EQ(kill(k.pid, SIGINT), 0);
    if (signale == 2) {
      std::this_thread::sleep_for(100ms);
      ASSERT_EQ(kill(k.pid, SIGINT), 0);
    }
    const TErgebnis e = beenden(k);
    EXPECT_EQ(e.status, 128 + SIGINT) << e.err;
    TKind w = ctlMit({"--json", "where"});
    const TErgebnis we = beenden(w);
    const nlohmann::json wo = nlohmann::json::parse(we.aus, nullptr, false);
    EXPECT_EQ(wo["position_steps"]["x"].get<int64_t>() + 101, wo["positions"]["x"].get<int64_t>())
        << "the steps counted are the machine's";
    const int64_t x = wo["position_steps"]["x"].get<int64_t>();
    EXPECT_GT(x, 300) << "it was under way";
    EXPECT_LT(x, 10000) << "it did not reach the target";
    const auto [letzter, kuerzester] = letzterUndKuerzesterTakt(spur);
    if (signale == 1) {
      EXPECT_GT(letzter, 3 * kuerzester) << "decelerated to its start rate";
      EXPECT_EQ(wo["homed"], nlohmann::json({{"x", true}, {"y", true}, {"z", true}})) << "still homed";
      EXPECT_EQ(wo["known"], true);
    } else {
      EXPECT_LT(letzter, 3 * kuerzester) << "cut off at speed";
      EXPECT_EQ(wo["homed"], nlohmann::json({{"x", false}, {"y", true}, {"z", true}})) << "X was cut off from speed";
    }
  }
}
