/*
 * Publishes the card's state into the shared record and brings hand inputs back to the machine.
 * The constructor describes the machine and writes a first state; after that, each reported write
 * updates the private copy z_, adds step samples where due and publishes z_ whole. The destructor
 * only marks the record as ended.
 */
#include "sim_spiegel.h"

#include "sim_karte.h"

namespace sim {
namespace {

constexpr auto kRel = std::memory_order_release;

// At most 4000 samples a second per axis: enough for a plot, and the ring
// holds over a second of three axes at the highest rate.
constexpr int64_t kProbenProSekunde = 4000;

uint8_t gedruecktBits(const TSimMaschine& m) {
  uint8_t b = 0;
  for (TAchse a : alleAchsen)
    if (m.schalterGedrueckt(a)) b = static_cast<uint8_t>(b | (1u << index(a)));
  return b;
}

}  // namespace

TSimSpiegel::TSimSpiegel(TSimAbbild& abbild, const TSimKarte& karte, int64_t tickProSekunde, int32_t pid)
    : a_(abbild), probenAbstand_(tickProSekunde / kProbenProSekunde) {
  const TSimMaschine& m = karte.maschine();
  const TSimEinstellungen& e = m.einstellungen();
  // Cleared first and set again last, so that the description changes only while kennung is 0.
  a_.kennung.store(0, kRel);
  a_.version.store(kAbbildVersion, kRel);
  a_.groesse.store(static_cast<uint32_t>(sizeof(TSimAbbild)), kRel);
  a_.schreiberPid.store(pid, kRel);
  // Counted up rather than reset, so a reader can tell a new writer from the previous one.
  a_.sitzung.fetch_add(1, std::memory_order_acq_rel);
  a_.beendet.store(0, kRel);
  a_.tickProSekunde.store(tickProSekunde, kRel);
  a_.basis.store(karte.basis(), kRel);
  a_.verdrahtung.store(static_cast<uint8_t>(e.verdrahtung), kRel);
  a_.polaritaet.store(static_cast<uint8_t>(e.polaritaet), kRel);
  a_.e1Ruhe.store(e.e1High ? 1 : 0, kRel);
  a_.pin15Ruhe.store(e.pin15High ? 1 : 0, kRel);
  for (TAchse ach : alleAchsen) {
    a_.schalterPos[index(ach)].store(e.schalter[index(ach)], kRel);
    a_.startPos[index(ach)].store(e.start[index(ach)], kRel);
    a_.grenzeMin[index(ach)].store(e.min[index(ach)], kRel);
    a_.grenzeMax[index(ach)].store(e.max[index(ach)], kRel);
  }
  // A viewer that died with an input held must not leave it held.
  a_.hand.store(0, kRel);
  a_.beginn.store(0, kRel);
  a_.kopf.store(0, kRel);

  // Starting from the machine's present counts keeps steps made before the mirror existed from
  // being taken as new ones in geschrieben.
  for (TAchse ach : alleAchsen) {
    z_.position[index(ach)] = m.position(ach);
    z_.schritte[index(ach)] = m.schritte(ach);
    z_.verloren[index(ach)] = m.verloren(ach);
  }
  z_.daten = karte.daten();
  z_.steuer = karte.steuer();
  z_.status = m.statusRegister();
  z_.gedrueckt = gedruecktBits(m);
  simZustandSchreiben(a_, z_);
  a_.kennung.store(kAbbildKennung, kRel);
}

TSimSpiegel::~TSimSpiegel() { a_.beendet.store(1, kRel); }

void TSimSpiegel::handeingabenAnwenden(TSimMaschine& maschine, uint8_t h) {
  hand_ = h;
  // Bit i belongs to THandeingabe value i: h = 9 holds SchalterX and E1 and releases the other
  // three.
  for (size_t i = 0; i < kHandeingaben; ++i) maschine.setVonHand(static_cast<THandeingabe>(i), (h >> i) & 1u);
  veroeffentlichen(maschine);
}

void TSimSpiegel::geschrieben(const TSimKarte& karte) {
  const TSimMaschine& m = karte.maschine();
  bool schritt = false;
  for (TAchse ach : alleAchsen) {
    const size_t i = index(ach);
    z_.verloren[i] = m.verloren(ach);
    const uint64_t n = m.schritte(ach);
    // An edge lost at an end stop leaves this count alone, so it changes verloren but gives no
    // sample and no new interval.
    if (n == z_.schritte[i]) continue;
    const int64_t t = karte.jetzt();
    z_.intervall[i] = hatGeschritten_[i] ? t - z_.letzterSchritt[i] : 0;
    z_.letzterSchritt[i] = t;
    z_.schritte[i] = n;
    z_.position[i] = m.position(ach);
    // Thins out fast stepping. At 10,000,000 ticks a second the distance is 2500: after a sample
    // at 0, steps at 1000 and 2000 are skipped and one at 3000 is recorded. Its count n still
    // includes the skipped steps.
    if (!hatGeschritten_[i] || t - letzteProbe_[i] >= probenAbstand_) {
      simProbeSchreiben(a_, {t, ach, n});
      letzteProbe_[i] = t;
    }
    hatGeschritten_[i] = true;
    schritt = true;
  }
  z_.daten = karte.daten();
  z_.steuer = karte.steuer();
  if (schritt) {
    veroeffentlichen(m);
  } else {
    // No axis moved, so the status and switch bits already in z_ are published again.
    simZustandSchreiben(a_, z_);
  }
}

// Only a step or a hand input can move a switch: then the inputs are read
// afresh.
void TSimSpiegel::veroeffentlichen(const TSimMaschine& m) {
  z_.status = m.statusRegister();
  z_.gedrueckt = gedruecktBits(m);
  simZustandSchreiben(a_, z_);
}

}  // namespace sim
