/*
 * Turns caught signals into flags that the program polls and a byte in a pipe that an event loop
 * can wait on. The handler notes the signal, asks the port library to end the move, then writes
 * the byte. A request to suspend is kept apart from a terminating signal; anhalten answers it by
 * giving SIGTSTP its default action until the process is continued.
 */
#include "abbruch_signale.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "lpt_abbruch.h"
#include "prozess.h"

namespace {

std::atomic<int> gSignal{0};
std::atomic<bool> gAnhalten{false};
int gPipe[2] = {-1, -1};

// Only async-signal-safe work: atomic stores and a write.
void fangen(int signal) {
  // The write below may change errno while the interrupted code has yet to read its own.
  const int gesichert = errno;
  if (signal == SIGTSTP)
    gAnhalten.store(true, std::memory_order_relaxed);
  else
    gSignal.store(signal, std::memory_order_relaxed);
  // Ctrl-C, SIGTERM and SIGHUP first decelerate a path move that runs;
  // the next one (and every other signal) stops at once.
  if (signal == SIGINT || signal == SIGTERM || signal == SIGHUP)
    lptStoppen();
  else
    lptAbbrechen();
  if (gPipe[1] >= 0) {
    const char b = 1;
    // The pipe is non-blocking: when full, the byte is dropped rather than hanging the handler,
    // and the unread bytes still wake the reader.
    [[maybe_unused]] const ssize_t n = write(gPipe[1], &b, 1);
  }
  errno = gesichert;
}

void handlerSetzen(int signal, void (*handler)(int)) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(signal, &sa, nullptr);
}

}  // namespace

void abbruchSignaleEinrichten() {
  if (gPipe[0] >= 0) return;
  // Without a pipe the handlers still go in; only the wake-up is lost.
  if (pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) gPipe[0] = gPipe[1] = -1;
  for (int s : abbruchSignalListe()) handlerSetzen(s, fangen);
  handlerSetzen(SIGTSTP, fangen);
  handlerSetzen(SIGPIPE, SIG_IGN);
  handlerSetzen(SIGXFSZ, SIG_IGN);
}

int abbruchSignal() { return gSignal.load(std::memory_order_relaxed); }

int abbruchSignalFd() { return gPipe[0]; }

const char* abbruchSignalName(int signal) {
  if (signal >= SIGRTMIN && signal <= SIGRTMAX) {
    static thread_local char rt[24];
    std::snprintf(rt, sizeof rt, "SIGRTMIN+%d", signal - SIGRTMIN);
    return rt;
  }
  if (const char* name = sigabbrev_np(signal)) {
    static thread_local char text[24];
    std::snprintf(text, sizeof text, "SIG%s", name);
    return text;
  }
  static thread_local char text[24];
  std::snprintf(text, sizeof text, "signal %d", signal);
  return text;
}

bool anhaltenVerlangt() { return gAnhalten.load(std::memory_order_relaxed); }

void anhalten() {
  // Cleared before stopping, so a SIGTSTP caught after the continue counts as a new request.
  gAnhalten.store(false, std::memory_order_relaxed);
  // The default action of SIGTSTP stops the process, with the shell told why.
  handlerSetzen(SIGTSTP, SIG_DFL);
  sigset_t tstp;
  sigemptyset(&tstp);
  sigaddset(&tstp, SIGTSTP);
  // While blocked, the raised signal would stay pending and the process would run on.
  pthread_sigmask(SIG_UNBLOCK, &tstp, nullptr);
  raise(SIGTSTP);
  // Continued.
  handlerSetzen(SIGTSTP, fangen);
}

