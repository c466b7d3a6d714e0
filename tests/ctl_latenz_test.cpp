// ostrelctl latency with the scripted counter: the lateness it reports, the
// rates it derives, and its refusals.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ctl_im_prozess.h"
#include "lpt_abbruch.h"
#include "lpt_echtzeit.h"
#include "lpt_zaehler.h"
#include "skript_zaehler.h"

namespace {

class Latenz : public ::testing::Test {
 protected:
  // Nanosecond ticks, one microsecond per reading: a wait of one 64000/s
  // period (15625 ticks) ends at its 16th reading, 375 ns late.
  TSkriptZaehler zaehler{1'000'000'000, 0, 1000};

  void SetUp() override {
    lptSetEchtzeitWahl(TEchtzeitWahl::Unveraendert);
    lptSetZaehler(&zaehler);
  }
  void TearDown() override {
    lptAbbruchZuruecksetzen();
    lptSetZaehler(nullptr);
    lptSetEchtzeitWahl(TEchtzeitWahl::Automatisch);
  }
};

}  // namespace

TEST_F(Latenz, EinAussetzerBestimmtMaximumUndJedePeriode) {
  // One hiccup of 6 ms in the middle of the second.
  zaehler.beiLesen = [](TSkriptZaehler& z) {
    if (z.lesungen() == 500'000) z.vorstellen(6'000'000);
  };
  const Lauf l = ctl({"--driver=sim", "--json", "latency", "--seconds=1"});
  ASSERT_EQ(l.status, 0) << l.err;
  const auto j = nlohmann::json::parse(l.aus)["latency"];
  EXPECT_EQ(j["seconds"], 1);
  EXPECT_DOUBLE_EQ(j["period_us"].get<double>(), 15.625);
  EXPECT_EQ(j["scheduling"], "motion worker: scheduling left as it is");
  EXPECT_EQ(j["kernel"]["release"], lptKernelArt().release);
  EXPECT_TRUE(j["kernel"]["preempt_rt"].is_boolean());
  const auto& v = j["lateness_us"];
  EXPECT_NEAR(v["p50"].get<double>(), 0.375, 0.005);
  EXPECT_NEAR(v["p99_9"].get<double>(), 0.375, 0.005);
  // The wait that took the hiccup: 6 ms and up to 15 readings, less the
  // period.
  EXPECT_GE(v["max"].get<double>(), 6000 + 1 - 15.625);
  EXPECT_LE(v["max"].get<double>(), 6000 + 16 - 15.625);
  // Every wait but one up to 1 us, the one in 5 .. 10 ms.
  const int64_t waits = j["waits"];
  EXPECT_NEAR(static_cast<double>(waits), (1e9 - 6e6) / 16000, 2);
  EXPECT_EQ(j["histogram"][0]["waits"], waits - 1);
  EXPECT_EQ(j["histogram"][12]["up_to_us"], 10000.0);
  EXPECT_EQ(j["histogram"][12]["waits"], 1);
  // p99.9 allows any rate: 64000. Every period within a quarter: the 6 ms
  // must be a quarter period at most, so 24 ms periods, 42 steps/s.
  EXPECT_EQ(j["highest_rate"], 64000);
  EXPECT_EQ(j["highest_rate_every_period"], 42);
  EXPECT_GT(j["reference_check_us"].get<double>(), 0.0);
}

TEST_F(Latenz, TextNenntHistogrammMaximumUndRate) {
  const Lauf l = ctl({"--driver=sim", "latency", "--seconds=1"});
  ASSERT_EQ(l.status, 0) << l.err;
  EXPECT_NE(l.aus.find("latency: 1 s of busy waits of 15.6 us (64000 steps/s); motion worker: "), std::string::npos)
      << l.aus;
  EXPECT_NE(l.aus.find("\n" + lptKernelBericht() + "\n"), std::string::npos) << l.aus;
  EXPECT_NE(l.aus.find("  up to 1 us               62500  100.000 %\n"), std::string::npos) << l.aus;
  EXPECT_NE(l.aus.find("max 0.4 us"), std::string::npos) << l.aus;
  EXPECT_NE(l.aus.find("highest step rate: 64000 steps/s"), std::string::npos) << l.aus;
  EXPECT_NE(l.aus.find("positions: X=3000 Y=2000 Z=1000"), std::string::npos) << "no step was made";
}

TEST_F(Latenz, AbbruchEndetDieMessungMitDemBisherGemessenen) {
  // Ctrl-C a quarter into a 10 s run.
  zaehler.beiLesen = [](TSkriptZaehler& z) {
    if (z.lesungen() == 2'500'000) lptAbbrechen();
  };
  const Lauf l = ctl({"--driver=sim", "--json", "latency"});
  ASSERT_EQ(l.status, 0) << l.err;
  const auto j = nlohmann::json::parse(l.aus)["latency"];
  EXPECT_EQ(j["aborted"], true);
  EXPECT_EQ(j["seconds"], 10);
  EXPECT_NEAR(j["seconds_measured"].get<double>(), 2.5, 0.01);
  EXPECT_NEAR(j["waits"].get<double>(), 2.5e9 / 16000, 20) << "less the cost measurement's readings";

  lptAbbruchZuruecksetzen();
  const uint64_t vorher = zaehler.lesungen();
  zaehler.beiLesen = [vorher](TSkriptZaehler& z) {
    if (z.lesungen() == vorher + 2'500'000) lptAbbrechen();
  };
  const Lauf text = ctl({"--driver=sim", "latency", "--seconds=5"});
  EXPECT_NE(text.aus.find("latency: 2.5 of 5 s of busy waits of 15.6 us (64000 steps/s), aborted; "), std::string::npos)
      << text.aus;
}

TEST_F(Latenz, FalscheSekundenUndOperandenWerdenAbgewiesen) {
  const std::vector<std::pair<std::vector<std::string_view>, const char*>> faelle{
      {{"latency", "--seconds=abc"}, "--seconds needs a whole number of seconds from 1 to 3600, not 'abc'"},
      {{"latency", "--seconds=0"}, "not '0'"},
      {{"latency", "--seconds=-5"}, "not '-5'"},
      {{"latency", "--seconds=3601"}, "not '3601'"},
      {{"latency", "--seconds=99999999999"}, "not '99999999999'"},
      {{"latency", "--seconds=1.5"}, "not '1.5'"},
      {{"latency", "--seconds="}, "not ''"},
      {{"latency", "10"}, "latency takes no operands, got 1"},
      {{"latency", "--sekunden=3"}, "unknown option '--sekunden' for latency"},
      {{"latency", "--t\nx=1"}, "unknown option '--t\\nx' for latency"},
      {{"latency", "--seconds=1\n2"}, "not '1\\n2'"},
  };
  for (const auto& [args, meldung] : faelle) {
    std::vector<std::string_view> a{"--driver=sim"};
    a.insert(a.end(), args.begin(), args.end());
    const Lauf l = ctl(a);
    EXPECT_EQ(l.status, 2) << meldung;
    EXPECT_EQ(l.aus, "");
    EXPECT_NE(l.err.find(meldung), std::string::npos) << l.err;
    EXPECT_EQ(std::count(l.err.begin(), l.err.end(), '\n'), 1) << l.err;
    EXPECT_EQ(zaehler.lesungen(), 0u) << "refused before anything ran";
  }
}

// The step-timing note: only when a step came noticeably late and this PC
// allows better, with the figure and the one thing to do.
TEST(EchtzeitWarnung, NurBeiMerklicherVerspaetungMitZahlUndRat) {
  const TEchtzeitStand besser{"motion worker: normal scheduling at nice 0", true};
  const TEchtzeitStand bestens{"motion worker: SCHED_FIFO 99", false};
  EXPECT_EQ(lptEchtzeitWarnung(std::nullopt, 500), std::nullopt) << "no worker ran";
  EXPECT_EQ(lptEchtzeitWarnung(bestens, 500), std::nullopt) << "nothing this PC could do better";
  EXPECT_EQ(lptEchtzeitWarnung(besser, kEchtzeitMerklichUs - 1), std::nullopt) << "not late enough to matter";
  const auto w = lptEchtzeitWarnung(besser, 1234.4);
  ASSERT_TRUE(w);
  EXPECT_NE(w->find("a step came 1234 us late"), std::string::npos) << *w;
  EXPECT_NE(w->find("run `ostrelctl latency`"), std::string::npos) << *w;
  EXPECT_EQ(w->find('\n'), std::string::npos);
}
