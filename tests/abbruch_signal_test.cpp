// Ctrl-C, SIGTERM and SIGHUP end a running ostrelctl move at its next cycle:
// the driver is closed, the program says so and exits with 128 + signal.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

extern char** environ;

namespace {

struct Prozess {
  pid_t pid = -1;
  int aus = -1, err = -1;
};

Prozess starten(std::vector<std::string> args) {
  int aus[2], err[2];
  EXPECT_EQ(pipe(aus), 0);
  EXPECT_EQ(pipe(err), 0);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, aus[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err[1], 2);
  posix_spawn_file_actions_addclose(&fa, aus[0]);
  posix_spawn_file_actions_addclose(&fa, err[0]);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  Prozess p;
  EXPECT_EQ(posix_spawn(&p.pid, argv[0], &fa, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&fa);
  close(aus[1]);
  close(err[1]);
  p.aus = aus[0];
  p.err = err[0];
  return p;
}

// Reads fd until it holds `bis` or is closed; gives up after 20 s.
std::string lesen(int fd, const std::string& bis = "") {
  std::string text;
  const auto ende = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < ende) {
    if (!bis.empty() && text.find(bis) != std::string::npos) break;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char puffer[512];
    const ssize_t n = read(fd, puffer, sizeof puffer);
    if (n <= 0) break;
    text.append(puffer, static_cast<size_t>(n));
  }
  return text;
}

}  // namespace

TEST(AbbruchSignal, BeendetDieFahrtUndSchliesstDenTreiber) {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    // 100000 steps at 1200 steps/s would take well over a minute.
    Prozess p = starten({OSTRELCTL, "--driver=sim", "-v", "move", "100000", "0", "0"});
    // The worker's first words (with -v) mean the move runs and the handlers stand.
    std::string err = lesen(p.err, "motion worker:");
    ASSERT_NE(err.find("motion worker:"), std::string::npos) << err;
    ASSERT_EQ(kill(p.pid, signal), 0);
    const std::string aus = lesen(p.aus);
    err += lesen(p.err);
    int status = 0;
    ASSERT_EQ(waitpid(p.pid, &status, 0), p.pid);
    close(p.aus);
    close(p.err);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by the signal itself: " << signal;
    EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
    EXPECT_NE(err.find("aborted by SIG"), std::string::npos) << err;
    EXPECT_NE(aus.find(" aborted\n"), std::string::npos) << aus;
    EXPECT_NE(aus.find("positions: X="), std::string::npos) << aus;
    EXPECT_EQ(aus.find("X=103000"), std::string::npos) << "the move did not run to its end";
  }
}
