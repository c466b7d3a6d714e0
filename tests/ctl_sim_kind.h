#pragma once
// ostrelctl on the simulated machine as a child process, with the position
// store in a folder of the test's own; for the tests that kill or signal it
// (the executable defines OSTRELCTL and OSTREL_SOURCE_DIR).

#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "kind_prozess.h"

// Starts ostrelctl with the simulated machine's profile, its store under state.
inline TKind ctlSimStarten(const std::string& state, std::vector<std::string> args) {
  args.insert(args.begin(), {OSTRELCTL, "--driver=sim", "--profile=" OSTREL_SOURCE_DIR "/profiles/sim.toml"});
  setenv("XDG_STATE_HOME", state.c_str(), 1);
  TKind k = kindStarten(args);
  unsetenv("XDG_STATE_HOME");
  return k;
}

// Reads the child's output to its end (added to aus and err), waits for it
// and gives its exit status (128 + N when signal N ended it).
inline int kindEnde(TKind& k, std::string& aus, std::string& err) {
  aus += kindLesen(k.aus);
  err += kindLesen(k.err);
  int status = 0;
  EXPECT_EQ(waitpid(k.pid, &status, 0), k.pid);
  close(k.aus);
  close(k.err);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
