// A program killed mid-move (kill -9, as a power cut would end it) leaves the
// store's "moving" mark: the next run says the position is unknown, and
// moves in mm are refused until the axes are homed again.

#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <thread>

#include "kind_prozess.h"

namespace {

TKind ctl(const std::string& state, std::vector<std::string> args) {
  args.insert(args.begin(), {OSTRELCTL, "--driver=sim", "--profile=" OSTREL_SOURCE_DIR "/profiles/sim.toml"});
  setenv("XDG_STATE_HOME", state.c_str(), 1);
  TKind k = kindStarten(args);
  unsetenv("XDG_STATE_HOME");
  return k;
}

int ende(TKind& k, std::string& aus, std::string& err) {
  aus += kindLesen(k.aus);
  err += kindLesen(k.err);
  int status = 0;
  EXPECT_EQ(waitpid(k.pid, &status, 0), k.pid);
  close(k.aus);
  close(k.err);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(MaschineKill, TheNextRunFindsThePositionUnknown) {
  const std::string state = ::testing::TempDir() + "ostrel_kill_" + std::to_string(getpid());
  std::filesystem::remove_all(state);
  // 20 mm at 60 mm/min: twenty seconds, killed after the first steps.
  TKind k = ctl(state, {"-v", "--unhomed", "jog", "X=-20", "--feed=60"});
  std::string aus, err = kindLesen(k.err, "motion worker:");
  ASSERT_NE(err.find("motion worker:"), std::string::npos) << err;
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_EQ(kill(k.pid, SIGKILL), 0);
  EXPECT_EQ(ende(k, aus, err), 128 + SIGKILL);
  EXPECT_EQ(aus, "") << "killed before it could say anything";

  TKind w = ctl(state, {"where"});
  aus.clear();
  err.clear();
  EXPECT_EQ(ende(w, aus, err), 0) << err;
  EXPECT_NE(aus.find("position unknown: the last move did not finish"), std::string::npos) << aus;
  EXPECT_NE(aus.find("X: unknown, not homed"), std::string::npos) << aus;
  EXPECT_NE(err.find("position unknown"), std::string::npos) << err;

  TKind g = ctl(state, {"goto", "X=1"});
  aus.clear();
  err.clear();
  EXPECT_EQ(ende(g, aus, err), 2);
  EXPECT_NE(err.find("not homed: home first"), std::string::npos) << err;
  std::filesystem::remove_all(state);
}

}  // namespace
