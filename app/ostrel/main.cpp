// ostrel: the operator window. Reads its options before any window exists,
// installs the port driver, then runs the window.

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "abbruch_signale.h"
#include "fenster_maschine.h"
#include "lpt_meldung.h"
#include "ostrel_anwendung.h"
#include "ostrel_main.h"
#include "ostrel_optionen.h"
#include "ostrel_version.h"
#include "sim_ansicht_prozess.h"
#include "start_maschine.h"

int main(int argc, char** argv) {
  // Before anything opens a pipe or a file: with standard error closed the
  // signal pipe would otherwise become descriptor 2 and take our messages.
  standardKanaeleSichern();
  // Copied first: QApplication takes its own options out of argv.
  const std::vector<std::string> argumente(argv, argv + argc);
  const std::vector<std::string_view> args(argumente.begin() + (argumente.empty() ? 0 : 1), argumente.end());

  TOstrelOptionen o;
  if (auto fehler = ostrelOptionenLesen(args, o)) {
    std::cerr << "ostrel: " << *fehler << " (try --help)\n";
    return 2;
  }
  if (o.hilfe) {
    std::cout << ostrelHilfe() << std::flush;
    if (!std::cout) {
      std::cerr << "ostrel: write error: " << std::strerror(errno != 0 ? errno : EIO) << "\n";
      return 4;
    }
    return 0;
  }
  if (o.version) {
    std::cout << "ostrel " << kOstrelVersion << "\n";
    return 0;
  }

  // Machine mode: the profile chooses the port before the driver starts.
  std::string profilFehler;
  const std::optional<TProfil> profil = startProfilLaden(o.start, profilFehler);
  if (!profilFehler.empty()) {
    std::cerr << "ostrel: " << profilFehler << "\n";
    return 2;
  }

  abbruchSignaleEinrichten();
  const TEingerichtet treiber = treiberEinrichten(o.start);
  if (!treiber.fehler.empty()) {
    std::cerr << "ostrel: " << treiber.fehler << "\n";
    return 2;
  }
  if (o.ausfuehrlich) {
    std::cerr << "ostrel: driver " << treiber.grund << "\n";
    // The motion worker says how it is scheduled when the first move starts.
    lptSetHinweisZiel([](std::string_view text, THinweisStufe) { std::cerr << "ostrel: " << text << "\n"; });
  }
  std::unique_ptr<TMaschinenKern> maschine;  // the process's one machine session
  TDateiFd besitz;  // the window moves the machine: it owns the port while it runs
  if (profil) {
    std::string besetzt;
    besitz = startPortBesitzen(*profil, besetzt);
    if (!besetzt.empty()) {
      std::cerr << "ostrel: " << besetzt << "\n";
      return 1;
    }
    maschine = startMaschineOeffnen(*profil, treiber.karte);
    if (maschine && !maschine->maschine().warnung.empty())
      std::cerr << "ostrel: " << maschine->maschine().warnung << "\n";
    fensterMaschineSetzen(maschine.get());
  }
  // The simulated machine in a view of its own beside the window, ended
  // with it; it takes the window's -platform, if one was given.
  std::vector<std::string> plattform;
  for (size_t i = 1; i + 1 < argumente.size(); ++i)
    if (argumente[i] == "-platform") plattform = {argumente[i], argumente[i + 1]};
  // The view opens beside the window, which centres itself: it needs the
  // window's size (taller in machine mode) to keep clear of it.
  std::vector<std::string> weitere = plattform;
  weitere.push_back("--window=" + std::to_string(kFensterBreite) + "x" +
                    std::to_string(kFensterHoehe + (maschine ? kFensterMaschinenZusatz : 0)));
  std::string meldung;
  const TSimBegleitung begleitung = simAnsichtBegleiten(treiber.karte, o.simAnsicht, weitere, meldung);
  if (!meldung.empty()) std::cerr << "ostrel: simulator view: " << meldung << "\n";

  TAnwendung anwendung(argc, argv);
  const int status = ostrelAusfuehren(argumente);
  fensterMaschineSetzen(nullptr);
  return status;
}
