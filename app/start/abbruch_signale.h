#pragma once
// How the programs take signals, so that none of them leaves a move running
// or the clock lines in whatever state they were, and the session's
// priority lowered:
//
// - Every signal whose default would end the process and that a user or
//   the system sends (abbruchSignalListe: SIGINT, SIGTERM, SIGHUP, SIGQUIT,
//   SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO, SIGPWR,
//   SIGSTKFLT and the real-time signals) ends a running move at its next
//   cycle instead (a path move on the first SIGINT, SIGTERM or SIGHUP
//   decelerates first, below). The program then closes the driver and exits on its own
//   terms with 128 + the signal.
// - SIGPIPE and SIGXFSZ are ignored: the write that caused them fails with
//   EPIPE or EFBIG, and the program reports it.
// - SIGTSTP (Ctrl-Z) ends a running move the same way; once it has stopped,
//   the program stops itself (anhalten). SIGSTOP cannot be caught: it
//   freezes the process where it is, mid-move too.
//
// Faults (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS) keep
// their default: after one nothing can be trusted to run.

#include <vector>

#include "prozess.h"  // abbruchSignalListe, standardKanaeleSichern

// Installs the handlers once. Each caught signal requests an abort of the
// port library (lptAbbrechen) and makes abbruchSignalFd() readable; SIGINT,
// SIGTERM and SIGHUP request a stop (lptStoppen) instead: a path move that
// runs decelerates along its path and then ends as after an abort, a
// second one stops it at once, and with no path move running it is the
// abort.
void abbruchSignaleEinrichten();


// The last terminating signal caught, or 0 (never SIGTSTP).
int abbruchSignal();

// Read end of a pipe that receives one byte per caught signal, for event
// loops that want to hear of it; -1 before abbruchSignaleEinrichten.
int abbruchSignalFd();

// "SIGINT", "SIGTERM", "SIGTSTP", ... or "signal N".
const char* abbruchSignalName(int signal);

// Whether SIGTSTP came and the program has not stopped for it yet.
bool anhaltenVerlangt();
// Stops the process as SIGTSTP would have (the shell reports it stopped)
// and returns once it is continued (fg, SIGCONT). Clears the request. Call
// it when no move runs any more and what the move changed is undone.
void anhalten();

