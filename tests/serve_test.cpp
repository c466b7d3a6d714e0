// ostrelctl serve as a process: it owns the port while it runs (every other
// mover is told who serves the machine), a SIGTERM ends it and removes its
// link, and a SIGKILL mid-move leaves the position unknown, as for any
// program killed while it moves.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "ctl_sim_kind.h"

namespace {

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
  TKind s = ctlSimStarten(state, {"serve", "--link=" + link});
  std::string aus, err = kindLesen(s.err, "Ctrl-C ends");
  ASSERT_NE(err.find("grbl 1.1 on " + link), std::string::npos) << err;
  int fd = ::open(link.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_NE(fragen(fd, "\x18", "to unlock]").find("Grbl 1.1h ['$' for help]"), std::string::npos);
  EXPECT_NE(fragen(fd, "$H\n", "ok\r\n").find("ok"), std::string::npos);

  // Nothing else moves the machine meanwhile.
  TKind j = ctlSimStarten(state, {"jog", "X=1"});
  std::string jAus, jErr;
  EXPECT_EQ(kindEnde(j, jAus, jErr), 1);
  EXPECT_NE(jErr.find("busy: the machine is served to a G-code sender by PID " + std::to_string(s.pid) +
                      " (ostrelctl serve)"),
            std::string::npos)
      << jErr;
  // A reader answers from the store without starting the driver on the
  // served port: the trace it would have written stays empty.
  TKind leser = ctlSimStarten(state, {"--trace=" + state + "/where.vcd", "where"});
  std::string wAus, wErr;
  EXPECT_EQ(kindEnde(leser, wAus, wErr), 0) << wErr;
  EXPECT_NE(wAus.find("X: 0.000 mm (0 steps), homed"), std::string::npos) << wAus;
  EXPECT_EQ(std::filesystem::file_size(state + "/where.vcd"), 0u);

  // SIGTERM at rest: it ends on its own terms and takes its link away.
  ASSERT_EQ(kill(s.pid, SIGTERM), 0);
  EXPECT_EQ(kindEnde(s, aus, err), 128 + SIGTERM) << err;
  EXPECT_NE(aus.find("serve: ended, " + link + " removed"), std::string::npos) << aus;
  EXPECT_FALSE(std::filesystem::is_symlink(link));
  ::close(fd);

  // Killed mid-move: the next program finds the position unknown.
  s = ctlSimStarten(state, {"serve", "--link=" + link});
  err = kindLesen(s.err, "Ctrl-C ends");
  fd = ::open(link.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  fragen(fd, "\x18", "]\r\n");
  EXPECT_NE(fragen(fd, "G21 G90 G1 X100 F120\n", "ok\r\n").find("ok"), std::string::npos);
  std::string st;
  // Moving: the segment's feed in the report. A loaded machine may take a
  // while to start the job, so the reports are asked for until then, not
  // a fixed number of times.
  for (int i = 0; i < 1000 && st.find("|FS:120,") == std::string::npos; ++i) {
    st = fragen(fd, "?", ">\r\n");
    if (st.find("|FS:120,") == std::string::npos) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_NE(st.find("|FS:120,"), std::string::npos) << st;
  EXPECT_NE(st.find("<Run|"), std::string::npos) << st;
  ASSERT_EQ(kill(s.pid, SIGKILL), 0);
  aus.clear();
  EXPECT_EQ(kindEnde(s, aus, err), 128 + SIGKILL);
  ::close(fd);
  TKind w = ctlSimStarten(state, {"where"});
  aus.clear();
  err.clear();
  EXPECT_EQ(kindEnde(w, aus, err), 0) << err;
  EXPECT_NE(aus.find("position unknown: the last move did not finish"), std::string::npos) << aus;
  std::filesystem::remove_all(state);
}

}  // namespace
