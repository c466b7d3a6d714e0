/*
 * Starts children through posix_spawnp and judges them by their exit status, and prepares this
 * process's signal list and standard descriptors. The pid set by prozessStarten goes to
 * prozessErfolgreich, which waits for the child and reaps it.
 */
#include "prozess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

int prozessStarten(const std::vector<std::string>& argv, const std::vector<TKindFd>& fds, pid_t& pid) {
  // The pointers in zeiger lead into these copies, so args must not change before the spawn.
  std::vector<std::string> args = argv;
  std::vector<char*> zeiger;
  for (std::string& a : args) zeiger.push_back(a.data());
  zeiger.push_back(nullptr);
  if (args.empty()) return EINVAL;

  posix_spawn_file_actions_t aktionen;
  posix_spawn_file_actions_init(&aktionen);
  // The child performs these in order: after {3, 5}, an entry {4, 3} copies the new descriptor 3.
  for (const TKindFd& k : fds) {
    if (k.von < 0)
      posix_spawn_file_actions_addopen(&aktionen, k.fd, "/dev/null", O_WRONLY, 0);
    else
      posix_spawn_file_actions_adddup2(&aktionen, k.von, k.fd);
  }
  const int fehler = posix_spawnp(&pid, zeiger[0], &aktionen, nullptr, zeiger.data(), environ);
  posix_spawn_file_actions_destroy(&aktionen);
  return fehler;
}

bool prozessErfolgreich(pid_t pid) {
  int status = 0;
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

namespace {

std::vector<int> listeBauen() {
  std::vector<int> l{SIGINT,  SIGTERM, SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,
                     SIGXCPU, SIGVTALRM, SIGPROF, SIGIO, SIGPWR,  SIGSTKFLT};
  // The C library may fix these bounds only at run time, hence the loop.
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) l.push_back(s);
  return l;
}

}  // namespace

const std::vector<int>& abbruchSignalListe() {
  static const std::vector<int> liste = listeBauen();
  return liste;
}

void standardKanaeleSichern() {
  for (int fd = 0; fd <= 2; ++fd) {
    // Going upwards matters: with 0 and 1 closed, 0 is filled before 1 is opened.
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // open gives the lowest free descriptor: this one.
    const int neu = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (neu >= 0 && neu != fd) close(neu);
  }
}
