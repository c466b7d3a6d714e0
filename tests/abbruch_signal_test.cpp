// ostrelctl as a process among others: every signal that would end it ends a
// running move at its next cycle instead (the driver is closed, the clock
// lines low, the trace complete, the session's priority set back); Ctrl-Z
// stops it only after that; and output it cannot write, inputs that never
// come and closed standard descriptors all get a defined answer.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "vcd_lesen.h"

namespace {

// The program in a session of its own, so that the session's priority
// (autogroup nice value) it lowers is nobody else's: a leader process starts
// a session, runs ostrelctl in it (in a process group of its own, which
// keeps Ctrl-Z working), and once ostrelctl has ended reports the session's
// nice value on `bericht` and exits with ostrelctl's status.
struct Prozess {
  pid_t leiter = -1;
  pid_t pid = -1;  // ostrelctl
  int aus = -1, err = -1, bericht = -1;
};

// vorExec runs in ostrelctl's process just before exec: the place for
// limits and descriptors.
Prozess starten(std::vector<std::string> args, const std::function<void()>& vorExec = {}) {
  int aus[2], err[2], bericht[2];
  EXPECT_EQ(pipe(aus), 0);
  EXPECT_EQ(pipe(err), 0);
  EXPECT_EQ(pipe(bericht), 0);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  Prozess p;
  p.leiter = fork();
  if (p.leiter == 0) {
    setsid();
    close(aus[0]);
    close(err[0]);
    close(bericht[0]);
    const pid_t kind = fork();
    if (kind == 0) {
      setpgid(0, 0);
      dup2(aus[1], 1);
      dup2(err[1], 2);
      for (int fd : {aus[1], err[1], bericht[1]}) close(fd);
      if (vorExec) vorExec();
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(aus[1]);
    close(err[1]);
    dprintf(bericht[1], "%d\n", kind);
    int status = 0;
    waitpid(kind, &status, 0);
    std::ifstream gruppe("/proc/self/autogroup");  // "/autogroup-123 nice 0"
    std::string name, wort, nice = "?";
    gruppe >> name >> wort >> nice;
    dprintf(bericht[1], "%s\n", nice.c_str());
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 200 + WTERMSIG(status));
  }
  close(aus[1]);
  close(err[1]);
  close(bericht[1]);
  p.aus = aus[0];
  p.err = err[0];
  p.bericht = bericht[0];
  char zeile[32] = {};
  for (size_t n = 0; n + 1 < sizeof zeile && read(p.bericht, zeile + n, 1) == 1 && zeile[n] != '\n'; ++n) {
  }
  p.pid = std::atoi(zeile);
  return p;
}

// Reads fd until it holds `bis` or is closed; gives up after 20 s.
std::string lesen(int fd, const std::string& bis = "") {
  std::string text;
  const auto ende = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < ende) {
    if (!bis.empty() && text.find(bis) != std::string::npos) break;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char puffer[512];
    const ssize_t n = read(fd, puffer, sizeof puffer);
    if (n <= 0) break;
    text.append(puffer, static_cast<size_t>(n));
  }
  return text;
}

struct Ende {
  int status;        // ostrelctl's exit status, 200 + N when signal N ended it
  std::string nice;  // the session's nice value after it ended
  std::string aus, err;
};

Ende warten(Prozess& p, std::string err = "") {
  Ende e;
  e.aus = lesen(p.aus);
  e.err = err + lesen(p.err);
  e.nice = lesen(p.bericht);
  if (!e.nice.empty() && e.nice.back() == '\n') e.nice.pop_back();
  int status = 0;
  EXPECT_EQ(waitpid(p.leiter, &status, 0), p.leiter);
  e.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  for (int fd : {p.aus, p.err, p.bericht}) close(fd);
  return e;
}

bool autogroupAn() {
  std::ifstream f("/proc/sys/kernel/sched_autogroup_enabled");
  int an = 0;
  return (f >> an) && an == 1;
}

// The trace was closed by the program (its closing comment is there) and
// every clock line ends low.
void spurGeschlossenTakteLow(const std::string& pfad) {
  const TVcd v = vcdDateiLesen(pfad);
  EXPECT_EQ(v.fehler, "") << pfad;
  EXPECT_NE(v.schluss.find("trace complete"), std::string::npos) << v.schluss;
  for (const char* takt : {"X_STEP", "Y_STEP", "Z_STEP"}) {
    const int d = v.draht(takt);
    ASSERT_GE(d, 0);
    char wert = v.anfang[static_cast<size_t>(d)];
    for (const TVcd::Aenderung& a : v.aenderungen)
      if (a.draht == d) wert = a.wert;
    EXPECT_EQ(wert, '0') << takt;
  }
}

// The process state letter from /proc (T: stopped), '?' once it has gone.
char zustand(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string zeile;
  std::getline(f, zeile);
  const size_t k = zeile.rfind(')');
  return k == std::string::npos || k + 2 >= zeile.size() ? '?' : zeile[k + 2];
}

// Whether the process catches SIGINT (its handler is in place) and sleeps in
// a wait: only then does a signal test what the program does with it, on a
// loaded machine as on an idle one.
bool wartetMitHandler(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  std::string wort;
  unsigned long long gefangen = 0;
  while (f >> wort) {
    if (wort == "SigCgt:") {
      f >> std::hex >> gefangen;
      break;
    }
  }
  return (gefangen & (1ull << (SIGINT - 1))) != 0 && zustand(pid) == 'S';
}

std::string spurPfad(const std::string& name) { return ::testing::TempDir() + name + std::to_string(getpid()); }

}  // namespace

TEST(AbbruchSignal, JedesEndendeSignalBeendetDieFahrtGeordnet) {
  const std::string spur = spurPfad("abbruch.vcd");
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF,
                     SIGIO, SIGPWR, SIGRTMIN, SIGRTMAX}) {
    SCOPED_TRACE(signal);
    // 100000 steps at 1200 steps/s would take well over a minute.
    Prozess p = starten({OSTRELCTL, "--driver=sim", "-v", "--trace=" + spur, "move", "100000", "0", "0"});
    // The worker's first words mean the move runs and the handlers stand.
    const std::string err = lesen(p.err, "motion worker:");
    ASSERT_NE(err.find("motion worker:"), std::string::npos) << err;
    ASSERT_EQ(kill(p.pid, signal), 0);
    const Ende e = warten(p, err);
    EXPECT_EQ(e.status, 128 + signal) << "200 + N: ended by the signal itself";
    EXPECT_NE(e.err.find("aborted by SIG"), std::string::npos) << e.err;
    EXPECT_NE(e.aus.find(" aborted\n"), std::string::npos) << e.aus;
    EXPECT_NE(e.aus.find("positions: X="), std::string::npos) << e.aus;
    EXPECT_EQ(e.aus.find("X=103000"), std::string::npos) << "the move did not run to its end";
    if (autogroupAn()) {
      EXPECT_EQ(e.nice, "0") << "the session's priority is set back";
    }
    spurGeschlossenTakteLow(spur);
  }
  std::remove(spur.c_str());
}

// Ctrl-Z: the move ends as on SIGINT, the priority is set back, and only then
// does the process stop; after fg the command is over, the rest of a run
// file does not run.
TEST(AbbruchSignal, StrgZHaeltErstNachDerFahrtAnUndEndetNachFg) {
  const std::string spur = spurPfad("anhalten.vcd");
  const std::string lauf = spurPfad("anhalten.run");
  std::ofstream(lauf) << "move 100000 0 0\nmove 0 100000 0\n";
  Prozess p = starten({OSTRELCTL, "--driver=sim", "-v", "--trace=" + spur, "run", lauf});
  const std::string err = lesen(p.err, "motion worker:");
  ASSERT_NE(err.find("motion worker:"), std::string::npos) << err;
  ASSERT_EQ(kill(p.pid, SIGTSTP), 0);
  const auto frist = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (zustand(p.pid) != 'T' && std::chrono::steady_clock::now() < frist)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(zustand(p.pid), 'T') << "stopped";
  if (autogroupAn()) {
    std::ifstream gruppe("/proc/" + std::to_string(p.pid) + "/autogroup");
    std::string name, wort, nice;
    gruppe >> name >> wort >> nice;
    EXPECT_EQ(nice, "0") << "set back before the process stopped";
  }
  spurGeschlossenTakteLow(spur);
  const std::string bisher = err + lesen(p.err, "stopped, ends when continued\n");
  EXPECT_NE(bisher.find("aborted by SIGTSTP; the driver is closed"), std::string::npos) << bisher;

  ASSERT_EQ(kill(p.pid, SIGCONT), 0);
  const Ende e = warten(p, bisher);
  EXPECT_EQ(e.status, 128 + SIGTSTP);
  EXPECT_NE(e.aus.find("move: X=100000 Y=0 Z=0 (start 400, work 1200, ramp 200 ms) aborted"), std::string::npos)
      << e.aus;
  EXPECT_EQ(e.aus.find("move: X=0"), std::string::npos) << "the run file did not go on: " << e.aus;
  EXPECT_NE(e.err.find(":1: run aborted here"), std::string::npos) << e.err;
  std::remove(spur.c_str());
  std::remove(lauf.c_str());
}

// Output that cannot be written ends the program with status 5 and a word
// on standard error, where before a signal killed it or it said nothing.
TEST(AbbruchSignal, VerloreneAusgabeEndetMitStatus5) {
  const std::string spur = spurPfad("verloren.vcd");
  const std::string lauf = spurPfad("verloren.run");
  std::ofstream(lauf) << "move 10 0 0\nmove 10 0 0\nmove 10 0 0\n";
  struct Fall {
    const char* name;
    std::vector<std::string> args;
    std::function<void()> vorExec;
    std::string meldung;
  };
  const Fall faelle[] = {
      {"standard output on a full disk",
       {OSTRELCTL, "--driver=sim", "move", "10", "0", "0"},
       [] {
         const int fd = open("/dev/full", O_WRONLY);
         dup2(fd, 1);
       },
       "ostrelctl: write error: No space left on device\n"},
      {"| true: the reader has gone",
       {OSTRELCTL, "--driver=sim", "run", lauf},
       [] {
         int leitung[2];
         if (pipe(leitung) != 0) _exit(126);
         close(leitung[0]);
         dup2(leitung[1], 1);
       },
       "ostrelctl: write error: Broken pipe\n"},
      {"ulimit -f: the trace outgrows the file size limit",
       {OSTRELCTL, "--driver=sim", "--trace=" + spur, "move", "20000", "0", "0", "--start=64000", "--work=64000"},
       [] {
         const rlimit grenze{100 * 1024, 100 * 1024};
         setrlimit(RLIMIT_FSIZE, &grenze);
       },
       "could not be written: File too large\n"},
      {"help on a full disk",
       {OSTRELCTL, "--help"},
       [] {
         const int fd = open("/dev/full", O_WRONLY);
         dup2(fd, 1);
       },
       "ostrelctl: write error: No space left on device\n"},
  };
  for (const Fall& f : faelle) {
    SCOPED_TRACE(f.name);
    Prozess p = starten(f.args, f.vorExec);
    const Ende e = warten(p);
    EXPECT_EQ(e.status, 5) << e.err;
    EXPECT_NE(e.err.find(f.meldung), std::string::npos) << e.err;
  }
  // The run stopped at its first lost output.
  {
    Prozess p = starten({OSTRELCTL, "--driver=sim", "run", lauf}, faelle[1].vorExec);
    const Ende e = warten(p);
    EXPECT_NE(e.err.find(":1: run stopped here"), std::string::npos) << e.err;
  }
  std::remove(spur.c_str());
  std::remove(lauf.c_str());
}

// A FIFO nobody opens from the other end, as run file or trace: the program
// waits, and a signal ends the wait.
TEST(AbbruchSignal, FifoOhneGegenstelleBleibtUnterbrechbar) {
  const std::string fifo = spurPfad("fifo");
  std::remove(fifo.c_str());
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Fall {
    std::vector<std::string> args;
    std::string meldung;
  };
  const Fall faelle[] = {
      {{OSTRELCTL, "--driver=sim", "run", fifo}, "cannot read run file '"},
      {{OSTRELCTL, "--driver=sim", "--trace=" + fifo, "inputs"}, "interrupted while waiting for a reader"},
  };
  for (const Fall& f : faelle) {
    Prozess p = starten(f.args);
    // Nothing it prints says it waits: wait until it catches SIGINT and
    // sleeps (a fixed time was too short on a loaded machine).
    const auto frist = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!wartetMitHandler(p.pid) && std::chrono::steady_clock::now() < frist)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(wartetMitHandler(p.pid)) << "never reached its wait";
    ASSERT_EQ(kill(p.pid, SIGINT), 0);
    const Ende e = warten(p);
    EXPECT_EQ(e.status, 128 + SIGINT) << e.err;
    EXPECT_NE(e.err.find(f.meldung), std::string::npos) << e.err;
    EXPECT_NE(e.err.find("aborted by SIGINT"), std::string::npos) << e.err;
  }
  std::remove(fifo.c_str());
}

// Started with standard input, output and error closed, the program's own
// files and pipes must not take their places: the trace stays a clean dump.
TEST(AbbruchSignal, GeschlosseneStandardkanaele) {
  const std::string spur = spurPfad("kanaele.vcd");
  Prozess p = starten({OSTRELCTL, "--driver=sim", "--trace=" + spur, "move", "10", "0", "0"}, [] {
    close(0);
    close(1);
    close(2);
  });
  const Ende e = warten(p);
  EXPECT_EQ(e.status, 0);
  spurGeschlossenTakteLow(spur);
  std::remove(spur.c_str());
}

#ifdef OSTREL_WINDOW
// The window on Ctrl-Z: it stops (after any move, which ends first), and
// after fg it goes on and takes the next command; a signal then ends it.
TEST(AbbruchSignal, StrgZHaeltDasFensterAnUndFgSetztEsFort) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  Prozess p = starten({OSTREL_WINDOW, "--driver=sim", "-v", "--sim-view=no"});
  std::string err = lesen(p.err, "ostrel: driver ");
  ASSERT_NE(err.find("ostrel: driver "), std::string::npos) << err;
  // The handlers stand before the driver line; the window's loop reads the
  // signal once it runs.
  ASSERT_EQ(kill(p.pid, SIGTSTP), 0);
  const auto frist = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (zustand(p.pid) != 'T' && std::chrono::steady_clock::now() < frist)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(zustand(p.pid), 'T') << "stopped";
  ASSERT_EQ(kill(p.pid, SIGCONT), 0);
  while (zustand(p.pid) == 'T' && std::chrono::steady_clock::now() < frist)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_NE(zustand(p.pid), '?') << "still running after fg";
  ASSERT_EQ(kill(p.pid, SIGTERM), 0);
  const Ende e = warten(p, err);
  EXPECT_EQ(e.status, 128 + SIGTERM) << e.err;
  EXPECT_NE(e.err.find("ostrel: stopped by SIGTSTP"), std::string::npos) << e.err;
}
#endif
