#include "ostrel_anwendung.h"

#include <QMessageBox>
#include <QSocketNotifier>
#include <QStyleFactory>

#include <unistd.h>

#include <iostream>

#include "abbruch_signale.h"
#include "fenster_meldung.h"
#include "lpt_abbruch.h"
#include "ostrel_main.h"
#include "start_optionen.h"
#include "zeko_lpt.h"

TAnwendung::TAnwendung(int& argc, char** argv) : QApplication(argc, argv) {}

bool TAnwendung::notify(QObject* empfaenger, QEvent* ereignis) {
  try {
    return QApplication::notify(empfaenger, ereignis);
  } catch (...) {
    if (!entkommen_) entkommen_ = std::current_exception();
    // Ends every running loop, modal ones too; the entry shows the exception.
    QCoreApplication::exit(0);
    return false;
  }
}

void TAnwendung::entkommeneAusnahmeWerfen() {
  if (!entkommen_) return;
  std::exception_ptr e;
  std::swap(e, entkommen_);
  std::rethrow_exception(e);
}

namespace {

// The exception display: a modal error box captioned with the application's
// name.
void ausnahmeZeigen(const QString& text) {
  QMessageBox::critical(nullptr, QCoreApplication::applicationName(), text);
}

void ausnahmeWeitergeben() {
  if (auto* anwendung = qobject_cast<TAnwendung*>(QCoreApplication::instance()))
    anwendung->entkommeneAusnahmeWerfen();
}

}  // namespace

int ostrelAusfuehren(const std::vector<std::string>& argumente) {
  QCoreApplication::setApplicationName(QStringLiteral("Ostrel"));
  // One look on every desktop: the window's geometry is fixed, and a style
  // with wider frames and paddings would clip its captions.
  if (QStyle* stil = QStyleFactory::create(QStringLiteral("Fusion"))) QApplication::setStyle(stil);
  fensterMeldungenAnbinden();

  int status = 0;
  try {
    TMainForm MainForm(argumente);
    ausnahmeWeitergeben();
    if (MainForm.StartAbgebrochen()) {
      status = 1;
    } else {
      MainForm.show();
      // SIGINT, SIGTERM, SIGHUP: a running move has already been told to
      // stop at its next cycle; once its handler has returned, the window
      // closes as if the operator had closed it, which closes the driver.
      QSocketNotifier signalMelder(abbruchSignalFd(), QSocketNotifier::Read);
      QObject::connect(&signalMelder, &QSocketNotifier::activated, &MainForm, [&MainForm](QSocketDescriptor fd) {
        char puffer[16];
        while (read(static_cast<int>(fd), puffer, sizeof puffer) > 0) {
        }
        // Ctrl-Z: the move has stopped (the loop runs only between moves) and
        // its worker has set the session's priority back; the window stops
        // and, once continued, takes the next command.
        if (anhaltenVerlangt() && abbruchSignal() == 0) {
          std::cerr << "ostrel: stopped by SIGTSTP (a running move was aborted first)\n";
          anhalten();
          if (abbruchSignal() == 0) {
            lptAbbruchZuruecksetzen();
            return;
          }
        }
        MainForm.close();
      });
      QApplication::exec();
      ausnahmeWeitergeben();
      if (const int signal = abbruchSignal()) {
        std::cerr << "ostrel: aborted by " << abbruchSignalName(signal) << "; the driver is closed\n";
        status = 128 + signal;
      }
    }
  } catch (const std::exception& e) {
    ausnahmeZeigen(QString::fromLocal8Bit(e.what()));
  } catch (...) {
    ausnahmeZeigen(QStringLiteral("Unbekannte Ausnahme"));
  }
  lptExit();
  fensterMeldungenLoesen();
  // Lost like standard output at the end of ostrelctl: said, and not 0.
  if (status == 0 && spurSchreibFehler() != 0) status = 4;
  return status;
}
