// ostrelsim: the simulator view.
//
//   ostrelsim                 watch the user's simulated machine (waits for
//                             one, keeps showing the last one)
//   ostrelsim --fd=N          follow the Tafel (shared memory) on descriptor N and end with
//                             its writer (how ostrel starts it)

#include <signal.h>

#include <QApplication>
#include <QScreen>
#include <QTimer>
#include <iostream>
#include <string>
#include <string_view>

#include "prozess.h"
#include "optionen.h"
#include "ostrel_version.h"
#include "sim_ansicht.h"
#include "zahlen.h"
#include "zitat.h"

namespace {

constexpr const char* kHilfe =
    "usage: ostrelsim [--fd=N] [--help] [--version]\n\n"
    "Shows the simulated machine of ostrel or ostrelctl (--driver=sim) live: positions,\n"
    "switches, pins, step rates. Without --fd it watches this user's machine and waits\n"
    "for one to start. ostrel --driver=sim starts it by itself.\n\n"
    "  --fd=N      follow the segment on descriptor N and end when its program ends\n"
    "  --help      this text\n"
    "  --version   the program's version\n";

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
  bool hilfe = false, version = false;
  const std::vector<TOption> optionen{
      schalterOption("--help", hilfe, "-h"),
      schalterOption("--version", version),
      wertOption("--fd",
       [&fd](std::string_view w) -> std::optional<std::string> {
         const auto n = ganzzahlLesen(w);
         if (!n || *n < 0) return "--fd needs a descriptor number, not " + zitat(w);
         fd = *n;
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

  std::unique_ptr<TAnsichtQuelle> quelle;
  if (fd >= 0) {
    std::string grund;
    quelle = TAnsichtQuelle::folgen(fd, grund);
    if (!quelle) {
      std::cerr << "ostrelsim: descriptor " << fd << ": " << grund << "\n";
      return 1;
    }
  } else {
    quelle = TAnsichtQuelle::beobachten(sim::simTafelName());
  }

  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("ostrelsim"));
  TSimAnsicht ansicht(std::move(quelle));
  ansicht.resize(ansicht.sizeHint());
  // At the right edge of the screen: the operator window sits in its middle.
  if (const QScreen* s = QGuiApplication::primaryScreen()) {
    const QRect frei = s->availableGeometry();
    ansicht.move(std::max(frei.left(), frei.right() - ansicht.width() - 8), frei.top() + 8);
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
