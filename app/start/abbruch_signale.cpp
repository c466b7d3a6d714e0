#include "abbruch_signale.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

#include "lpt_abbruch.h"

namespace {

std::atomic<int> gSignal{0};
int gPipe[2] = {-1, -1};

// Only async-signal-safe work: two atomic stores and a write.
void fangen(int signal) {
  gSignal.store(signal, std::memory_order_relaxed);
  lptAbbrechen();
  if (gPipe[1] >= 0) {
    const char b = 1;
    [[maybe_unused]] const ssize_t n = write(gPipe[1], &b, 1);
  }
}

}  // namespace

void abbruchSignaleEinrichten() {
  if (gPipe[0] >= 0) return;
  if (pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) gPipe[0] = gPipe[1] = -1;
  struct sigaction sa {};
  sa.sa_handler = fangen;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &sa, nullptr);
}

int abbruchSignal() { return gSignal.load(std::memory_order_relaxed); }

int abbruchSignalFd() { return gPipe[0]; }

const char* abbruchSignalName(int signal) {
  switch (signal) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    default:
      break;
  }
  static thread_local char text[24];
  std::snprintf(text, sizeof text, "signal %d", signal);
  return text;
}
