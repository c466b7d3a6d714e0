#include "fenster_schrift.h"

#include <QApplication>
#include <QFontDatabase>

namespace {

const QString kFamilie = QStringLiteral("MS Sans Serif");

// 8 point = characters 11 px high. A bitmap font labels its strikes by the
// full cell height instead, 13 px for this size.
QFont inAchtPunkt(const QString& familie) {
  QFont f(familie);
  f.setPixelSize(QFontDatabase::isScalable(familie) ? 11 : 13);
  return f;
}

TFensterSchrift ermitteln() {
  if (QFontDatabase::families().contains(kFamilie))
    return {inAchtPunkt(kFamilie), QStringLiteral("system: ") + kFamilie};

  const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(kFensterSchriftDatei));
  const QStringList geladen = id < 0 ? QStringList{} : QFontDatabase::applicationFontFamilies(id);
  if (!geladen.isEmpty())
    return {inAchtPunkt(geladen.first()), QString::fromLatin1(kFensterSchriftDatei) + ": " + geladen.first()};

  const QString liberation = QStringLiteral("Liberation Sans");
  if (QFontDatabase::families().contains(liberation)) {
    QFont f(liberation);
    f.setPixelSize(11);
    return {f, liberation + QStringLiteral(" 11 px")};
  }
  return {QApplication::font(), QStringLiteral("default: ") + QApplication::font().family()};
}

}  // namespace

const TFensterSchrift& fensterSchrift() {
  static const TFensterSchrift schrift = ermitteln();
  return schrift;
}
