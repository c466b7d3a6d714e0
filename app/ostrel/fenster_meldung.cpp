#include "fenster_meldung.h"

#include <QApplication>
#include <QMessageBox>

#include "lpt_meldung.h"

namespace {

QString text(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

}  // namespace

void fensterMeldungenAnbinden() {
  lptSetMeldungsZiel([](std::string_view meldung, std::string_view titel) {
    QMessageBox::warning(QApplication::activeWindow(), text(titel), text(meldung));
  });
}

void fensterMeldungenLoesen() { lptSetMeldungsZiel(nullptr); }
