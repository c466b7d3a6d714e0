#pragma once
// Starting another program without a shell, with chosen file descriptors;
// this process's own standard descriptors and the signals that end it.

#include <sys/types.h>

#include <string>
#include <vector>

// A descriptor the child gets: fd is its number there; von is ours to hand
// over (-1: /dev/null, opened for writing). Handing over clears
// close-on-exec, even when von already is fd.
struct TKindFd {
  int fd;
  int von = -1;
};

// Starts argv[0] (looked up in PATH unless it names a path) with argv and
// this process's environment. Returns 0 and sets pid, or the errno of the
// failure.
int prozessStarten(const std::vector<std::string>& argv, const std::vector<TKindFd>& fds, pid_t& pid);

// Waits for the child; true when it exited with status 0.
bool prozessErfolgreich(pid_t pid);

// Every signal whose default would end the process and that a user or the
// system sends: SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,
// SIGXCPU, SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSTKFLT and the real-time
// signals. The programs take them all through their abort path.
const std::vector<int>& abbruchSignalListe();

// Opens /dev/null on whichever of descriptors 0, 1 and 2 is closed, so that
// no pipe or file the program opens later becomes standard input, output or
// error by chance. Call first thing in main.
void standardKanaeleSichern();
