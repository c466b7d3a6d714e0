// The grbl server on a pseudo-terminal in front of the simulated machine,
// driven as a sender drives it: a character-counting stream that must not
// lose or reorder a line, the realtime bytes acting on a move that is held
// mid-way by the counter, refusals, the soft-limit alarm, check mode,
// jogging, and a sender that closes and reopens the port.

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "grbl_pty.h"
#include "grbl_server.h"
#include "lpt_abbruch.h"
#include "lpt_not_halt.h"
#include "maschine.h"
#include "maschinen_kern.h"
#include "profil.h"
#include "sim_port.h"

using sim::TAchse;

namespace {

// The sender's side: lines out, lines in; every wait is bounded.
class TSender {
 public:
  explicit TSender(const std::string& name) { oeffnen(name); }
  ~TSender() { schliessen(); }
  void oeffnen(const std::string& name) { fd_ = ::open(name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC); }
  void schliessen() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  bool offen() const { return fd_ >= 0; }
  void senden(std::string_view s) const {
    size_t weg = 0;
    while (weg < s.size()) {
      const ssize_t n = ::write(fd_, s.data() + weg, s.size() - weg);
      if (n <= 0) return;
      weg += static_cast<size_t>(n);
    }
  }
  // The next line received; "" when none came within 20 s.
  std::string zeile() {
    const auto bis = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      const size_t e = puffer_.find("\r\n");
      if (e != std::string::npos) {
        std::string z = puffer_.substr(0, e);
        puffer_.erase(0, e + 2);
        if (z.empty()) continue;
        return z;
      }
      const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(bis - std::chrono::steady_clock::now());
      if (rest.count() <= 0) return {};
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(rest.count())) <= 0) continue;
      char b[1024];
      const ssize_t n = ::read(fd_, b, sizeof b);
      if (n > 0) puffer_.append(b, static_cast<size_t>(n));
    }
  }
  // The answer to a line (ok, error:N, ALARM:N), the reports before it kept.
  std::string antwort() {
    for (;;) {
      std::string z = zeile();
      if (z.empty() || z == "ok" || z.rfind("error:", 0) == 0 || z.rfind("ALARM:", 0) == 0) return z;
      nebenbei.push_back(z);
    }
  }
  std::string status() {
    senden("?");
    for (;;) {
      std::string z = zeile();
      if (z.empty() || z[0] == '<') return z;
      nebenbei.push_back(z);
    }
  }
  // Asks for the status until it contains teil (at most 20 s).
  std::string statusBis(const std::string& teil) {
    std::string s;
    for (int i = 0; i < 2000; ++i) {
      s = status();
      if (s.find(teil) != std::string::npos) return s;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return s;
  }
  std::vector<std::string> nebenbei;

 private:
  int fd_ = -1;
  std::string puffer_;
};

class GrblServer : public SimPort {
 protected:
  void SetUp() override {
    SimPort::SetUp();
    ordner = ::testing::TempDir() + "ostrel_grbl_" + std::to_string(getpid());
    std::filesystem::remove_all(ordner);
    std::filesystem::create_directories(ordner);
    setenv("XDG_STATE_HOME", ordner.c_str(), 1);
    std::string fehler;
    ASSERT_TRUE(grblPtyOeffnen(pty, fehler)) << fehler;
    oeffnen(profilDatei());
  }
  virtual std::string profilDatei() { return OSTREL_SOURCE_DIR "/profiles/sim.toml"; }
  // The machine of the profile at datei, homed, at 0 steps.
  void oeffnen(const std::string& datei) {
    std::string fehler;
    profil = profilLaden(datei, fehler);
    ASSERT_TRUE(profil) << fehler;
    maschine = std::make_unique<TMaschine>(maschineOeffnen(*profil, "sim"));
    maschine->stand.referenziert = {true, true, true};
    maschine->stand.schritte = {0, 0, 0};
    kern = std::make_unique<TMaschinenKern>(*maschine);
    kern->portGewaehlt();  // the profile's wiring and E-stop input, as at a program's start
    start = {position(TAchse::X), position(TAchse::Y), position(TAchse::Z)};
  }
  void starten() {
    server = std::make_unique<TGrblServer>(*kern, pty.master);
    faden = std::thread([this] { server->laufen(); });
    sender = std::make_unique<TSender>(pty.name);
    ASSERT_TRUE(sender->offen());
    EXPECT_EQ(sender->zeile(), kGrblGruss);
  }
  void TearDown() override {
    if (server) server->beenden();
    if (faden.joinable()) faden.join();
    zaehler.beiLesen = nullptr;
    server.reset();
    sender.reset();
    lptAbbruchZuruecksetzen();
    lptNotHaltZuruecksetzen();
    lptSetNotHalt(nullptr, false);
    kern.reset();
    maschine.reset();
    unsetenv("XDG_STATE_HOME");
    std::filesystem::remove_all(ordner);
    SimPort::TearDown();
  }
  // Ends the server: what the machine did may be read from here on (the
  // sender sees it through the status reports before).
  void beenden() {
    server->beenden();
    faden.join();
  }
  // Steps moved since the start; after beenden.
  std::array<int64_t, 3> stand() const {
    return {position(TAchse::X) - start[0], position(TAchse::Y) - start[1], position(TAchse::Z) - start[2]};
  }

  std::string ordner;
  std::optional<TProfil> profil;
  std::unique_ptr<TMaschine> maschine;
  std::unique_ptr<TMaschinenKern> kern;
  TGrblPty pty;
  std::unique_ptr<TGrblServer> server;
  std::thread faden;
  std::unique_ptr<TSender> sender;
  std::array<int64_t, 3> start{};
};

}  // namespace

TEST_F(GrblServer, ZeichenzaehlenderStromVerliertUndVertauschtKeineZeile) {
  starten();
  // X out and back by 0.1 mm each line: a lost line or two swapped ones
  // leave X's steps short (two lines to one place). Every move is a
  // reversal, which the planner keeps sharp, so no corner is rounded off
  // the steps counted here.
  std::vector<std::string> programm = {"G21 G90 G64", "G1 X10 Y0 F3000"};
  for (int i = 1; i <= 10'000; ++i) {
    char b[64];
    std::snprintf(b, sizeof b, "X%s", i % 2 == 1 ? "10.1" : "10");
    programm.push_back(b);
  }
  std::deque<size_t> unterwegs;  // the lengths of the lines not answered yet
  size_t belegt = 0, naechste = 0, oks = 0;
  std::vector<std::string> fehler;
  while (oks + fehler.size() < programm.size()) {
    // grbl's rule for a sender: never more than 128 bytes unanswered.
    while (naechste < programm.size() && belegt + programm[naechste].size() + 1 <= kGrblEmpfangGroesse) {
      sender->senden(programm[naechste] + "\n");
      unterwegs.push_back(programm[naechste].size() + 1);
      belegt += unterwegs.back();
      ++naechste;
      if (naechste % 1000 == 0) sender->senden("?");  // reports between the answers
    }
    const std::string a = sender->antwort();
    ASSERT_FALSE(a.empty()) << "no answer after " << oks << " lines";
    if (a == "ok") ++oks;
    else fehler.push_back(a);
    belegt -= unterwegs.front();
    unterwegs.pop_front();
  }
  EXPECT_TRUE(fehler.empty()) << fehler.front();
  EXPECT_EQ(oks, programm.size());
  EXPECT_NE(sender->statusBis("Idle").find("MPos:10.000,0.000,0.000"), std::string::npos);
  beenden();
  EXPECT_EQ(stand(), (std::array<int64_t, 3>{1000, 0, 0}));
  EXPECT_EQ(karte->maschine().schritte(TAchse::X), 1000u + 10'000u * 10u);
  size_t berichte = 0;
  for (const std::string& z : sender->nebenbei) berichte += z[0] == '<';
  EXPECT_EQ(berichte, 10u);
  EXPECT_EQ(maschine->stand.schritte, (TAchsWerte{1000, 0, 0}));
}

TEST_F(GrblServer, EchtzeitbytesWirkenAufDieLaufendeFahrt) {
  // The counter holds the motion at X = 5 mm until the test lets it go.
  // Only the motion worker is held (it alone moves the card); the server's
  // thread reads the counter too.
  std::atomic<bool> halten{true};
  std::atomic<std::thread::id> sitzung{};
  zaehler.beiLesen = [&](TSkriptZaehler&) {
    const std::thread::id ich = std::this_thread::get_id();
    if (ich == sitzung.load()) return;
    if (halten.load() && karte->maschine().position(TAchse::X) - start[0] >= 500)
      while (halten.load()) std::this_thread::yield();
  };
  starten();
  sitzung.store(faden.get_id());
  sender->senden("G1 X50 F1200\n");
  EXPECT_EQ(sender->antwort(), "ok");
  std::string s = sender->statusBis("|FS:1200,0|");
  EXPECT_EQ(s.rfind("<Run|MPos:", 0), 0u) << s;
  sender->senden("\x91\x91\x93");
  s = sender->statusBis("Ov:121,");
  EXPECT_EQ(server->steuerung().vorschubProzent(), 121) << s;
  // The line was planned at 100 %: it runs (and reports) at 121 % of F1200.
  EXPECT_NE(sender->statusBis("|FS:1452,0|").find("|FS:1452,0|"), std::string::npos);
  sender->senden("\x96");
  EXPECT_NE(sender->statusBis("Ov:121,50,").find("Ov:121,50,100"), std::string::npos);
  sender->senden("!");
  EXPECT_NE(sender->statusBis("Hold").find("<Hold:1|"), std::string::npos) << "held, not yet at rest";
  EXPECT_TRUE(server->steuerung().haltGewuenscht());
  sender->senden("~");
  EXPECT_NE(sender->statusBis("Run").find("<Run|"), std::string::npos);
  EXPECT_FALSE(server->steuerung().haltGewuenscht());
  // A soft reset at speed: the motion stops at once and the position is lost.
  sender->senden("\x18");
  for (int i = 0; i < 2000 && !lptAbbruchAngefordert(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  halten.store(false);
  EXPECT_EQ(sender->zeile(), "ALARM:3");
  EXPECT_EQ(sender->zeile(), kGrblGruss);
  EXPECT_EQ(sender->zeile(), "[MSG:'$H'|'$X' to unlock]");
  EXPECT_EQ(sender->status().rfind("<Alarm|", 0), 0u);
  EXPECT_EQ(server->steuerung().vorschubProzent(), 100) << "a reset ends the overrides";
  beenden();
  EXPECT_LT(stand()[0], 5000);
  EXPECT_TRUE(maschine->stand.verloren);
}

TEST_F(GrblServer, AbgelehnteZeilenAlarmPruefmodusUndJog) {
  starten();
  const auto antwort = [&](const std::string& zeile) {
    sender->senden(zeile + "\n");
    return sender->antwort();
  };
  EXPECT_EQ(antwort("G21 G90 G1 X10 F600"), "ok");
  EXPECT_EQ(antwort("G1 X20 Y5 Q"), "error:2") << "refused whole: nothing of it moves";
  EXPECT_EQ(antwort("G1 X20 G7"), "error:20");
  EXPECT_EQ(antwort("$G"), "ok");
  EXPECT_EQ(sender->nebenbei.back(), "[GC:G1 G54 G17 G21 G90 G94 M5 M9 T0 F600 S0]");
  EXPECT_EQ(antwort("$1=10"), "error:3") << "the settings are the profile's";
  EXPECT_EQ(antwort("$SLP"), "error:20");
  EXPECT_NE(sender->statusBis("Idle").find("|MPos:10.000,0.000,0.000|"), std::string::npos);

  // Check mode: answered, nothing moves.
  EXPECT_EQ(antwort("$C"), "ok");
  EXPECT_EQ(antwort("G1 Y40"), "ok");
  EXPECT_EQ(antwort("G1 Y40 X"), "error:2");
  EXPECT_EQ(sender->status().rfind("<Check|", 0), 0u);
  EXPECT_EQ(antwort("$C"), "ok");
  EXPECT_NE(sender->status().find("|MPos:10.000,0.000,0.000|"), std::string::npos);

  // Jogging, relative and in machine coordinates; past the travel refused.
  EXPECT_EQ(antwort("$J=G91 X-2.5 Y1 F900"), "ok");
  EXPECT_EQ(antwort("$J=G53 G90 Z-1 F300"), "error:15");
  EXPECT_EQ(antwort("$J=G91 X1"), "error:22");
  EXPECT_NE(sender->statusBis("Idle").find("|MPos:7.500,1.000,0.000|"), std::string::npos);

  // A target outside the travel: the soft-limit alarm, and nothing is
  // answered until the reset.
  sender->senden("G1 X500\n");
  EXPECT_EQ(sender->zeile(), "ALARM:2");
  EXPECT_EQ(sender->zeile(), "[MSG:Reset to continue]");
  EXPECT_EQ(sender->status().rfind("<Alarm|", 0), 0u);
  sender->senden("G1 X0\n\x18");
  EXPECT_EQ(sender->zeile(), kGrblGruss);
  EXPECT_EQ(sender->zeile(), "[MSG:'$H'|'$X' to unlock]");
  EXPECT_EQ(antwort("G1 X0 F600"), "error:9") << "locked until $X or $H";
  EXPECT_EQ(antwort("$X"), "ok");
  EXPECT_EQ(antwort("G1 X0 F600"), "ok");
  sender->statusBis("Idle");
  beenden();
  EXPECT_EQ(stand(), (std::array<int64_t, 3>{0, 100, 0}));
  EXPECT_FALSE(maschine->stand.verloren);
}

TEST_F(GrblServer, SenderSchliesstUndOeffnetDenPortWieder) {
  starten();
  sender->senden("G21 G91\n");
  EXPECT_EQ(sender->antwort(), "ok");
  sender->schliessen();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  sender->oeffnen(pty.name);
  ASSERT_TRUE(sender->offen());
  EXPECT_EQ(sender->status().rfind("<Idle|", 0), 0u);
  // The parser state went on: G91 holds for the next job.
  sender->senden("G1 X1 F600\nG1 X1\n");
  EXPECT_EQ(sender->antwort(), "ok");
  EXPECT_EQ(sender->antwort(), "ok");
  sender->statusBis("Idle");
  beenden();
  EXPECT_EQ(stand(), (std::array<int64_t, 3>{200, 0, 0}));
}

// The profile with an E-stop on pin 15.
class GrblServerNotHalt : public GrblServer {
 protected:
  std::string profilDatei() override {
    std::stringstream text;
    text << std::ifstream(OSTREL_SOURCE_DIR "/profiles/sim.toml").rdbuf();
    std::string t = text.str();
    t.replace(t.find("[outputs]"), 9, "[estop]\npin = 15\nactive = \"low\"\n\n[outputs]");
    const std::string datei = ordner + "/notHalt.toml";
    std::ofstream(datei) << t;
    return datei;
  }
  std::atomic<bool> eStopGedrueckt{false};
};

TEST_F(GrblServerNotHalt, LoestEinenAlarmAus) {
  // Pressed 3 mm into a move (on the motion worker, which moves the card).
  int64_t gedrueckt = -1;
  zaehler.beiLesen = [&](TSkriptZaehler&) {
    const int64_t x = karte->maschine().position(TAchse::X) - start[0];
    if (gedrueckt < 0 && x >= 300) {
      gedrueckt = x;
      karte->maschine().setVonHand(sim::THandeingabe::Pin15, true);
    }
  };
  starten();
  sender->senden("G21 G90 G1 X20 F600\n");
  EXPECT_EQ(sender->antwort(), "ok");
  EXPECT_EQ(sender->antwort(), "ALARM:1");
  EXPECT_EQ(sender->zeile(), "[MSG:E-stop active: release it, then $X]");
  EXPECT_EQ(sender->status().rfind("<Alarm|", 0), 0u);
  sender->senden("$X\n");
  EXPECT_EQ(sender->antwort(), "error:9") << "the input is still active";
  sender->senden("G1 X0\n");
  EXPECT_EQ(sender->antwort(), "error:9");
  beenden();
  ASSERT_GE(gedrueckt, 300);
  EXPECT_LE(stand()[0] - gedrueckt, 1) << "stopped at the cycle it was pressed in";
  EXPECT_EQ(maschine->stand.schritte[0], stand()[0]);
  EXPECT_TRUE(maschine->stand.notHalt);
  EXPECT_TRUE(maschine->stand.verloren);
}

// The profile with a probe on pin 15; the machine starts at Z 20 mm, the
// probe is in contact from Z 15 mm down (read at every cycle of the motion
// worker).
class GrblServerTaster : public GrblServer {
 protected:
  std::string profilDatei() override {
    const std::string datei = ordner + "/taster.toml";
    std::filesystem::copy_file(OSTREL_SOURCE_DIR "/profiles/sim.toml", datei);
    std::ofstream(datei, std::ios::app) << "\n[probe]\npin = 15\nactive = \"low\"\n";
    return datei;
  }
  void SetUp() override {
    GrblServer::SetUp();
    maschine->stand.schritte[2] = 2000;
    zaehler.beiLesen = [this](TSkriptZaehler&) {
      karte->maschine().setVonHand(sim::THandeingabe::Pin15, karte->maschine().position(TAchse::Z) - start[2] <= -500);
    };
  }
  // Machine Z of a status report.
  static double z(const std::string& status) {
    const size_t a = status.find("MPos:");
    return std::stod(status.substr(status.find(',', status.find(',', a) + 1) + 1));
  }
  bool gesagt(const std::string& zeile) const {
    return std::find(sender->nebenbei.begin(), sender->nebenbei.end(), zeile) != sender->nebenbei.end();
  }
  // Machine Z once the machine rests there: a line's ok comes when it is
  // taken, so an Idle report may still come before its move has begun.
  double ruhendBei(double soll) {
    double ist = 0;
    for (int i = 0; i < 500; ++i) {
      ist = z(sender->statusBis("Idle"));
      if (std::fabs(ist - soll) < 1e-9) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return ist;
  }
};

// A sender's probing wizard: G38.2 in the stream stops at the contact, the
// cycle is reported as grbl's [PRB:...] and kept for $#, the next line goes
// on from where the probe stopped; one that finds nothing raises ALARM:5,
// one that starts in contact ALARM:4 and moves nothing.
TEST_F(GrblServerTaster, AntastenImStrom) {
  starten();
  sender->senden("G21 G91\nG38.2 Z-10 F100\n");
  EXPECT_EQ(sender->antwort(), "ok");
  EXPECT_EQ(sender->antwort(), "ok");
  EXPECT_TRUE(gesagt("[PRB:0.000,0.000,15.000:1]")) << ::testing::PrintToString(sender->nebenbei);
  const double tastEnde = z(sender->statusBis("Idle"));
  EXPECT_LE(tastEnde, 15.0) << "stopped at or past the contact";
  EXPECT_GT(tastEnde, 14.0);
  sender->nebenbei.clear();
  sender->senden("G0 Z2\n$#\n");
  EXPECT_EQ(sender->antwort(), "ok");
  EXPECT_EQ(sender->antwort(), "ok");
  EXPECT_TRUE(gesagt("[PRB:0.000,0.000,15.000:1]")) << ::testing::PrintToString(sender->nebenbei);
  EXPECT_DOUBLE_EQ(ruhendBei(tastEnde + 2), tastEnde + 2);

  sender->nebenbei.clear();
  // As grbl's mc_probe_cycle: the alarm, the cycle's report, then the
  // line's ok (no error); the lines after it are locked out.
  sender->senden("G38.2 Z-1 F100\nG0 Z2\n");
  EXPECT_EQ(sender->antwort(), "ALARM:5");
  EXPECT_EQ(sender->zeile(), "[PRB:0.000,0.000,15.000:0]") << "the last probed point, no success";
  EXPECT_EQ(sender->antwort(), "ok");
  EXPECT_EQ(sender->antwort(), "error:9");
  EXPECT_EQ(sender->status().rfind("<Alarm|", 0), 0u);
  EXPECT_DOUBLE_EQ(z(sender->status()), tastEnde + 1) << "at the target";

  sender->senden("$X\nG1 Z-2 F600\n");
  EXPECT_EQ(sender->antwort(), "ok");
  EXPECT_EQ(sender->antwort(), "ok");
  const double drin = ruhendBei(tastEnde - 1);
  EXPECT_DOUBLE_EQ(drin, tastEnde - 1);
  sender->senden("G38.2 Z-1 F100\n");
  EXPECT_EQ(sender->antwort(), "ALARM:4");
  EXPECT_EQ(sender->antwort(), "ok");
  EXPECT_DOUBLE_EQ(z(sender->status()), drin) << "nothing moved";
  EXPECT_NE(sender->statusBis("|Pn:P").find("|Pn:P|"), std::string::npos) << "in contact at rest";
  beenden();
  EXPECT_FALSE(maschine->stand.verloren);
}

// Pressed while nothing moves: the alarm comes all the same (the status
// report shows the input as grbl's reset pin R), no axis is lost.
TEST_F(GrblServerNotHalt, AuchInRuhe) {
  // Pressed on the thread that reads the port: the card asks its clock at
  // every access.
  karte->setUhr([this] {
    karte->maschine().setVonHand(sim::THandeingabe::Pin15, eStopGedrueckt.load());
    return zaehler.stand();
  });
  starten();
  EXPECT_EQ(sender->status().find("Pn:"), std::string::npos) << "no input active";
  eStopGedrueckt = true;
  EXPECT_EQ(sender->antwort(), "ALARM:1");
  EXPECT_EQ(sender->zeile(), "[MSG:E-stop active: release it, then $X]");
  EXPECT_NE(sender->status().find("<Alarm|MPos:0.000,0.000,0.000|FS:0,0|Pn:R|"), std::string::npos);
  eStopGedrueckt = false;
  for (int i = 0; i < 2000 && sender->status().find("Pn:") != std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(sender->status().find("Pn:"), std::string::npos) << "released";
  sender->senden("$X\nG21 G90 G1 X1 F600\n");
  EXPECT_EQ(sender->antwort(), "ok");
  EXPECT_EQ(sender->antwort(), "ok");
  sender->statusBis("Idle");
  beenden();
  EXPECT_EQ(stand(), (std::array<int64_t, 3>{100, 0, 0}));
  EXPECT_FALSE(maschine->stand.verloren);
}
