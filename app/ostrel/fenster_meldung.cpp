#include "fenster_meldung.h"

#include <QApplication>
#include <QMessageBox>

#include <iostream>
#include <string>

#include "abbruch_signale.h"
#include "lpt_meldung.h"

namespace {

QString text(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

}  // namespace

void fensterMeldungenAnbinden() {
  lptSetMeldungsZiel([](std::string_view meldung, std::string_view titel) {
    // Once a signal asked the window to end, no box may hold it open (a box
    // opened after the request would wait for a second signal): the message
    // goes to standard error instead.
    if (abbruchSignal() != 0) {
      std::string zeile(meldung);
      for (char& c : zeile)
        if (c == '\n') c = ' ';
      std::cerr << "ostrel: " << zeile << "\n";
      return;
    }
    QMessageBox::warning(QApplication::activeWindow(), text(titel), text(meldung));
  });
}

void fensterMeldungenLoesen() { lptSetMeldungsZiel(nullptr); }
