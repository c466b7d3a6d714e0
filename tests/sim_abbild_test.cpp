// The shared record between the simulated card and the simulator view: a
// writer that publishes as fast as it can and a reader in another process
// (or thread) that checks every copy it gets. Every field of a state, and
// both halves of a sample, are worked out from one counter, so any copy
// that mixes two writes breaks an equation.

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <set>
#include <thread>

#include "sim_abbild.h"

namespace {

using sim::TSimAbbild;
using sim::TSimProbe;
using sim::TSimZustand;

TSimZustand zustandAus(uint64_t k) {
  const auto s = static_cast<int64_t>(k);
  TSimZustand z;
  z.position = {s, -s, 3 * s};
  z.schritte = {k, 2 * k, 3 * k};
  z.letzterSchritt = {7 * s, 7 * s + 1, 7 * s + 2};
  z.intervall = {s % 1000, s % 1000 + 1, s % 1000 + 2};
  z.daten = static_cast<uint8_t>(k);
  z.steuer = static_cast<uint8_t>(k * 3);
  z.status = static_cast<uint8_t>(k * 5);
  z.gedrueckt = static_cast<uint8_t>(k & 7);
  return z;
}

TSimProbe probeAus(uint64_t k) {
  return {static_cast<int64_t>(k), static_cast<sim::TAchse>(k % 3), 2 * k};
}

// What both sides share: the record and the writer's stop flag and progress.
struct Gemeinsam {
  TSimAbbild abbild;
  std::atomic<bool> halt;
  std::atomic<uint64_t> geschrieben;
};

void schreiben(Gemeinsam& g) {
  for (uint64_t k = 1; !g.halt.load(std::memory_order_relaxed); ++k) {
    sim::simZustandSchreiben(g.abbild, zustandAus(k));
    if (k % 4 == 0) sim::simProbeSchreiben(g.abbild, probeAus(k));
    g.geschrieben.store(k, std::memory_order_relaxed);
  }
}

struct Befund {
  uint64_t lesungen = 0, stabil = 0, zerrissen = 0, proben = 0, probenFalsch = 0, verloren = 0;
  std::set<uint64_t> gesehen;
};

// At least `anzahl` reads, and on until the reader has seen a thousand
// states: on a busy machine the writer may not get a processor for a while.
Befund lesen(const Gemeinsam& g, uint64_t anzahl) {
  Befund b;
  uint64_t ab = 0;
  int64_t letzteZeit = -1;
  std::vector<TSimProbe> proben;
  for (uint64_t i = 0; i < anzahl || (b.gesehen.size() < 1000 && i < 20 * anzahl); ++i) {
    TSimZustand z;
    ++b.lesungen;
    if (sim::simZustandLesen(g.abbild, z)) {
      ++b.stabil;
      const uint64_t k = z.schritte[0];
      if (z != zustandAus(k)) ++b.zerrissen;
      if (b.gesehen.size() < 100000) b.gesehen.insert(k);
    }
    if (i % 64 == 0) {
      proben.clear();
      ab = sim::simProbenLesen(g.abbild, ab, proben, b.verloren);
      for (const TSimProbe& p : proben) {
        ++b.proben;
        const bool richtig = p.zeit > letzteZeit && p == probeAus(static_cast<uint64_t>(p.zeit));
        if (!richtig) ++b.probenFalsch;
        letzteZeit = p.zeit;
      }
    }
  }
  return b;
}

// The writer runs in another process or thread until the reader is done.
template <typename Starten, typename Warten>
void nieZerrissen(Starten starten, Warten warten) {
  void* p = mmap(nullptr, sizeof(Gemeinsam), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(p, MAP_FAILED);
  auto& g = *static_cast<Gemeinsam*>(p);  // zero-filled: every field 0
  starten(g);
  while (g.geschrieben.load() == 0) std::this_thread::yield();
  const Befund b = lesen(g, 300000);
  g.halt.store(true);
  warten();

  EXPECT_EQ(b.zerrissen, 0u) << "of " << b.stabil << " stable copies";
  EXPECT_EQ(b.probenFalsch, 0u) << "of " << b.proben << " samples";
  EXPECT_GT(b.stabil, 0u);
  EXPECT_GT(b.gesehen.size(), 1u) << "the writer never ran while the reader read";
  EXPECT_GT(b.proben, 0u);
  std::cout << b.lesungen << " reads, " << b.stabil << " stable, " << b.gesehen.size() << " states seen, "
            << b.proben << " samples read, " << b.verloren << " overwritten before read, "
            << g.geschrieben.load() << " states written\n";
  munmap(p, sizeof(Gemeinsam));
}

}  // namespace

TEST(SimAbbild, LeserInEinemAnderenProzessSiehtNieEinenHalbenStand) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer does not follow a fork; the thread variant covers this tree";
#else
  pid_t kind = -1;
  nieZerrissen(
      [&](Gemeinsam& g) {
        kind = fork();
        ASSERT_GE(kind, 0);
        if (kind == 0) {
          schreiben(g);
          _exit(0);
        }
      },
      [&] {
        int status = -1;
        ASSERT_EQ(waitpid(kind, &status, 0), kind);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
      });
#endif
}

TEST(SimAbbild, LeserInEinemAnderenThreadSiehtNieEinenHalbenStand) {
  std::thread schreiber;
  nieZerrissen([&](Gemeinsam& g) { schreiber = std::thread([&g] { schreiben(g); }); },
               [&] { schreiber.join(); });
}

TEST(SimAbbild, ProbenUeberholtVomSchreiberGehenVerlorenNichtFalsch) {
  auto g = std::make_unique<Gemeinsam>();
  std::vector<TSimProbe> proben;
  uint64_t verloren = 0;
  const uint64_t n = sim::kProbenPlaetze + 100;
  for (uint64_t k = 1; k <= n; ++k) sim::simProbeSchreiben(g->abbild, probeAus(k));
  const uint64_t weiter = sim::simProbenLesen(g->abbild, 0, proben, verloren);
  EXPECT_EQ(weiter, n);
  EXPECT_EQ(verloren, 100u);
  ASSERT_EQ(proben.size(), sim::kProbenPlaetze);
  EXPECT_EQ(proben.front(), probeAus(101));
  EXPECT_EQ(proben.back(), probeAus(n));
}
