#pragma once
// What the test process holds, read from /proc: to show that workers are
// released and memory does not grow.

#include <dirent.h>

#include <fstream>
#include <string>

// Threads of this process right now.
inline int prozessThreads() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
  }
  return n;
}

// Resident memory in kB, or -1.
inline long prozessVmRssKb() {
  std::ifstream f("/proc/self/status");
  std::string zeile;
  while (std::getline(f, zeile))
    if (zeile.rfind("VmRSS:", 0) == 0) return std::stol(zeile.substr(6));
  return -1;
}
