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
#include "ansicht_platz.h"
#include "ostrel_version.h"
#include "sim_ansicht.h"
#include "zahlen.h"
#include "zitat.h"

namespace {

constexpr const char* kHilfe =
    "usage: ostrelsim [--fd=N] [--window=WxH] [--help] [--version]\n\n"
    "Shows the simulated machine of ostrel or ostrelctl (--driver=sim) live: positions,\n"
    "switches, pins, step rates. Without --fd it watches this user's machine and waits\n"
    "for one to start. ostrel --driver=sim starts it by itself.\n\n"
    "  --fd=N      follow the segment on descriptor N and end when its program ends\n"
    "  --window=WxH  open beside the operator window of this size (centred on the\n"
    "              screen), never over it when the screen has room for both\n"
    "  --help      this text\n"
    "  --version   the program's version\n";

// What a window manager adds around a window (title bar, borders), taken
// before the view is shown and its own frame is known.
constexpr QSize kRahmen{4, 32};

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
  if (const QScreen* s = QGuiApplication::primaryScreen()) {
    const QRect frei = s->availableGeometry();
    if (fensterBreite > 0) {
      // Beside the operator window, which centres itself on the screen.
      const QRect b = s->geometry();
      const TRechteck fenster = fensterZentriert({b.x(), b.y(), b.width(), b.height()},
                                                 fensterBreite + kRahmen.width(), fensterHoehe + kRahmen.height());
      const QSize minimum = ansicht.minimumSizeHint();
      const TRechteck platz = ansichtPlatz(
          {frei.x(), frei.y(), frei.width(), frei.height()}, fenster,
          {ansicht.width() + kRahmen.width(), ansicht.height() + kRahmen.height(),
           minimum.width() + kRahmen.width(), minimum.height() + kRahmen.height()});
      ansicht.resize(platz.breite - kRahmen.width(), platz.hoehe - kRahmen.height());
      ansicht.move(platz.x, platz.y);
    } else {
      // At the right edge of the screen: an operator window sits in its middle.
      ansicht.move(std::max(frei.left(), frei.right() - ansicht.width() - 8), frei.top() + 8);
    }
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
