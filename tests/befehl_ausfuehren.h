#pragma once
// A shell command's standard output, read to its end, for tests that hold
// our traces or programs against a peer tool's reading of them (sigrok-cli).
// "" when the shell cannot be started; the command's own errors show only
// where it sends them to standard output (2>&1).

#include <cstdio>
#include <string>

inline std::string ausfuehren(const std::string& befehl) {
  std::string aus;
  FILE* f = popen(befehl.c_str(), "r");
  if (f == nullptr) return aus;
  char puffer[4096];
  for (size_t n; (n = fread(puffer, 1, sizeof puffer, f)) > 0;) aus.append(puffer, n);
  pclose(f);
  return aus;
}
