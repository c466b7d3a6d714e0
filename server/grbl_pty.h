#pragma once
// The pseudo-terminal a sender opens as its serial port: the master side
// for the server, the slave side held open here as well, so that a sender
// may close and reopen it (the master would read a hang-up otherwise and
// the line settings would be lost).

#include <string>

struct TGrblPty {
  int master = -1;  // non-blocking: an answer never waits for a sender that stopped reading
  int slave = -1;
  std::string name;  // "/dev/pts/N"
  TGrblPty() = default;
  TGrblPty(const TGrblPty&) = delete;
  TGrblPty& operator=(const TGrblPty&) = delete;
  ~TGrblPty();
};

// Opens one in raw mode. False with fehler (one line) when it cannot.
bool grblPtyOeffnen(TGrblPty& p, std::string& fehler);
