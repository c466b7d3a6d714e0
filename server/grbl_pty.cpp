/*
 * Opens a pseudo-terminal pair, master first, then the slave by the name the master gives,
 * stopping at the first step that fails.
 */
#include "grbl_pty.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

TGrblPty::~TGrblPty() {
  if (slave >= 0) ::close(slave);
  if (master >= 0) ::close(master);
}

// On failure the descriptors opened so far stay in p, and its destructor closes them.
bool grblPtyOeffnen(TGrblPty& p, std::string& fehler) {
  const auto grund = [&](const std::string& was) {
    fehler = was + ": " + std::strerror(errno);
    return false;
  };
  p.master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (p.master < 0 || ::grantpt(p.master) != 0 || ::unlockpt(p.master) != 0)
    return grund("cannot open a pseudo-terminal");
  const char* n = ::ptsname(p.master);
  if (n == nullptr) return grund("cannot name the pseudo-terminal");
  // Copied at once, since ptsname may overwrite its buffer on a later call.
  p.name = n;
  p.slave = ::open(n, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (p.slave < 0) return grund("cannot open " + p.name);
  termios t{};
  if (::tcgetattr(p.slave, &t) != 0) return grund("cannot read the settings of " + p.name);
  ::cfmakeraw(&t);
  ::cfsetspeed(&t, B115200);
  if (::tcsetattr(p.slave, TCSANOW, &t) != 0) return grund("cannot set raw mode on " + p.name);
  // F_SETFL replaces the status flags as a set, so the present ones are read first and kept.
  const int fl = ::fcntl(p.master, F_GETFL);
  if (fl < 0 || ::fcntl(p.master, F_SETFL, fl | O_NONBLOCK) != 0) return grund("cannot set up " + p.name);
  return true;
}
