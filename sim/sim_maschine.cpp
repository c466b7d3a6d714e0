#include "sim_maschine.h"

#include "lpt_pins.h"

namespace sim {

TSimMaschine::TSimMaschine(const TSimEinstellungen& e) : e_(e), pos_(e.start) {}

void TSimMaschine::datenGeschrieben(uint8_t alt, uint8_t neu, int64_t zeitNs) {
  for (TAchse a : alleAchsen) {
    const TLeitungen& b = e_.leitungen[index(a)];
    // The driver steps when its clock line goes to its active level.
    const bool vorher = ((alt & b.takt) != 0) != b.taktInvertiert;
    const bool jetzt = ((neu & b.takt) != 0) != b.taktInvertiert;
    if (vorher || !jetzt) continue;
    const size_t i = index(a);
    const bool vor = ((neu & b.richtung) != 0) != b.richtungInvertiert;
    // Faster than the motor follows: it stalls, the edge is lost.
    if (e_.abrissRate > 0 && zeitNs >= 0) {
      const int64_t letzter = letzterTakt_[i];
      letzterTakt_[i] = zeitNs;
      if (letzter >= 0 && static_cast<double>(zeitNs - letzter) * e_.abrissRate < 1e9) {
        ++abgerissen_[i];
        continue;
      }
    }
    // Against an end stop the motor does not turn: the edge is lost.
    if (vor ? pos_[i] >= e_.max[i] : pos_[i] <= e_.min[i]) {
      ++verloren_[i];
      continue;
    }
    pos_[i] += vor ? 1 : -1;
    ++schritte_[i];
  }
}

bool TSimMaschine::referenzPin(int pin) const {
  const bool gedruecktPegel = e_.polaritaet == TPolaritaet::GedruecktHigh;
  bool gedrueckt = false;
  if (e_.verdrahtung == TVerdrahtung::Gemeinsam) {
    if (pin != 11) return !gedruecktPegel;  // nothing wired: idle level
    gedrueckt = schalterGedrueckt(TAchse::X) || schalterGedrueckt(TAchse::Y) ||
                schalterGedrueckt(TAchse::Z);
  } else {
    const TAchse a = pin == 10 ? TAchse::X : pin == 11 ? TAchse::Y : TAchse::Z;
    gedrueckt = schalterGedrueckt(a);
  }
  return gedrueckt ? gedruecktPegel : !gedruecktPegel;
}

bool TSimMaschine::pinPegel(int pin) const {
  switch (pin) {
    case 10:
    case 11:
    case 12:
      return referenzPin(pin);
    case 13:
      return e_.e1High != vonHand(THandeingabe::E1);
    case 15:
      return e_.pin15High != (vonHand(THandeingabe::Pin15) || tasterKontakt());
    default:
      return false;
  }
}

uint8_t TSimMaschine::statusRegister() const {
  uint8_t s = 0;
  for (const TlptLeitung& l : kLptEingaenge)
    if (pinPegel(l.pin) != l.invertiert) s |= l.maske();
  return s;
}

}  // namespace sim
