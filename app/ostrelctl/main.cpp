#include <unistd.h>

#include <iostream>
#include <string_view>
#include <vector>

#include "abbruch_signale.h"
#include "ctl_haupt.h"

int main(int argc, char** argv) {
  abbruchSignaleEinrichten();
  std::vector<std::string_view> args(argv + 1, argv + argc);
  const int status = ctlHaupt(args, std::cout, std::cerr, isatty(STDOUT_FILENO) == 1);
  if (const int signal = abbruchSignal()) {
    std::cout.flush();
    std::cerr << "ostrelctl: aborted by " << abbruchSignalName(signal) << "; the driver is closed\n";
    return 128 + signal;
  }
  return status;
}
