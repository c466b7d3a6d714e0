/*
 * Carries offsets between a port's store and a program's options. Every write here goes through
 * one read, change and write-back of the whole record, so changing one part carries the others
 * along.
 */
#include "kern_versatz.h"

#include "maschine.h"
#include "profil.h"

std::string kernVersatzPfad(const TMaschine& m) { return versatzPfad(m.lagerDatei); }
std::string kernVersatzPort(const TMaschine& m) { return lagerPort(m.treiber, m.profil.adresse); }

bool kernVersatzOptionen(const std::string& pfad, const std::string& port, const std::string& programm,
                         TGcodeOptionen& o, std::string& fehler) {
  TVersatzStand s;
  if (!versatzLesen(pfad, port, s, fehler)) return false;
  o.versatz = s.versatz;
  if (o.abZeile > 1) {
    o.gespeichert = s.versatz;
    // A record of another program is passed over: the stored offsets then stand and laufStartMm
    // keeps what the caller set.
    if (s.laufStart && s.laufStart->programm == programm) {
      o.versatz = s.laufStart->versatz;
      o.laufStartMm = s.laufStart->positionMm;
    }
  }
  const std::string tabelle = werkzeugTabellePfad();
  if (!tabelle.empty()) {
    auto t = werkzeugTabelleLaden(tabelle, fehler);
    if (!t) return false;
    // A table without tools leaves o.werkzeuge as it was, the same as having no table path.
    if (!t->werkzeuge.empty()) o.werkzeuge = std::make_shared<const TWerkzeugTabelle>(std::move(*t));
  }
  return true;
}

bool kernVersatzAendern(const std::string& pfad, const std::string& port,
                        const std::function<void(TVersatzStand&)>& aenderung, std::string& fehler) {
  TVersatzStand s;
  // Returning before aenderung runs keeps an unreadable store from being overwritten with a
  // default record.
  if (!versatzLesen(pfad, port, s, fehler)) return false;
  aenderung(s);
  return versatzSchreiben(pfad, port, s, fehler);
}

bool kernVersatzSchreiben(const std::string& pfad, const std::string& port, const TGcodeVersatz& v,
                          std::string& fehler) {
  return kernVersatzAendern(pfad, port, [&](TVersatzStand& s) { s.versatz = v; }, fehler);
}

bool kernLaufStartSchreiben(const std::string& pfad, const std::string& port, const TLaufStart& l,
                            std::string& fehler) {
  return kernVersatzAendern(pfad, port, [&](TVersatzStand& s) { s.laufStart = l; }, fehler);
}
