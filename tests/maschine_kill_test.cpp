// A program killed mid-move (kill -9, as a power cut would end it) leaves the
// store's "moving" mark: the next run says the position is unknown, and
// moves in mm are refused until the axes are homed again.

#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <thread>

#include "ctl_sim_kind.h"

namespace {

TEST(MaschineKill, TheNextRunFindsThePositionUnknown) {
  const std::string state = ::testing::TempDir() + "ostrel_kill_" + std::to_string(getpid());
  std::filesystem::remove_all(state);
  // 20 mm at 60 mm/min: twenty seconds, killed after the first steps.
  TKind k = ctlSimStarten(state, {"-v", "--unhomed", "jog", "X=-20", "--feed=60"});
  std::string aus, err = kindLesen(k.err, "motion worker:");
  ASSERT_NE(err.find("motion worker:"), std::string::npos) << err;
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_EQ(kill(k.pid, SIGKILL), 0);
  EXPECT_EQ(kindEnde(k, aus, err), 128 + SIGKILL);
  EXPECT_EQ(aus, "") << "killed before it could say anything";

  TKind w = ctlSimStarten(state, {"where"});
  aus.clear();
  err.clear();
  EXPECT_EQ(kindEnde(w, aus, err), 0) << err;
  EXPECT_NE(aus.find("position unknown: the last move did not finish"), std::string::npos) << aus;
  EXPECT_NE(aus.find("X: unknown, not homed"), std::string::npos) << aus;
  EXPECT_NE(err.find("position unknown"), std::string::npos) << err;

  TKind g = ctlSimStarten(state, {"goto", "X=1"});
  aus.clear();
  err.clear();
  EXPECT_EQ(kindEnde(g, aus, err), 2);
  EXPECT_NE(err.find("not homed: home first"), std::string::npos) << err;
  std::filesystem::remove_all(state);
}

}  // namespace
