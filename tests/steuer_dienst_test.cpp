// The control socket of a running job: every request line gets one answer
// and reaches the control block; bad input, silent or greedy clients get a
// defined answer and never hold the server; a socket left by a killed job is
// taken over, a live one is not; the socket is private and goes at the end.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "laufzeit_ordner.h"
#include "steuer_dienst.h"

namespace {

// Drives the control protocol at two levels: request lines handed straight to steuerAntworten, and
// the same requests sent through a listening TSteuerDienst over a Unix socket. The fixture first
// points XDG_RUNTIME_DIR at a fresh folder and then derives the socket path from it, so tests stay
// away from a real job's socket. Server tests talk through steuerFragen or, where the exact bytes
// and closing matter, through raw sockets. The server works on the fixture's control block, so a
// test can check a request's effect there as well as in the answer.
nlohmann::json antwort(TKernSteuerung& s, const std::string& zeile) {
  return nlohmann::json::parse(steuerAntworten(s, zeile));
}

// The accepted requests run first and leave 80 and 50 percent in the block. The refusals then run
// on that same block, so the closing checks can detect a refused line that changed a value.
TEST(SteuerAntworten, EachRequestReachesTheControlBlockAndAnythingElseIsRefused) {
  TKernSteuerung s;
  EXPECT_TRUE(antwort(s, R"({"cmd":"hold"})")["ok"]);
  EXPECT_TRUE(s.haltGewuenscht());
  EXPECT_TRUE(antwort(s, R"({"cmd":"resume"})")["ok"]);
  EXPECT_FALSE(s.haltGewuenscht());
  EXPECT_TRUE(antwort(s, R"({"cmd":"override","kind":"feed","percent":80})")["ok"]);
  EXPECT_TRUE(antwort(s, R"({"cmd":"override","kind":"rapid","percent":50})")["ok"]);
  EXPECT_EQ(s.vorschubProzent(), 80);
  EXPECT_EQ(s.eilgangProzent(), 50);
  EXPECT_FALSE(s.stoppGewuenscht());
  EXPECT_TRUE(antwort(s, R"({"cmd":"stop"})")["ok"]);
  EXPECT_TRUE(s.stoppGewuenscht());

  // Each row pairs a request with its exact error text. The two huge percents are the largest
  // unsigned and the smallest signed 64-bit number: cut to 32 bits they would become -1 and 0, and
  // they must be refused by range like 0 and 201.
  struct {
    const char* zeile;
    const char* fehler;
  } const kFaelle[] = {
      {"not json", "not JSON"},
      {"[1,2]", "a request is a JSON object"},
      {R"({"cmd":7})", "a request needs \"cmd\" (a string)"},
      {R"({"kind":"feed"})", "a request needs \"cmd\" (a string)"},
      {R"({"cmd":"jump"})", "unknown cmd (hold, resume, stop, override, status)"},
      {R"({"cmd":"override","kind":"spindle","percent":80})", "override needs \"kind\": \"feed\" or \"rapid\""},
      {R"({"cmd":"override","kind":"feed"})", "override needs \"percent\", a whole number"},
      {R"({"cmd":"override","kind":"feed","percent":80.5})", "override needs \"percent\", a whole number"},
      {R"({"cmd":"override","kind":"feed","percent":0})", "the feed override is 1 to 200 percent"},
      {R"({"cmd":"override","kind":"feed","percent":201})", "the feed override is 1 to 200 percent"},
      {R"({"cmd":"override","kind":"feed","percent":18446744073709551615})", "the feed override is 1 to 200 percent"},
      {R"({"cmd":"override","kind":"feed","percent":-9223372036854775808})", "the feed override is 1 to 200 percent"},
      {R"({"cmd":"override","kind":"rapid","percent":75})", "the rapid override is 25, 50 or 100 percent"},
  };
  for (const auto& f : kFaelle) {
    const nlohmann::json a = antwort(s, f.zeile);
    EXPECT_FALSE(a["ok"]) << f.zeile;
    // A missing "error" reads as an empty string, so it fails the comparison and names the request
    // instead of throwing.
    EXPECT_EQ(a.value("error", ""), f.fehler) << f.zeile;
  }
  // A refused request changed nothing.
  EXPECT_EQ(s.vorschubProzent(), 80);
  EXPECT_EQ(s.eilgangProzent(), 50);
}

TEST(SteuerAntworten, StatusCarriesTheJobsFigures) {
  TKernSteuerung s;
  s.melden(TKernZustand::Laeuft, true);
  TKernStand st;
  st.zeile = 12;
  // 10.0004 is expected back as 10.0 and 0.0004 as 0.0, while -1.25 stays whole: the answer drops
  // the fourth decimal.
  st.maschineMm = {10.0004, 5, -1.25};
  st.werkMm = {0.0004, 5, -1.25};
  st.vorschubMmMin = 600;
  s.melden(st);
  // Sets the state of the hold, not the wish for one, so the answer must say "held" and still give
  // hold_requested as false.
  s.setHalt(TKernHalt::Gehalten);
  s.setVorschub(120);
  const nlohmann::json a = antwort(s, R"({"cmd":"status"})");
  // Comparing the dumps is stricter than comparing the values: nlohmann's == takes 10 and 10.0 as
  // equal, the text does not. Keys are sorted in both, so their order here is free.
  EXPECT_EQ(a.dump(), nlohmann::json::parse(R"({"ok":true,"active":true,"state":"running","hold":"held",
    "hold_requested":false,"stop_requested":false,"line":12,"machine_mm":{"X":10.0,"Y":5.0,"Z":-1.25},
    "work_mm":{"X":0.0,"Y":5.0,"Z":-1.25},"feed_mm_min":600.0,"feed_override":120,"rapid_override":100})")
                          .dump());
}

class SteuerDienst : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running side by side out of each other's folder.
    ordner = ::testing::TempDir() + "ostrel_steuer_" + std::to_string(getpid());
    std::filesystem::remove_all(ordner);
    std::filesystem::create_directories(ordner);
    setenv("XDG_RUNTIME_DIR", ordner.c_str(), 1);
    // Must come after the setenv, because the path is built from XDG_RUNTIME_DIR.
    pfad = steuerSocketPfad("sim", 0x378);
  }
  void TearDown() override {
    unsetenv("XDG_RUNTIME_DIR");
    std::filesystem::remove_all(ordner);
  }

  // A client connected to the socket, or -1.
  int verbinden() const {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", pfad.c_str());
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  }
  // Everything the server sends until it closes the connection.
  static std::string bisZu(int fd) {
    std::string t;
    char b[4096];
    // Ends on 0 (closed) and on an error alike. It blocks as long as the server keeps the
    // connection open, so a caller must shut down its sending side or expect to be dropped.
    for (ssize_t n; (n = ::recv(fd, b, sizeof b, 0)) > 0;) t.append(b, static_cast<size_t>(n));
    return t;
  }

  std::string ordner, pfad;
  // A fixture member, so it outlives the servers, which are locals of the test bodies and refer to
  // it.
  TKernSteuerung s;
};

TEST_F(SteuerDienst, ServesItsClientsPrivatelyAndGoesAtTheEnd) {
  TSteuerDienst d;
  std::string fehler;
  ASSERT_TRUE(d.starten(pfad, s, fehler)) << fehler;
  // rfind from position 0 is a prefix test; the rest of the name depends on the state folder, as
  // the next check shows.
  EXPECT_EQ(pfad.rfind(ordner + "/ostrel/sim-0x0378-", 0), 0u) << pfad;
  setenv("XDG_STATE_HOME", "/elsewhere", 1);
  EXPECT_NE(steuerSocketPfad("sim", 0x378), pfad) << "another store is another machine";
  unsetenv("XDG_STATE_HOME");
  struct stat st {};
  ASSERT_EQ(::stat((ordner + "/ostrel").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::lstat(pfad.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Two requests in one write, and one in pieces: one answer each, in order.
  const TSteuerAntwort a = steuerFragen(pfad, {{"cmd", "override"}, {"kind", "feed"}, {"percent", 70}});
  ASSERT_TRUE(a.ok) << a.fehler;
  EXPECT_EQ(a.antwort["feed_override"], 70);
  const int fd = verbinden();
  ASSERT_GE(fd, 0);
  // Holds a request ended by CR LF, an empty line, a second request and the start of a third.
  // Three answers are expected, so the CR is tolerated and the empty line gets none.
  const std::string zwei = "{\"cmd\":\"hold\"}\r\n\n{\"cmd\":\"status\"}\n{\"cmd\":";
  ASSERT_EQ(::send(fd, zwei.data(), zwei.size(), 0), static_cast<ssize_t>(zwei.size()));
  ASSERT_EQ(::send(fd, "\"stop\"}\n", 8, 0), 8);
  ::shutdown(fd, SHUT_WR);
  const std::string antworten = bisZu(fd);
  ::close(fd);
  std::vector<nlohmann::json> zeilen;
  for (size_t ab = 0, nl; (nl = antworten.find('\n', ab)) != std::string::npos; ab = nl + 1)
    zeilen.push_back(nlohmann::json::parse(antworten.substr(ab, nl - ab)));
  ASSERT_EQ(zeilen.size(), 3u) << antworten;
  // The status came after the hold in the same write, so it must already show it.
  EXPECT_TRUE(zeilen[1]["hold_requested"]);
  EXPECT_TRUE(zeilen[2]["stop_requested"]);
  EXPECT_TRUE(s.haltGewuenscht());

  d.beenden();
  EXPECT_FALSE(std::filesystem::exists(pfad));
  EXPECT_TRUE(steuerFragen(pfad, {{"cmd", "status"}}).keinAuftrag);
}

TEST_F(SteuerDienst, OverlongLinesGreedyAndTooManyClientsAreAnsweredAndDropped) {
  TSteuerDienst d;
  std::string fehler;
  ASSERT_TRUE(d.starten(pfad, s, fehler)) << fehler;
  {
    const int fd = verbinden();
    // There is no newline in it, so the refusal must come from the length alone.
    const std::string lang(kSteuerZeileHoechst + 10, 'x');
    // The server answers and drops the client while the line still comes.
    (void)::send(fd, lang.data(), lang.size(), MSG_NOSIGNAL);
    const std::string t = bisZu(fd);
    ::close(fd);
    EXPECT_EQ(nlohmann::json::parse(t.substr(0, t.find('\n')))["error"],
              "line too long (at most " + std::to_string(kSteuerZeileHoechst) + " bytes)");
  }
  // A client that sends and never reads is dropped once its answers pile up.
  const int gierig = verbinden();
  // Bounds each blocked send: a server that neither reads nor drops the client makes it fail with
  // EAGAIN after 20 s, which the errno check below reports, instead of hanging the test.
  timeval warten{20, 0};
  ::setsockopt(gierig, SOL_SOCKET, SO_SNDTIMEO, &warten, sizeof warten);
  std::string viele;
  for (int i = 0; i < 1000; ++i) viele += "{\"cmd\":\"status\"}\n";
  ssize_t n = 0;
  // Each round sends 1000 requests of 17 bytes, resuming after partial sends. The first failed
  // send leaves n at -1 and ends both loops.
  for (int runde = 0; runde < 10000 && n >= 0; ++runde)
    for (size_t ab = 0; ab < viele.size() && (n = ::send(gierig, viele.data() + ab, viele.size() - ab, MSG_NOSIGNAL)) > 0;)
      ab += static_cast<size_t>(n);
  // MSG_NOSIGNAL turns a broken connection into EPIPE instead of a fatal SIGPIPE. errno must be
  // read before the close below can change it.
  EXPECT_TRUE(n < 0 && (errno == EPIPE || errno == ECONNRESET)) << std::strerror(errno);
  ::close(gierig);
  // The limit of clients, and one more, which is told so and closed.
  std::vector<int> offen;
  for (size_t i = 0; i < kSteuerKlientenHoechst; ++i) offen.push_back(verbinden());
  const int zuviel = verbinden();
  ASSERT_GE(zuviel, 0);
  const std::string t = bisZu(zuviel);
  ::close(zuviel);
  EXPECT_EQ(t, "{\"ok\":false,\"error\":\"busy: too many clients\"}\n");
  for (int fd : offen) ::close(fd);
  // Answered only if the closed connections gave their places back.
  const TSteuerAntwort a = steuerFragen(pfad, {{"cmd", "status"}});
  EXPECT_TRUE(a.ok) << a.fehler;
}

TEST_F(SteuerDienst, AStaleSocketIsTakenOverALiveOneIsNot) {
  std::string fehler;
  // The folder must exist before the bind below, since no server has run yet to create it.
  ASSERT_TRUE(laufzeitOrdnerAnlegen(fehler)) << fehler;
  // A killed job leaves its socket file behind with nobody listening.
  {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", pfad.c_str());
    // bind creates the socket file and close does not remove it, which is just what a killed job
    // leaves.
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a), 0);
    ::close(fd);
  }
  EXPECT_TRUE(steuerFragen(pfad, {{"cmd", "status"}}).keinAuftrag);
  TSteuerDienst erster;
  ASSERT_TRUE(erster.starten(pfad, s, fehler)) << fehler;
  TKernSteuerung andere;
  TSteuerDienst zweiter;
  EXPECT_FALSE(zweiter.starten(pfad, andere, fehler));
  EXPECT_EQ(fehler, "another job listens on " + pfad);
  // The failed start must not have removed or replaced the first server's socket.
  EXPECT_TRUE(steuerFragen(pfad, {{"cmd", "status"}}).ok);
  erster.beenden();
  // A file that is no socket is never removed.
  { std::FILE* f = std::fopen(pfad.c_str(), "w"); std::fclose(f); }
  EXPECT_FALSE(zweiter.starten(pfad, andere, fehler));
  EXPECT_EQ(fehler, pfad + " exists and is not a socket");
  EXPECT_TRUE(std::filesystem::exists(pfad));
}

TEST_F(SteuerDienst, TheRuntimeFolderIsTheUsersAlone) {
  std::string fehler;
  EXPECT_EQ(laufzeitOrdnerPfad(), ordner + "/ostrel");
  std::filesystem::create_directories(ordner + "/ostrel");
  ::chmod((ordner + "/ostrel").c_str(), 0755);
  // An existing folder with mode 0755 is accepted but tightened to 0700.
  ASSERT_TRUE(laufzeitOrdnerAnlegen(fehler)) << fehler;
  struct stat st {};
  ASSERT_EQ(::stat((ordner + "/ostrel").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // A link planted in its place is refused, not followed.
  std::filesystem::remove_all(ordner + "/ostrel");
  // The link leads to a real folder, so a check that follows links would accept it.
  std::filesystem::create_directory_symlink(ordner, ordner + "/ostrel");
  EXPECT_FALSE(laufzeitOrdnerAnlegen(fehler));
  EXPECT_EQ(fehler, ordner + "/ostrel is not a folder");
  // Without XDG_RUNTIME_DIR (or with a relative one): the user's folder in /tmp.
  setenv("XDG_RUNTIME_DIR", "relative", 1);
  EXPECT_EQ(laufzeitOrdnerPfad(), "/tmp/ostrel-" + std::to_string(getuid()));
  // A path too long for a socket is refused with why.
  TSteuerDienst d;
  // The 100 letters plus "/ostrel/sim-0x0378-" already make 119 characters, over the 107 that fit
  // beside the closing zero.
  const std::string tief = ordner + "/" + std::string(100, 'd');
  std::filesystem::create_directories(tief);
  setenv("XDG_RUNTIME_DIR", tief.c_str(), 1);
  EXPECT_FALSE(d.starten(steuerSocketPfad("sim", 0x378), s, fehler));
  EXPECT_NE(fehler.find("is longer than a Unix socket takes (107 bytes)"), std::string::npos) << fehler;
}

}  // namespace
