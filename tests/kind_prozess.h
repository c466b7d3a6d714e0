#pragma once
// A program started as a child with its standard output and error on pipes,
// for tests that signal or kill it while it runs.

#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

extern char** environ;

struct TKind {
  pid_t pid = -1;
  int aus = -1, err = -1;
};

inline TKind kindStarten(std::vector<std::string> args) {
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
  TKind k;
  EXPECT_EQ(posix_spawn(&k.pid, argv[0], &fa, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&fa);
  close(aus[1]);
  close(err[1]);
  k.aus = aus[0];
  k.err = err[0];
  return k;
}

// Reads fd until it holds `bis` or is closed; gives up after 20 s.
inline std::string kindLesen(int fd, const std::string& bis = "") {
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
