/*
 * Routes port accesses at three consecutive addresses to two stored registers and the simulated
 * machine. A data write steps the machine before the mirror publishes, so the mirror sees the new
 * positions. Status is computed at each read unless a test queued values. Reads and writes, failed
 * ones too, end in merke.
 */
#include "sim_karte.h"

#include "lpt_pins.h"
#include "sim_spiegel.h"

namespace sim {

TSimKarte::TSimKarte(const TSimEinstellungen& e) : basis_(e.basis), maschine_(e), steuer_(e.steuer) {}

bool TSimKarte::antwortetAn(uint16_t port) const {
  // Compare as ints: a card at 0xFFFF has its status register at 0x10000,
  // which no 16-bit port address reaches.
  const int p = port;
  return p >= basis_ && p <= basis_ + 2;
}

bool TSimKarte::lesen(uint16_t port, uint8_t& wert) {
  bool ok = antwortetAn(port) && !alleFehlschlagen_;
  // Only reads that would otherwise succeed advance the counter: with fehlerJedes_ at 3, the third
  // and sixth of them fail.
  if (ok && fehlerJedes_ != 0 && ++leseZaehler_ % fehlerJedes_ == 0) ok = false;
  uint8_t v = 0;
  if (ok) {
    switch (port - basis_) {
      case 0:
        v = daten_;
        break;
      case 1:
        // A failed read never gets here, so it uses up no queued value.
        if (!statusFolge_.empty()) {
          v = statusFolge_.front();
          statusFolge_.pop_front();
        } else {
          if (spiegel_ != nullptr) spiegel_->handeingabenHolen(maschine_);
          v = maschine_.statusRegister();
        }
        break;
      default:
        v = steuer_;
        break;
    }
    wert = v;
  }
  merke(TZugriff::Art::Lesen, port, v, ok);
  return ok;
}

bool TSimKarte::schreiben(uint16_t port, uint8_t wert) {
  const bool ok = antwortetAn(port);
  if (ok) {
    switch (port - basis_) {
      case 0: {
        const uint8_t alt = daten_;
        daten_ = wert;
        // Without a clock this must be -1: a constant 0 would count as a time, and with a stall
        // rate set an axis's second step would be lost.
        maschine_.datenGeschrieben(alt, wert, uhr_ ? uhr_() : -1);
        if (spiegel_ != nullptr && wert != alt) spiegel_->geschrieben(*this);
        break;
      }
      case 1:
        break;  // the status register is read-only
      default: {
        const uint8_t alt = steuer_;
        steuer_ = wert;
        if (spiegel_ != nullptr && wert != alt) spiegel_->geschrieben(*this);
        break;
      }
    }
  }
  merke(TZugriff::Art::Schreiben, port, wert, ok);
  return ok;
}

bool TSimKarte::ausgangsPegel(int pin) const {
  const TlptLeitung* l = lptAusgang(pin);
  // A pin without an output line reads low.
  return l != nullptr && l->pegel(steuer_);
}

void TSimKarte::statusFolge(std::vector<uint8_t> werte) {
  statusFolge_.assign(werte.begin(), werte.end());
}

void TSimKarte::merke(TZugriff::Art art, uint16_t port, uint8_t wert, bool ok) {
  if (!protokollAn_) return;
  protokoll_.push_back({art, port, wert, ok, uhr_ ? uhr_() : 0});
}

}  // namespace sim
