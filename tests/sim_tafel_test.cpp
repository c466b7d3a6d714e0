// The shared Tafel between a program with a simulated card and the
// simulator view: who gets the name, what a crash leaves and who takes it
// over, whose Tafeln are refused, how the view finds and follows a
// machine, and the view as a child process that ends with its writer and
// with the operator window.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <signal.h>
#include <spawn.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "ansicht_quelle.h"
#include "sim_ansicht_prozess.h"
#include "sim_karte.h"
#include "tafel_schutz.h"
#include "sim_tafel.h"
#include "sim_spiegel.h"

extern char** environ;

namespace {

// A name of this test's own, so that a view the developer runs is not
// disturbed; removed whatever the test leaves.
class Tafel : public ::testing::Test {
 protected:
  void TearDown() override { shm_unlink(name.c_str()); }

  // A program with a simulated card on the Tafel.
  struct Schreiber {
    sim::TSimKarte karte;
    std::unique_ptr<sim::TSimTafel> tafel;
    std::unique_ptr<sim::TSimSpiegel> spiegel;
  };
  std::unique_ptr<Schreiber> schreiber(bool ersatz = false) {
    auto s = std::make_unique<Schreiber>();
    std::string grund;
    s->tafel = sim::simTafelAnlegen(name, ersatz, grund);
    if (!s->tafel) return nullptr;
    s->spiegel = std::make_unique<sim::TSimSpiegel>(s->tafel->abbild(), s->karte, 1000, getpid());
    s->karte.setSpiegel(s->spiegel.get());
    return s;
  }

  const std::string name = "/ostrel-sim-test-" + std::to_string(getpid());
};

}  // namespace

TEST_F(Tafel, DerErsteSchreiberHatDenNamenDerZweiteNicht) {
  auto erster = schreiber();
  ASSERT_TRUE(erster);
  EXPECT_EQ(erster->tafel->name(), name);
  struct stat st {};
  ASSERT_EQ(stat(("/dev/shm" + name).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  std::string grund;
  EXPECT_EQ(sim::simTafelAnlegen(name, false, grund), nullptr);
  EXPECT_EQ(grund, name + " is held by another running program");
  // The window takes an unnamed one for its own view instead.
  auto ersatz = sim::simTafelAnlegen(name, true, grund);
  ASSERT_TRUE(ersatz);
  EXPECT_EQ(ersatz->name(), "");
  EXPECT_GE(ersatz->fd(), 0);

  auto leser = sim::simTafelOeffnen(name, grund);
  ASSERT_TRUE(leser) << grund;
  EXPECT_EQ(leser->abbild().schreiberPid.load(), getpid());
  EXPECT_TRUE(sim::simSchreiberLebt(leser->abbild()));

  // The writer ends: its name goes; the reader still has the last state.
  erster->karte.schreiben(erster->karte.basis(), 0x03);
  erster.reset();
  EXPECT_FALSE(sim::simSchreiberLebt(leser->abbild()));
  EXPECT_FALSE(leser->nochUnterName(name));
  sim::TSimZustand z;
  ASSERT_TRUE(sim::simZustandLesen(leser->abbild(), z));
  EXPECT_EQ(z.position[0], 3001);
  EXPECT_EQ(sim::simTafelOeffnen(name, grund), nullptr);
  EXPECT_EQ(grund, "no simulated machine is running");
}

// The second window on the simulated machine: the name is held, so its view
// gets an unnamed Tafel, which must be the user's alone (a memfd starts at
// 0777, which the view refuses) and sealed at its size.
TEST_F(Tafel, DieErsatztafelIstPrivatUndVersiegelt) {
  auto erster = schreiber();
  ASSERT_TRUE(erster);
  auto zweiter = schreiber(true);
  ASSERT_TRUE(zweiter);
  EXPECT_EQ(zweiter->tafel->name(), "");
  struct stat st {};
  ASSERT_EQ(fstat(zweiter->tafel->fd(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::string grund;
  auto quelle = TAnsichtQuelle::folgen(dup(zweiter->tafel->fd()), grund);
  ASSERT_TRUE(quelle) << grund;
  EXPECT_EQ(quelle->pruefen(0), TQuellLage::Laeuft);
  EXPECT_EQ(ftruncate(zweiter->tafel->fd(), 0), -1) << "sealed against shrinking";
  EXPECT_EQ(errno, EPERM);
}

// Any process of the user may cut the named Tafel short while a machine
// runs: neither the writer nor a reader may die of it (SIGBUS). The record
// then reads as zero, which the view takes as "not set up".
TEST_F(Tafel, EineAbgeschnitteneTafelToetetNiemanden) {
  auto s = schreiber();
  ASSERT_TRUE(s);
  std::string grund;
  auto leser = sim::simTafelOeffnen(name, grund);
  ASSERT_TRUE(leser) << grund;
  const int fd = shm_open(name.c_str(), O_RDWR, 0);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, 0), 0);
  close(fd);
  // The writer goes on: the card moves X and publishes it.
  s->karte.schreiben(s->karte.basis(), 0x01);
  s->karte.schreiben(s->karte.basis(), 0x03);
  EXPECT_EQ(s->karte.maschine().position(sim::TAchse::X), 3001);
  EXPECT_EQ(leser->abbild().kennung.load(), 0u);
  EXPECT_FALSE(sim::simSchreiberLebt(leser->abbild()));
  EXPECT_TRUE(sim::tafelAbgeschnitten());
}

TEST_F(Tafel, WasEinAbgestuerzterSchreiberLiessUebernimmtDerNaechste) {
  const pid_t kind = fork();
  ASSERT_GE(kind, 0);
  if (kind == 0) {
    // Set up, then gone without a word: no destructor runs.
    auto s = schreiber();
    _exit(s ? 0 : 1);
  }
  int status = -1;
  ASSERT_EQ(waitpid(kind, &status, 0), kind);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  std::string grund;
  auto leser = sim::simTafelOeffnen(name, grund);
  ASSERT_TRUE(leser) << grund;
  EXPECT_EQ(leser->abbild().schreiberPid.load(), kind);
  EXPECT_FALSE(sim::simSchreiberLebt(leser->abbild())) << "its process is gone";
  const uint64_t sitzung = leser->abbild().sitzung.load();

  auto neu = schreiber();
  ASSERT_TRUE(neu) << "the crashed writer's lock went with it";
  EXPECT_TRUE(leser->nochUnterName(name)) << "the same segment, set up afresh";
  EXPECT_EQ(leser->abbild().sitzung.load(), sitzung + 1);
  EXPECT_TRUE(sim::simSchreiberLebt(leser->abbild()));
}

TEST_F(Tafel, FremdeTafelnWerdenNichtBenutzt) {
  struct Fall {
    const char* was;
    mode_t modus;
    off_t groesse;
    bool schreiberNimmt;  // the writer makes a fresh one of its own
    const char* grund;    // why the reader refuses, "" when it does not
  };
  const Fall faelle[] = {
      {"open to others", 0644, sizeof(sim::TSimAbbild), false, "other users may open it"},
      {"left by another version, bigger", 0600, 2 * sizeof(sim::TSimAbbild), true, ""},
      {"too small", 0600, 4096, true, "no simulated machine has set it up yet"},
  };
  for (const Fall& f : faelle) {
    shm_unlink(name.c_str());
    const int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(fchmod(fd, f.modus), 0);
    ASSERT_EQ(ftruncate(fd, f.groesse), 0);
    struct stat alt {};
    ASSERT_EQ(fstat(fd, &alt), 0);

    std::string grund;
    auto leser = sim::simTafelOeffnen(name, grund);
    if (*f.grund != 0) {
      EXPECT_EQ(leser, nullptr) << f.was;
      EXPECT_EQ(grund, f.grund) << f.was;
    }
    auto s = schreiber();
    EXPECT_EQ(s != nullptr, f.schreiberNimmt) << f.was;
    if (s) {
      struct stat neu {};
      ASSERT_EQ(fstat(s->tafel->fd(), &neu), 0);
      EXPECT_NE(neu.st_ino, alt.st_ino) << f.was << ": a fresh file, the old one's readers keep theirs";
      EXPECT_EQ(neu.st_size, static_cast<off_t>(sizeof(sim::TSimAbbild))) << f.was;
      EXPECT_EQ(neu.st_mode & 0777, 0600u) << f.was;
    }
    close(fd);
  }
}

TEST_F(Tafel, DieAnsichtWartetZeigtUndWartetAufDieNaechste) {
  auto quelle = TAnsichtQuelle::beobachten(name);
  int64_t ms = 0;
  auto schauen = [&] {
    ms += TAnsichtQuelle::kNachschauMs;
    return quelle->pruefen(ms);
  };
  EXPECT_EQ(schauen(), TQuellLage::Warten);
  EXPECT_EQ(quelle->abbild(), nullptr);

  auto erster = schreiber();
  ASSERT_TRUE(erster);
  EXPECT_EQ(schauen(), TQuellLage::Laeuft);
  const uint64_t k1 = quelle->kennzahl();
  erster.reset();
  EXPECT_EQ(schauen(), TQuellLage::Beendet);
  ASSERT_NE(quelle->abbild(), nullptr) << "the last state stays to be seen";

  auto zweiter = schreiber();
  ASSERT_TRUE(zweiter);
  EXPECT_EQ(schauen(), TQuellLage::Laeuft);
  EXPECT_NE(quelle->kennzahl(), k1) << "another machine: the view starts over";
}

#ifdef OSTRELSIM
TEST_F(Tafel, DieAnsichtEndetMitIhremSchreiber) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  auto s = schreiber();
  ASSERT_TRUE(s);
  std::string grund;

  // Started with the Tafel, it ends by itself once the writer has gone.
  auto ansicht = simAnsichtStarten(*s->tafel, OSTRELSIM, {}, grund);
  ASSERT_TRUE(ansicht) << grund;
  s.reset();
  const auto frist = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (ansicht->laeuft() && std::chrono::steady_clock::now() < frist)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_FALSE(ansicht->laeuft()) << "still running 30 s after its writer ended";
  EXPECT_TRUE(WIFEXITED(ansicht->status()) && WEXITSTATUS(ansicht->status()) == 0) << ansicht->status();

  // The window ends it when it closes first.
  s = schreiber();
  ASSERT_TRUE(s);
  ansicht = simAnsichtStarten(*s->tafel, OSTRELSIM, {}, grund);
  ASSERT_TRUE(ansicht) << grund;
  const pid_t pid = ansicht->pid();
  ansicht.reset();
  EXPECT_EQ(kill(pid, 0), -1) << "collected";

  EXPECT_EQ(simAnsichtStarten(*s->tafel, "/nonexistent/ostrelsim", {}, grund), nullptr);
  EXPECT_EQ(grund, "cannot start /nonexistent/ostrelsim: No such file or directory");
}
#endif

#ifdef OSTREL_WINDOW
namespace {

// The children of a process, from /proc.
std::vector<pid_t> kinderVon(pid_t eltern) {
  std::vector<pid_t> kinder;
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(e.path() / "stat");
    std::string zeile;
    std::getline(stat, zeile);
    // pid (comm) state ppid ...: comm may hold blanks, so read after the last ')'.
    const size_t klammer = zeile.rfind(')');
    if (klammer == std::string::npos) continue;
    std::istringstream rest(zeile.substr(klammer + 1));
    char zustand = 0;
    pid_t ppid = 0;
    rest >> zustand >> ppid;
    if (ppid == eltern) kinder.push_back(static_cast<pid_t>(std::stoi(name)));
  }
  return kinder;
}

}  // namespace

TEST(OstrelFenster, StartetDieAnsichtNebenSichUndBeendetSieMitSich) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  std::vector<std::string> args{OSTREL_WINDOW, "--driver=sim"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t fenster = -1;
  ASSERT_EQ(posix_spawn(&fenster, argv[0], nullptr, nullptr, argv.data(), environ), 0);

  // Until the child has run exec it is still called ostrel.
  auto programmVon = [](pid_t pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string programm;
    std::getline(comm, programm);
    return programm;
  };
  std::vector<pid_t> kinder;
  const auto frist = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < frist) {
    kinder = kinderVon(fenster);
    if (kinder.size() == 1 && programmVon(kinder[0]) == "ostrelsim") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(kinder.size(), 1u) << "the view, started beside the window";
  EXPECT_EQ(programmVon(kinder[0]), "ostrelsim");

  ASSERT_EQ(kill(fenster, SIGTERM), 0);
  int status = -1;
  ASSERT_EQ(waitpid(fenster, &status, 0), fenster);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGTERM) << status;
  // The window collected its view before it went.
  EXPECT_EQ(kill(kinder[0], 0), -1);
}
#endif

#ifdef OSTREL_WINDOW
// A second window on the simulated machine (the name is held: here by the
// test, or by whoever runs one) feeds its view through its own Tafel, which
// the view must accept; and a window started with standard output and error
// closed must not read its own messages as a signal and close.
TEST(OstrelFenster, ZweitesFensterUndGeschlosseneKanaeleZeigenDieAnsicht) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  std::string grund;
  const auto halter = sim::simTafelAnlegen(sim::simTafelName(), false, grund);
  for (const bool kanaeleZu : {false, true}) {
    SCOPED_TRACE(kanaeleZu ? "standard output and error closed" : "second window");
    std::vector<std::string> args{OSTREL_WINDOW, "--driver=sim"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (kanaeleZu) {
      posix_spawn_file_actions_addclose(&fa, 1);
      posix_spawn_file_actions_addclose(&fa, 2);
    }
    pid_t fenster = -1;
    ASSERT_EQ(posix_spawn(&fenster, argv[0], &fa, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&fa);

    std::vector<pid_t> kinder;
    const auto frist = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < frist) {
      kinder = kinderVon(fenster);
      std::ifstream comm("/proc/" + std::to_string(kinder.empty() ? 0 : kinder[0]) + "/comm");
      std::string programm;
      std::getline(comm, programm);
      if (kinder.size() == 1 && programm == "ostrelsim") break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(kinder.size(), 1u) << "the view, started beside the window";
    // A view that refuses its Tafel ends at once with status 1; give it
    // the time it would take.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    std::ifstream stat("/proc/" + std::to_string(kinder[0]) + "/stat");
    std::string zeile;
    std::getline(stat, zeile);
    const size_t k = zeile.rfind(')');
    ASSERT_NE(k, std::string::npos);
    EXPECT_NE(zeile[k + 2], 'Z') << "the view has ended";

    ASSERT_EQ(kill(fenster, SIGTERM), 0);
    int status = -1;
    ASSERT_EQ(waitpid(fenster, &status, 0), fenster);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGTERM)
        << "the window ran until the signal: " << status;
  }
}
#endif
