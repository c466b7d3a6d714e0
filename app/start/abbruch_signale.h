#pragma once
// SIGINT, SIGTERM and SIGHUP (Ctrl-C, the desktop asking the program to end,
// the terminal going away) end a running move at its next cycle instead of
// killing the process with the clock lines in whatever state they were.
// The program then closes the driver and exits on its own terms.

// Installs the handlers once. Each caught signal requests an abort of the
// port library (lptAbbrechen) and makes abbruchSignalFd() readable.
void abbruchSignaleEinrichten();

// The last signal caught, or 0.
int abbruchSignal();

// Read end of a pipe that receives one byte per caught signal, for event
// loops that want to hear of it; -1 before abbruchSignaleEinrichten.
int abbruchSignalFd();

// "SIGINT", "SIGTERM", "SIGHUP" or "signal N".
const char* abbruchSignalName(int signal);
