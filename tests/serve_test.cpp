// ostrelctl serve as a process: it owns the port while it runs (every other
// mover is told who serves the machine), a SIGTERM ends it and removes its
// link, and a SIGKILL mid-move leaves the position unknown, as for any
// program killed while it moves.

#include <fcntl.h>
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

// Sends text to the served port and reads until the answer holds bis.
std::string fragen(int fd, const std::string& text, const std::string& bis) {
  if (!text.empty() && ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return {};
  return kindLesen(fd, bis);
}

TEST(Serve, BesitztDenPortEndetSauberUndHinterlaesstNachKillDiePositionUnbekannt) {
  const std::string state = ::testing::TempDir() + "ostrel_serve_" + std::to_string(getpid());
  std::filesystem::remove_all(state);
  std::filesystem::create_directories(state);
  const std::string link = state + "/grbl";
  TKind s = ctl(state, {"serve", "--link=" + link});
  std::string aus, err = kindLesen(s.err, "Ctrl-C ends");
  ASSERT_NE(err.find("grbl 1.1 on " + link), std::string::npos) << err;
  int fd = ::open(link.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_NE(fragen(fd, "\x18", "to unlock]").find("Grbl 1.1h ['$' for help]"), std::string::npos);
  EXPECT_NE(fragen(fd, "$H\n", "ok\r\n").find("ok"), std::string::npos);

  // Nothing else moves the machine meanwhile.
  TKind j = ctl(state, {"jog", "X=1"});
  std::string jAus, jErr;
  EXPECT_EQ(ende(j, jAus, jErr), 1);
  EXPECT_NE(jErr.find("busy: the machine is served to a G-code sender by PID " + std::to_string(s.pid) +
                      " (ostrelctl serve)"),
            std::string::npos)
      << jErr;

  // SIGTERM at rest: it ends on its own terms and takes its link away.
  ASSERT_EQ(kill(s.pid, SIGTERM), 0);
  EXPECT_EQ(ende(s, aus, err), 128 + SIGTERM) << err;
  EXPECT_NE(aus.find("serve: ended, " + link + " removed"), std::string::npos) << aus;
  EXPECT_FALSE(std::filesystem::is_symlink(link));
  ::close(fd);

  // Killed mid-move: the next program finds the position unknown.
  s = ctl(state, {"serve", "--link=" + link});
  err = kindLesen(s.err, "Ctrl-C ends");
  fd = ::open(link.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  fragen(fd, "\x18", "]\r\n");
  EXPECT_NE(fragen(fd, "G21 G90 G1 X100 F120\n", "ok\r\n").find("ok"), std::string::npos);
  std::string st;
  // Moving: the segment's feed in the report.
  for (int i = 0; i < 200 && st.find("|FS:120,") == std::string::npos; ++i) st = fragen(fd, "?", ">\r\n");
  EXPECT_NE(st.find("<Run|"), std::string::npos) << st;
  ASSERT_EQ(kill(s.pid, SIGKILL), 0);
  aus.clear();
  EXPECT_EQ(ende(s, aus, err), 128 + SIGKILL);
  ::close(fd);
  TKind w = ctl(state, {"where"});
  aus.clear();
  err.clear();
  EXPECT_EQ(ende(w, aus, err), 0) << err;
  EXPECT_NE(aus.find("position unknown: the last move did not finish"), std::string::npos) << aus;
  std::filesystem::remove_all(state);
}

}  // namespace
