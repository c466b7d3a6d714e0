// Helper for the checks inside the emulated PC (gast_init.sh); never part of
// an installation. It holds the port as a second program would and runs what
// ostrelctl has no command for.
//
//   lpt_gast hold DRIVER            claims 0x378 through DRIVER, says "held",
//                                   keeps it until killed
//   lpt_gast threads DRIVER         accesses from a thread started before the
//                                   port was selected and from one started after
//   lpt_gast send DRIVER HEX        one byte to the printer: data, then STROBE
//                                   rising while INIT and SELECT are high
//   lpt_gast as UID GID[,GID] -- PROG ARGS
//                                   runs PROG as that user with those groups

#include <grp.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "hex.h"
#include "lpt_treiber.h"
#include "treiber_wahl.h"
#include "zeko_lpt.h"

namespace {

// The port library on DRIVER at 0x378, as ostrelctl brings it up.
bool oeffnen(const char* treiber) {
  const std::optional<TTreiberArt> art = lptTreiberArt(treiber);
  if (!art || *art == TTreiberArt::Sim) {
    std::fprintf(stderr, "lpt_gast: no real driver: %s\n", treiber);
    return false;
  }
  TTreiberWahl wahl = lptWaehleTreiber(*art, nullptr);
  std::fprintf(stderr, "lpt_gast: driver %s\n", wahl.grund.c_str());
  WinIoSetTreiber(std::move(wahl.treiber));
  if (!lptInit()) return false;
  lptSetAdresse("378");
  return lptPortVorhanden();
}

// Writes wert and reads it back through the driver operations.
std::string schreibenUndLesen(uint8_t wert) {
  uint32_t gelesen = 0;
  const bool w = SetPortVal(lptDatenPort, wert, 1);
  const bool r = GetPortVal(lptDatenPort, &gelesen, 1);
  return "wrote " + hex2(wert) + (w ? " ok" : " FAILED") + ", read " + (r ? "" : "FAILED ") +
         hex2(static_cast<uint8_t>(gelesen));
}

int faeden(const char* treiber) {
  // Started before the port exists for this program: under direct it holds
  // no grant from the selection.
  std::latch gewaehlt(1);
  std::string vorher, nachher;
  std::thread frueh([&] {
    gewaehlt.wait();
    vorher = schreibenUndLesen(0x15);
  });
  const bool ok = oeffnen(treiber);
  gewaehlt.count_down();
  frueh.join();
  if (!ok) return 1;
  std::thread([&] { nachher = schreibenUndLesen(0x2A); }).join();
  std::printf("thread started before selection: %s\n", vorher.c_str());
  std::printf("thread started after selection: %s\n", nachher.c_str());
  lptExit();
  return 0;
}

int senden(const char* treiber, uint8_t wert) {
  if (!oeffnen(treiber)) return 1;
  SetPortVal(lptDatenPort, wert, 1);
  lptSetAusgang(16, 0);  // INIT: "reset" sets the control bit
  lptSetAusgang(17, 0);  // SELECT
  lptSetAusgang(1, 1);   // STROBE bit clear ...
  lptSetAusgang(1, 0);   // ... and set: the printer takes the byte
  lptSetAusgang(1, 1);
  lptExit();
  std::printf("sent %s\n", hex2(wert).c_str());
  return 0;
}

int als(char** argv, int argc) {
  if (argc < 6 || std::strcmp(argv[4], "--") != 0) return 2;
  const uid_t uid = static_cast<uid_t>(std::atoi(argv[2]));
  std::vector<gid_t> gruppen;
  for (char* t = std::strtok(argv[3], ","); t != nullptr; t = std::strtok(nullptr, ","))
    gruppen.push_back(static_cast<gid_t>(std::atoi(t)));
  if (gruppen.empty() || setgroups(gruppen.size(), gruppen.data()) != 0 || setgid(gruppen[0]) != 0 ||
      setuid(uid) != 0) {
    std::perror("lpt_gast: as");
    return 1;
  }
  execv(argv[5], argv + 5);
  std::perror("lpt_gast: exec");
  return 127;
}

uint8_t hex(const char* text) { return static_cast<uint8_t>(std::strtoul(text, nullptr, 16)); }

}  // namespace

int main(int argc, char** argv) {
  const std::string befehl = argc > 1 ? argv[1] : "";
  if (befehl == "hold" && argc == 3) {
    if (!oeffnen(argv[2])) return 1;
    std::printf("held\n");
    std::fflush(stdout);
    for (;;) pause();
  }
  if (befehl == "threads" && argc == 3) return faeden(argv[2]);
  if (befehl == "send" && argc == 4) return senden(argv[2], hex(argv[3]));
  if (befehl == "as") return als(argv, argc);
  std::fprintf(stderr, "usage: lpt_gast hold DRIVER | threads DRIVER | send DRIVER HEX | "
                       "as UID GID[,GID] -- PROG ARGS\n");
  return 2;
}
