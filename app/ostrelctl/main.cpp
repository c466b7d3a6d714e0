#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string_view>
#include <vector>

#include "abbruch_signale.h"
#include "ctl_befehle.h"
#include "ctl_haupt.h"

namespace {

// Standard output, checked to the end as the GNU tools do: what sat in the
// buffer must have reached its file. errno of the failure, or 0.
int ausgabeAbschliessen() {
  errno = 0;
  std::cout.flush();
  if (!std::cout) return errno != 0 ? errno : EIO;
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) return errno != 0 ? errno : EIO;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  standardKanaeleSichern();
  abbruchSignaleEinrichten();
  std::vector<std::string_view> args(argv + 1, argv + argc);
  int status = ctlHaupt(args, std::cout, std::cerr, isatty(STDOUT_FILENO) == 1);
  // Reported once: ctlHaupt says so when it stopped for it.
  if (const int fehler = ausgabeAbschliessen(); fehler != 0 && status != kCtlAusgabeVerloren) {
    std::cerr << "ostrelctl: write error: " << std::strerror(fehler) << "\n";
    if (status == kCtlOk) status = kCtlAusgabeVerloren;
  }
  if (const int signal = abbruchSignal()) {
    std::cerr << "ostrelctl: aborted by " << abbruchSignalName(signal) << "; the driver is closed\n";
    return 128 + signal;
  }
  if (anhaltenVerlangt()) {
    // The move has stopped and the driver is closed, which set the session's
    // priority back: only now does the process stop. After fg the command
    // is over; a run file does not go on.
    std::cerr << "ostrelctl: aborted by SIGTSTP; the driver is closed; stopped, ends when continued\n";
    anhalten();
    return 128 + SIGTSTP;
  }
  return status;
}
