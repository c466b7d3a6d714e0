#include "fenster_maschine.h"

#include <cstdio>

#include "hex.h"
#include "lpt_meldung.h"
#include "maschine.h"

namespace {

TMaschine* gMaschine = nullptr;

}  // namespace

void fensterMaschineSetzen(TMaschine* m) { gMaschine = m; }
TMaschine* fensterMaschine() { return gMaschine; }

std::string fensterStartAdresse() {
  if (gMaschine == nullptr) return "0xdf88";
  return hex4(gMaschine->profil.adresse);
}

void fensterMaschinePortGewaehlt() {
  if (gMaschine != nullptr) maschineLeitungenSetzen(gMaschine->profil);
}

bool fensterMaschineVektorfahrt(int32_t x, int32_t y, int32_t z, int32_t startFreq, int32_t arbeitsFreq,
                                int32_t rampenLaenge) {
  if (gMaschine == nullptr) return false;
  TMaschine& m = *gMaschine;
  const int32_t zaehlung[3] = {x, y, z};
  TAchsWerte delta{}, ziel{};
  for (size_t i = 0; i < 3; ++i) {
    delta[i] = motorSchritte(m.profil.achsen[i], zaehlung[i]);
    ziel[i] = m.stand.schritte[i] + delta[i];
  }
  if (const auto v = maschineZielPruefen(m, ziel, false, false)) {
    lptMeldung(v->text);
    return true;
  }
  const TFahrtBericht b = maschineFahren(m, delta, startFreq, arbeitsFreq, rampenLaenge);
  if (!b.fehler.empty()) lptMeldung(b.fehler);
  return true;
}

bool fensterMaschineReferenzfahrt(char achse) {
  if (gMaschine == nullptr) return false;
  const char k = static_cast<char>(achse | 0x20);
  if (k != 'x' && k != 'y' && k != 'z') return true;
  const TReferenzBericht b = maschineReferenzfahrt(*gMaschine, static_cast<size_t>(k - 'x'));
  if (!b.ok && !b.abgebrochen) lptMeldung("homing failed: " + b.fehler);
  return true;
}
