// ostrelctl profile new as a user meets it: on a pseudo-terminal, answering
// each question as it comes (Enter takes the default). The profile it
// writes passes the profile check and its steps per mm are the answers'.

#include <gtest/gtest.h>
#include <pty.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "profil.h"

namespace {

// Reads from the terminal until the text ends with "]: " (a question) or
// the program has ended; returns what came.
std::string bisFrage(int fd) {
  std::string s;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 20'000) <= 0) return s + "<timeout>";
    char c[256];
    const ssize_t n = read(fd, c, sizeof c);
    if (n <= 0) return s;
    s.append(c, static_cast<size_t>(n));
    if (s.size() >= 3 && s.compare(s.size() - 3, 3, "]: ") == 0) return s;
  }
}

}  // namespace

TEST(CtlProfilNeu, AufDemTerminalBeantwortetBestehtDieProfilpruefung) {
  const std::string datei = ::testing::TempDir() + "ostrel_profil_neu_" + std::to_string(getpid()) + ".toml";
  std::filesystem::remove(datei);
  struct TAntwort {
    const char* frage;   // a piece of the question
    const char* antwort; // "" takes the default
  };
  const std::vector<TAntwort> gespraech = {
      {"port base address", "0x378"},
      {"pin-out", "step-dir"},
      {"highest step rate", "30000"},
      {"acceleration", "250"},
      {"X motor", "200"},  {"X driver: microsteps", "16"}, {"X screw lead", "5"},
      {"X travel", "290"}, {"X reference switch", "min"},
      {"Y motor", "400"},  {"Y driver: microsteps", "8"},  {"Y screw lead", "belt"},
      {"Y belt pitch", "2"}, {"Y pulley teeth", "20"},     {"Y travel", ""}, {"Y reference switch", "max"},
      {"Z motor", ""},     {"Z driver: microsteps", ""},   {"Z screw lead", ""},
      {"Z travel", "45"},  {"Z reference switch", ""},
  };
  int master = -1;
  const pid_t kind = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(kind, 0);
  if (kind == 0) {
    execl(OSTREL_CTL, OSTREL_CTL, "profile", "new", datei.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string verlauf;
  for (const TAntwort& a : gespraech) {
    const std::string f = bisFrage(master);
    verlauf += f;
    ASSERT_NE(f.find(a.frage), std::string::npos) << "expected a question on " << a.frage << "\n" << verlauf;
    const std::string zeile = std::string(a.antwort) + "\n";
    ASSERT_EQ(write(master, zeile.data(), zeile.size()), static_cast<ssize_t>(zeile.size()));
  }
  verlauf += bisFrage(master);
  int status = 0;
  ASSERT_EQ(waitpid(kind, &status, 0), kind);
  close(master);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << verlauf;
  EXPECT_NE(verlauf.find("profile written: " + datei), std::string::npos) << verlauf;

  std::string fehler;
  const auto p = profilLaden(datei, fehler);
  ASSERT_TRUE(p) << fehler;
  EXPECT_DOUBLE_EQ(p->achsen[0].schritteProMm, 200.0 * 16 / 5);
  EXPECT_DOUBLE_EQ(p->achsen[1].schritteProMm, 400.0 * 8 / (2 * 20));
  EXPECT_DOUBLE_EQ(p->achsen[2].schritteProMm, 200.0 * 8 / 5) << "the defaults";
  EXPECT_EQ(p->adresse, 0x378);
  EXPECT_EQ(p->achsen[0].leitungen.taktPin, 2) << "step-dir: step on 2/4/6";
  EXPECT_EQ(p->achsen[0].leitungen.richtungPin, 3);
  EXPECT_EQ(p->achsen[2].wegMaxMm, 45);
  EXPECT_EQ(p->achsen[1].wegMaxMm, 200) << "Enter: the default travel";
  EXPECT_EQ(p->achsen[1].homePositionMm, 200) << "switch at the max end";
  EXPECT_TRUE(p->achsen[1].richtungInvertiert);
  EXPECT_EQ(p->achsen[0].beschleunigungMmS2, 250);
  // 80 % of 30000 steps/s at 640 steps/mm.
  EXPECT_EQ(p->achsen[0].maxRateMmMin, 2250);
  std::filesystem::remove(datei);
}
