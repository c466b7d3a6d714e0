// ostrelsim: the machine view.
//
//   ostrelsim                 watch the user's simulated machine (waits for
//                             one, keeps showing the last one), in steps
//   ostrelsim --fd=N          follow the Tafel (shared memory) on descriptor N and end with
//                             its writer (how ostrel starts it)
//   ostrelsim --profile=FILE  the job on that profile's port, in mm, through
//                             its control socket; on the simulated card with
//                             the card's record too

#include <signal.h>

#include <QApplication>
#include <QScreen>
#include <QTimer>
#include <iostream>
#include <string>
#include <string_view>

#include "maschinen_stand.h"
#include "bedien_fenster.h"
#include "profil.h"
#include "prozess.h"
#include "treiber_wahl.h"
#include "optionen.h"
#include "ansicht_platz.h"
#include "ostrel_version.h"
#include "sim_ansicht.h"
#include "zahlen.h"
#include "zitat.h"

namespace {

constexpr const char* kHilfe =
    "usage: ostrelsim [--fd=N] [--window=WxH] [--profile=FILE [--driver=NAME]] [--help] [--version]\n\n"
    "Shows the simulated machine of ostrel or ostrelctl (--driver=sim) live: positions,\n"
    "switches, pins, step rates. Without --fd it watches this user's machine and waits\n"
    "for one to start. ostrel --driver=sim starts it by itself.\n"
    "With --profile it is the machine view of the job running on that profile's port,\n"
    "real or simulated (ostrelctl gcode, jog --keys): state, line, position in mm, feed,\n"
    "overrides, the pins named by the profile's wiring, and buttons for hold, resume,\n"
    "stop and the overrides, sent to the job's control socket.\n\n"
    "  --fd=N           follow the segment on descriptor N and end when its program ends\n"
    "  --window=WxH     open beside the operator window of this size (centred on the\n"
    "                   screen), never over it when the screen has room for both\n"
    "                   (default 466x481, the window in machine mode)\n"
    "  --profile=FILE   the machine profile of the job to show\n"
    "  --driver=NAME    the job's driver (sim, ppdev, direct, auto) instead of the profile's\n"
    "  --help           this text\n"
    "  --version        the program's version\n";

// The operator window's client size in machine mode, the larger of its
// two, where no --window gives it.
constexpr QSize kBedienFenster{kFensterBreite, kFensterHoehe + kFensterMaschinenZusatz};

volatile sig_atomic_t gEndeSignal = 0;

void endeSignal(int) { gEndeSignal = 1; }

// SIGINT, SIGTERM, SIGHUP and the other signals the programs take through
// their abort path end the view through its event loop, so that it lets go
// of the inputs it holds before it goes.
void endeSignaleEinrichten() {
  struct sigaction sa {};
  sa.sa_handler = endeSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int s : abbruchSignalListe()) sigaction(s, &sa, nullptr);
  sa.sa_handler = SIG_IGN;
  for (int s : {SIGPIPE, SIGXFSZ}) sigaction(s, &sa, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  standardKanaeleSichern();
  int fd = -1;
  int fensterBreite = 0, fensterHoehe = 0;  // --window: the operator window's client size
  bool hilfe = false, version = false;
  std::string profilDatei, treiber;
  const std::vector<TOption> optionen{
      schalterOption("--help", hilfe, "-h"),
      schalterOption("--version", version),
      wertOption("--window",
       [&fensterBreite, &fensterHoehe](std::string_view w) -> std::optional<std::string> {
         if (!fensterGroesseLesen(std::string(w).c_str(), fensterBreite, fensterHoehe))
           return "--window needs WIDTHxHEIGHT, not " + zitat(w);
         return std::nullopt;
       }),
      wertOption("--fd",
       [&fd](std::string_view w) -> std::optional<std::string> {
         const auto n = ganzzahlLesen(w);
         if (!n || *n < 0) return "--fd needs a descriptor number, not " + zitat(w);
         fd = *n;
         return std::nullopt;
       }),
      wertOption("--profile",
                 [&profilDatei](std::string_view w) -> std::optional<std::string> {
                   if (w.empty()) return std::string("--profile needs a file");
                   profilDatei = w;
                   return std::nullopt;
                 }),
      wertOption("--driver",
                 [&treiber](std::string_view w) -> std::optional<std::string> {
                   if (!lptTreiberArt(w)) return "--driver must be sim, ppdev, direct or auto, not " + zitat(w);
                   treiber = w;
                   return std::nullopt;
                 }),
  };
  for (int i = 1; i < argc; ++i) {
    // Anything else is Qt's (-platform ...) or ignored.
    std::string fehler;
    if (optionLesen(optionen, argv[i], fehler) == TOptionErgebnis::Fehler) {
      std::cerr << "ostrelsim: " << fehler << "\n";
      return 2;
    }
    if (hilfe) {
      std::cout << kHilfe;
      return 0;
    }
    if (version) {
      std::cout << "ostrelsim " << kOstrelVersion << "\n";
      return 0;
    }
  }

  std::optional<TMaschinenAnbindung> maschine;
  if (!profilDatei.empty()) {
    std::string fehler;
    auto p = profilLaden(profilDatei, fehler);
    if (!p) {
      std::cerr << "ostrelsim: " << fehler << "\n";
      return 2;
    }
    maschine = TMaschinenAnbindung{*p, maschinenSocketPfade(*p, treiber)};
  } else if (!treiber.empty()) {
    std::cerr << "ostrelsim: --driver needs --profile\n";
    return 2;
  }
  // A real port has no record to read: the job's socket is all there is.
  const std::string art = treiber.empty() && maschine ? maschine->profil.treiber : treiber;
  const bool echt = art == "ppdev" || art == "direct";

  std::unique_ptr<TAnsichtQuelle> quelle;
  if (fd >= 0) {
    std::string grund;
    quelle = TAnsichtQuelle::folgen(fd, grund);
    if (!quelle) {
      std::cerr << "ostrelsim: descriptor " << fd << ": " << grund << "\n";
      return 1;
    }
  } else if (!echt) {
    quelle = TAnsichtQuelle::beobachten(sim::simTafelName());
  }

  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("ostrelsim"));
  TSimAnsicht ansicht(std::move(quelle), std::move(maschine));
  ansicht.resize(ansicht.sizeHint());
  if (const QScreen* s = QGuiApplication::primaryScreen()) {
    // Beside the operator window, which centres itself on the screen;
    // started alone, beside where one would stand.
    ansichtPlatzieren(ansicht, s->geometry(), s->availableGeometry(),
                      fensterBreite > 0 ? QSize(fensterBreite, fensterHoehe) : kBedienFenster);
  }
  ansicht.show();
  endeSignaleEinrichten();
  QTimer wache;
  QObject::connect(&wache, &QTimer::timeout, [] {
    if (gEndeSignal != 0) QCoreApplication::quit();
  });
  wache.start(50);
  return QApplication::exec();
}
