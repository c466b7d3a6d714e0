// ostrelctl's command line and run files, read and checked as before a run:
// whatever the input, the check answers with a command or a one-line error,
// and nothing in it starts the port driver.
//
// Input: the first byte chooses the form; the rest is either the arguments,
// separated by NUL bytes, or the text of a run file.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ctl_aufruf.h"
#include "ctl_befehle.h"
#include "ctl_skript.h"
#include "lpt_treiber.h"

namespace {

void einzeilig(const std::string& fehler) {
  if (fehler.empty() || fehler.find('\n') != std::string::npos) __builtin_trap();
}

void argumente(std::string_view rest) {
  std::vector<std::string_view> args;
  size_t von = 0;
  for (size_t i = 0; i <= rest.size(); ++i) {
    if (i == rest.size() || rest[i] == '\0') {
      args.push_back(rest.substr(von, i - von));
      von = i + 1;
    }
  }
  TCtlAufruf a;
  if (auto fehler = ctlAufrufLesen(args, a)) {
    einzeilig(*fehler);
    return;
  }
  if (a.befehl.empty()) return;
  TCtlSchritt s;
  std::string fehler;
  if (!ctlSchrittPruefen(a, s, fehler)) einzeilig(fehler);
}

void laufDatei(std::string_view text) {
  static const int fd = memfd_create("lauf", MFD_CLOEXEC);
  if (fd < 0) return;
  if (ftruncate(fd, 0) != 0 || pwrite(fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size()))
    return;
  TCtlAufruf global;
  std::vector<TCtlSchritt> schritte;
  std::string fehler;
  if (!ctlSkriptLesen("/proc/self/fd/" + std::to_string(fd), global, schritte, fehler)) einzeilig(fehler);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* daten, size_t groesse) {
  if (groesse == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(daten) + 1, groesse - 1);
  if (daten[0] & 1)
    laufDatei(rest);
  else
    argumente(rest);
  if (WinIoTreiber() != nullptr) __builtin_trap();  // checking never sets up the driver
  return 0;
}
