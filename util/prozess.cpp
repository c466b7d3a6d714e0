#include "prozess.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

int prozessStarten(const std::vector<std::string>& argv, const std::vector<TKindFd>& fds, pid_t& pid) {
  std::vector<std::string> args = argv;
  std::vector<char*> zeiger;
  for (std::string& a : args) zeiger.push_back(a.data());
  zeiger.push_back(nullptr);
  if (args.empty()) return EINVAL;

  posix_spawn_file_actions_t aktionen;
  posix_spawn_file_actions_init(&aktionen);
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
