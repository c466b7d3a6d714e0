// Project file stamping, run the way the program runs it: a small program
// copied into a folder of project files, started from another working
// directory with the switch on its command line.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "zeko_tools.h"

namespace fs = std::filesystem;

namespace {

constexpr time_t kStempel = 1255162200;  // 2009-10-10 08:10:00 UTC
constexpr time_t kAlt = 978307200;       // 2001-01-01 00:00:00 UTC, before every run
constexpr uid_t kNiemand = 65534;        // nobody / nogroup

struct Zeiten {
  timespec zugriff, aenderung;
};

Zeiten zeitenVon(const fs::path& p) {  // of the entry itself, links not followed
  struct stat st {};
  EXPECT_EQ(lstat(p.c_str(), &st), 0) << p;
  return {st.st_atim, st.st_mtim};
}

bool gleich(const timespec& t, time_t sekunden) { return t.tv_sec == sekunden && t.tv_nsec == 0; }

void zeitenSetzen(const fs::path& p, time_t sekunden) {
  const timespec t[2]{{sekunden, 0}, {sekunden, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), t, AT_SYMLINK_NOFOLLOW), 0) << p;
}

void anlegen(const fs::path& p) { std::ofstream(p) << "// " << p.filename().string() << "\n"; }

class TempOrdner {
 public:
  TempOrdner() {
    std::string muster = (fs::temp_directory_path() / "zeko_stempel_XXXXXX").string();
    if (mkdtemp(muster.data()) == nullptr) throw std::runtime_error("mkdtemp");
    pfad_ = muster;
    // Readable for everybody: one test runs the program as another user.
    fs::permissions(pfad_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
  }
  ~TempOrdner() {
    std::error_code ec;
    fs::remove_all(pfad_, ec);
  }
  TempOrdner(const TempOrdner&) = delete;
  TempOrdner& operator=(const TempOrdner&) = delete;
  const fs::path& pfad() const { return pfad_; }
  fs::path operator/(const std::string& name) const { return pfad_ / name; }

 private:
  fs::path pfad_;
};

// Puts a copy of the probe program into the folder under the given name.
fs::path programmKopieren(const TempOrdner& ordner, const std::string& name) {
  const fs::path kopie = ordner / name;
  fs::copy_file(ZEKO_STEMPEL_PROBE, kopie);
  fs::permissions(kopie, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
  return kopie;
}

// Starts the program with these arguments (argv[0] included) in the working
// directory, optionally as user and group 65534 with no supplementary
// groups, and returns its exit status; 120 and above: the start failed.
int starten(const fs::path& programm, const std::vector<std::string>& args,
            const fs::path& arbeitsordner, bool alsNiemand = false) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return 126;
  if (pid == 0) {
    if (alsNiemand && (setgroups(0, nullptr) != 0 || setresgid(kNiemand, kNiemand, kNiemand) != 0 ||
                       setresuid(kNiemand, kNiemand, kNiemand) != 0))
      _exit(121);
    if (chdir(arbeitsordner.c_str()) != 0) _exit(122);
    execv(programm.c_str(), argv.data());
    _exit(123);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return 124;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 125;
}

// A lock this test process holds while the program runs: for the program it
// is another process's lock.
class Sperre {
 public:
  enum class Art { FlockExklusiv, FlockGeteilt, FcntlSchreiben, OfdLesen };
  Sperre(const fs::path& p, Art art) : fd_(open(p.c_str(), O_RDWR | O_CLOEXEC)) {
    EXPECT_GE(fd_, 0) << p;
    struct flock f {};
    f.l_whence = SEEK_SET;
    switch (art) {
      case Art::FlockExklusiv: EXPECT_EQ(flock(fd_, LOCK_EX | LOCK_NB), 0); break;
      case Art::FlockGeteilt: EXPECT_EQ(flock(fd_, LOCK_SH | LOCK_NB), 0); break;
      case Art::FcntlSchreiben:
        f.l_type = F_WRLCK;
        EXPECT_EQ(fcntl(fd_, F_SETLK, &f), 0);
        break;
      case Art::OfdLesen:
        f.l_type = F_RDLCK;
        EXPECT_EQ(fcntl(fd_, F_OFD_SETLK, &f), 0);
        break;
    }
  }
  ~Sperre() { close(fd_); }
  Sperre(const Sperre&) = delete;
  Sperre& operator=(const Sperre&) = delete;

 private:
  int fd_;
};

}  // namespace

TEST(DateiZeit, StempeltDieProjektdateienImOrdnerDesProgramms) {
  TempOrdner ordner, anderswo, arbeit;
  const fs::path programm = programmKopieren(ordner, "probe.exe");

  // One file for every pattern, one in capitals, and what must be left alone.
  const std::vector<std::string> gestempelt{"a.cpp", "a.h",   "u.dfm", "u.res", "u.bpr",
                                            "u.dat", "u.fpc", "u.obj", "x.exe", "notes.txt",
                                            "B.CPP"};
  const std::vector<std::string> unberuehrt{".b.cpp",      "readme.md",  "a.cpp.bak",
                                            "exklusiv.cpp", "geteilt.h", "fcntl.txt",
                                            "ofd.dat"};
  for (const auto& n : gestempelt) anlegen(ordner / n);
  for (const auto& n : unberuehrt) anlegen(ordner / n);
  anlegen(anderswo / "ziel.txt");
  fs::create_symlink(anderswo / "ziel.txt", ordner / "l.txt");
  fs::create_directory(ordner / "d.cpp");
  ASSERT_EQ(mkfifo((ordner / "p.dat").c_str(), 0644), 0);
  anlegen(arbeit / "a.cpp");  // in the working directory: not the program's folder

  // What must keep its times: everything but the stamped files.
  std::vector<fs::path> bleiben{ordner / "l.txt", ordner / "d.cpp", ordner / "p.dat", programm,
                                anderswo / "ziel.txt", arbeit / "a.cpp"};
  for (const auto& n : unberuehrt) bleiben.push_back(ordner / n);
  for (const auto& p : bleiben) zeitenSetzen(p, kAlt);
  for (const auto& n : gestempelt) zeitenSetzen(ordner / n, kAlt);

  {
    const Sperre s1(ordner / "exklusiv.cpp", Sperre::Art::FlockExklusiv);
    const Sperre s2(ordner / "geteilt.h", Sperre::Art::FlockGeteilt);
    const Sperre s3(ordner / "fcntl.txt", Sperre::Art::FcntlSchreiben);
    const Sperre s4(ordner / "ofd.dat", Sperre::Art::OfdLesen);
    ASSERT_EQ(starten(programm, {programm.string(), "/time"}, arbeit.pfad()), 1);
  }

  for (const auto& n : gestempelt) {
    const Zeiten z = zeitenVon(ordner / n);
    EXPECT_TRUE(gleich(z.zugriff, kStempel) && gleich(z.aenderung, kStempel)) << n;
  }
  for (const auto& p : bleiben) {
    const Zeiten z = zeitenVon(p);
    EXPECT_TRUE(gleich(z.aenderung, kAlt)) << p;
    // Starting the program reads its file, which may move its access time.
    if (p != programm) {
      EXPECT_TRUE(gleich(z.zugriff, kAlt)) << p;
    }
  }
}

// As root every file is writable whatever its mode; the program then runs as
// an ordinary user, so the permission check is the kernel's, not a guess
// from the mode bits.
TEST(DateiZeit, DateiOhneSchreibrechtBehaeltIhreZeitDerLaufGehtWeiter) {
  TempOrdner ordner, arbeit;
  const fs::path programm = programmKopieren(ordner, "probe.exe");
  anlegen(ordner / "a.cpp");
  anlegen(ordner / "z.txt");
  fs::permissions(ordner / "a.cpp",
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const bool root = geteuid() == 0;
  if (root) {
    for (const char* n : {"a.cpp", "z.txt"})
      ASSERT_EQ(chown((ordner / n).c_str(), kNiemand, kNiemand), 0);
  }
  for (const char* n : {"a.cpp", "z.txt"}) zeitenSetzen(ordner / n, kAlt);

  ASSERT_EQ(starten(programm, {programm.string(), "/TIME"}, arbeit.pfad(), root), 1)
      << "could the program be started as user " << kNiemand << "?";

  EXPECT_TRUE(gleich(zeitenVon(ordner / "a.cpp").aenderung, kAlt));
  EXPECT_TRUE(gleich(zeitenVon(ordner / "z.txt").aenderung, kStempel));
}

// A file with no write bit for anyone keeps its times even when the user
// running the program could write it anyway (root can, whatever the mode).
// One write bit, whoever's, makes it a project file to stamp for root.
TEST(DateiZeit, OhneSchreibbitNurLesbarAuchFuerRoot) {
  TempOrdner ordner, arbeit;
  const fs::path programm = programmKopieren(ordner, "probe.exe");
  struct Fall {
    const char* name;
    fs::perms rechte;
    bool gestempelt;
  };
  const fs::perms lesen = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  const bool root = geteuid() == 0;
  const Fall faelle[] = {
      {"nur_lesen.cpp", lesen, false},
      {"eigener.h", lesen | fs::perms::owner_write, true},
      {"gruppe.txt", lesen | fs::perms::group_write, root},  // an owner without a write bit is refused
  };
  for (const Fall& f : faelle) {
    anlegen(ordner / f.name);
    fs::permissions(ordner / f.name, f.rechte);
    zeitenSetzen(ordner / f.name, kAlt);
  }

  ASSERT_EQ(starten(programm, {programm.string(), "/TIME"}, arbeit.pfad()), 1);

  for (const Fall& f : faelle)
    EXPECT_TRUE(gleich(zeitenVon(ordner / f.name).aenderung, f.gestempelt ? kStempel : kAlt)) << f.name;
}

// Every argument from the program path on counts, each time it occurs.
TEST(DateiZeit, JederSchalterAufDerBefehlszeileEinLauf) {
  TempOrdner ordner;
  const fs::path programm = programmKopieren(ordner, "probe");
  anlegen(ordner / "a.cpp");
  struct Fall {
    std::vector<std::string> args;
    int laeufe;
  };
  const std::vector<Fall> faelle{
      {{"probe", "TIME", "/TIMES", " /TIME", "-time", "/TIME ", ""}, 0},
      {{"/Time"}, 1},
      {{"probe", "/TIME", "x", "/time"}, 2},
  };
  for (const Fall& f : faelle) {
    zeitenSetzen(ordner / "a.cpp", kAlt);
    EXPECT_EQ(starten(programm, f.args, ordner.pfad()), f.laeufe) << f.args.back();
    EXPECT_TRUE(gleich(zeitenVon(ordner / "a.cpp").aenderung, f.laeufe > 0 ? kStempel : kAlt))
        << f.args.back();
  }
}

TEST(DateiZeit, SchalterInJederSchreibweise) {
  for (const char* ja : {"/TIME", "/time", "/tImE"}) EXPECT_TRUE(zekoIstZeitSchalter(ja)) << ja;
  for (const char* nein : {"", "/", "TIME", "/TIM", "/TIMEX", "//TIME", "\\TIME", "/T1ME",
                           "/t\xC4\xB1me"})  // dotless i: upper-cases to I in some locales
    EXPECT_FALSE(zekoIstZeitSchalter(nein)) << nein;
  EXPECT_FALSE(zekoIstZeitSchalter(std::string_view("/TIME\0", 6)));

  // Nothing to scan: no run, no crash.
  const char* const leer[]{nullptr, "probe"};
  EXPECT_EQ(zekoZeitstempelArgumente(0, nullptr), 0);
  EXPECT_EQ(zekoZeitstempelArgumente(-1, leer), 0);
  EXPECT_EQ(zekoZeitstempelArgumente(2, leer), 0);
}

TEST(DateiZeit, KalenderzeitAlsZeitpunkt) {
  struct Fall {
    TKalenderZeit zeit;
    time_t sekunden;
    long nanosekunden;
  };
  const Fall gueltig[]{
      {kZekoFreigabe, kStempel, 0},
      {{2009, 10, 0, 10, 8, 10, 0, 0}, kStempel, 0},  // the day of the week plays no part
      {{2020, 2, 6, 29, 23, 59, 59, 999}, 1583020799, 999'000'000},
      {{1601, 1, 1, 1, 0, 0, 0, 0}, -11644473600, 0},
  };
  for (const Fall& f : gueltig) {
    const auto t = zekoZeitpunkt(f.zeit);
    ASSERT_TRUE(t.has_value()) << f.sekunden;
    EXPECT_EQ(t->tv_sec, f.sekunden);
    EXPECT_EQ(t->tv_nsec, f.nanosekunden);
  }
  const TKalenderZeit ungueltig[]{
      {2009, 0, 6, 10, 8, 10, 0, 0},  {2009, 13, 6, 10, 8, 10, 0, 0}, {2009, 10, 6, 0, 8, 10, 0, 0},
      {2009, 4, 6, 31, 8, 10, 0, 0},  {2009, 2, 6, 29, 8, 10, 0, 0},  {2009, 10, 6, 10, 24, 0, 0, 0},
      {2009, 10, 6, 10, 8, 60, 0, 0}, {2009, 10, 6, 10, 8, 10, 60, 0}, {2009, 10, 6, 10, 8, 10, 0, 1000},
      {2009, 10, 6, 10, -1, 10, 0, 0}, {1600, 12, 0, 31, 0, 0, 0, 0}, {30828, 1, 0, 1, 0, 0, 0, 0},
  };
  for (const TKalenderZeit& z : ungueltig)
    EXPECT_FALSE(zekoZeitpunkt(z).has_value()) << z.Jahr << "-" << z.Monat << "-" << z.Tag << " "
                                               << z.Stunde << ":" << z.Minute << ":" << z.Sekunde
                                               << "." << z.Millisekunden;
}
