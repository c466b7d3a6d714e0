#include "ostrel_anwendung.h"

#include <QMessageBox>
#include <QSocketNotifier>
#include <QStyleFactory>
#include <QTimer>

#include <unistd.h>

#include <functional>
#include <iostream>
#include <memory>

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
    // SIGINT, SIGTERM, SIGHUP: a running move has already been told to stop
    // at its next cycle. The notifier ends every running loop, a message
    // box's too, as an escaping exception does; the window then closes once
    // the handler that runs has returned. It listens from before the window
    // is made, whose start may show a box.
    //
    // Ctrl-Z: the move has been told to stop, and its worker sets the
    // session's priority back. Once no move runs, the window stops and, when
    // continued, takes the next command.
    TMainForm* fenster = nullptr;
    std::unique_ptr<QSocketNotifier> signalMelder;
    std::function<void()> anhaltenWennRuhig;
    anhaltenWennRuhig = [&fenster, &signalMelder, &anhaltenWennRuhig] {
      if (abbruchSignal() != 0) {
        QCoreApplication::exit(0);
        return;
      }
      if (fenster != nullptr && fenster->FahrtLaeuft()) {
        QTimer::singleShot(10, signalMelder.get(), anhaltenWennRuhig);
        return;
      }
      std::cerr << "ostrel: stopped by SIGTSTP (a running move was aborted first)\n";
      anhalten();
      if (abbruchSignal() == 0) {
        lptAbbruchZuruecksetzen();
        return;
      }
      QCoreApplication::exit(0);
    };
    if (abbruchSignalFd() >= 0) {
      signalMelder = std::make_unique<QSocketNotifier>(abbruchSignalFd(), QSocketNotifier::Read);
      QObject::connect(signalMelder.get(), &QSocketNotifier::activated, [&anhaltenWennRuhig](QSocketDescriptor fd) {
        char puffer[16];
        while (read(static_cast<int>(fd), puffer, sizeof puffer) > 0) {
        }
        if (anhaltenVerlangt() && abbruchSignal() == 0) {
          anhaltenWennRuhig();
          return;
        }
        QCoreApplication::exit(0);
      });
    }
    TMainForm MainForm(argumente);
    fenster = &MainForm;
    ausnahmeWeitergeben();
    if (MainForm.StartAbgebrochen()) {
      status = 1;
    } else if (abbruchSignal() == 0) {
      MainForm.show();
      QApplication::exec();
      ausnahmeWeitergeben();
    }
    // As if the operator had closed it: OnClose closes the driver.
    if (MainForm.isVisible()) MainForm.close();
  } catch (const std::exception& e) {
    ausnahmeZeigen(QString::fromLocal8Bit(e.what()));
  } catch (...) {
    ausnahmeZeigen(QStringLiteral("Unbekannte Ausnahme"));
  }
  lptExit();
  fensterMeldungenLoesen();
  if (const int signal = abbruchSignal()) {
    std::cerr << "ostrel: aborted by " << abbruchSignalName(signal) << "; the driver is closed\n";
    status = 128 + signal;
  }
  // Lost like standard output at the end of ostrelctl: said, and not 0.
  if (status == 0 && spurSchreibFehler() != 0) status = 5;
  return status;
}
