#include "sim_maschine.h"

namespace sim {
SimMaschine::SimMaschine(const SimEinstellungen& e) : e_(e), pos_(e.start) {}

void SimMaschine::datenGeschrieben(uint8_t alt, uint8_t neu) {
  for (Achse a : alleAchsen) {
    const Leitungen& b = e_.leitungen[index(a)];
    // The driver steps when its clock line goes to its active level.
    const bool vorher = ((alt & b.takt) != 0) != b.taktInvertiert;
    const bool jetzt = ((neu & b.takt) != 0) != b.taktInvertiert;
    if (vorher || !jetzt) continue;
    const size_t i = index(a);
    const bool vor = ((neu & b.richtung) != 0) != b.richtungInvertiert;
    // Against an end stop the motor does not turn: the edge is lost.
    if (vor ? pos_[i] >= e_.max[i] : pos_[i] <= e_.min[i]) {
      ++verloren_[i];
      continue;
    }
    pos_[i] += vor ? 1 : -1;
    ++schritte_[i];
  }
}

bool SimMaschine::referenzPin(int pin) const {
  const bool gedruecktPegel = e_.polaritaet == Polaritaet::GedruecktHigh;
  bool gedrueckt = false;
  if (e_.verdrahtung == Verdrahtung::Gemeinsam) {
    if (pin != 11) return !gedruecktPegel;  // nothing wired: idle level
    gedrueckt = schalterGedrueckt(Achse::X) || schalterGedrueckt(Achse::Y) ||
                schalterGedrueckt(Achse::Z);
  } else {
    const Achse a = pin == 10 ? Achse::X : pin == 11 ? Achse::Y : Achse::Z;
    gedrueckt = schalterGedrueckt(a);
  }
  return gedrueckt ? gedruecktPegel : !gedruecktPegel;
}

bool SimMaschine::pinPegel(int pin) const {
  switch (pin) {
    case 10:
    case 11:
    case 12:
      return referenzPin(pin);
    case 13:
      return e_.e1High != vonHand(Handeingabe::E1);
    case 15:
      return e_.pin15High != vonHand(Handeingabe::Pin15);
    default:
      return false;
  }
}

uint8_t SimMaschine::statusRegister() const {
  uint8_t s = 0;
  if (pinPegel(15)) s |= 0x08;
  if (pinPegel(13)) s |= 0x10;
  if (pinPegel(12)) s |= 0x20;
  if (pinPegel(10)) s |= 0x40;
  if (!pinPegel(11)) s |= 0x80;  // the port inverts BUSY
  return s;
}

}  // namespace sim
