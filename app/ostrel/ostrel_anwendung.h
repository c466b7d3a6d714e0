#pragma once
// The application object and the program's run once its options are read.
//
// Qt lets no exception travel through its event loop: TAnwendung catches one
// that escapes an event handler, ends the loop and hands it to the entry,
// which shows it in a modal error box and returns 0. The port library's
// warnings are no exceptions; they are shown where they arise.

#include <QApplication>
#include <exception>
#include <string>
#include <vector>

class TAnwendung : public QApplication {
  Q_OBJECT

 public:
  TAnwendung(int& argc, char** argv);

  bool notify(QObject* empfaenger, QEvent* ereignis) override;

  // Rethrows the first exception an event handler let escape since the last
  // call, if any.
  void entkommeneAusnahmeWerfen();

 private:
  std::exception_ptr entkommen_;
};

// Title "Ostrel", the message boxes, MainForm and the loop. argumente is the
// whole command line as given (for "/TIME"). Needs a running TAnwendung and
// the driver chosen. Returns the exit status: 0 after the window was closed
// or an exception was shown (in a modal error box captioned "Ostrel"), 1
// when the driver or the counter is missing, 4 when the trace could not be
// written (the window said why), 128 + N after signal N.
// The port driver is closed however the run ends.
int ostrelAusfuehren(const std::vector<std::string>& argumente);
