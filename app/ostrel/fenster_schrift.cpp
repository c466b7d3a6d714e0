#include "fenster_schrift.h"

#include <QApplication>
#include <QFontDatabase>
#include <cstdio>

namespace {

const QString kFamilie = QStringLiteral("MS Sans Serif");

// 8 point = characters 11 px high. A bitmap font labels its strikes by the
// full cell height instead, 13 px for this size.
QFont inAchtPunkt(const QString& familie) {
  QFont f(familie);
  f.setPixelSize(QFontDatabase::isScalable(familie) ? 11 : 13);
  return f;
}

QFont ersatz(QFont f, const char* welche) {
  std::fprintf(stderr, "ostrel: font: %s (no \"MS Sans Serif\", not even %s from fonts-wine); captions may be clipped\n",
               welche, kFensterSchriftDatei);
  return f;
}

QFont ermitteln() {
  if (QFontDatabase::families().contains(kFamilie)) return inAchtPunkt(kFamilie);

  const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(kFensterSchriftDatei));
  const QStringList geladen = id < 0 ? QStringList{} : QFontDatabase::applicationFontFamilies(id);
  if (!geladen.isEmpty()) return inAchtPunkt(geladen.first());  // it calls itself "MS Sans Serif"

  const QString liberation = QStringLiteral("Liberation Sans");
  if (QFontDatabase::families().contains(liberation)) {
    QFont f(liberation);
    f.setPixelSize(11);
    return ersatz(f, "Liberation Sans 11 px");
  }
  return ersatz(QApplication::font(), "the default font");
}

}  // namespace

const QFont& fensterSchrift() {
  static const QFont schrift = ermitteln();
  return schrift;
}
