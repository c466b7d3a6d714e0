/*
 * Lets accesses through to the simulated card only while the last base asked for was the card's
 * own; a refused selection also ends an earlier good one. Selecting needs a card, which starten
 * checks for.
 */
#include "treiber_sim.h"

#include "hex.h"

#include "lpt_meldung.h"

bool TSimTreiber::starten(std::string& grund) {
  grund.clear();
  return karte_ != nullptr;
}

bool TSimTreiber::waehleBasis(uint16_t basis, std::string& grund) {
  // Like real hardware, only the selected port is reachable.
  basisGewaehlt_ = basis == karte_->basis();
  if (basisGewaehlt_) return true;
  grund = lptText(TMeldungId::SimAndereBasis, {hex4(karte_->basis())});
  return false;
}

bool TSimTreiber::lesen(uint16_t port, uint8_t& wert) {
  return basisGewaehlt_ && karte_->lesen(port, wert);
}

bool TSimTreiber::schreiben(uint16_t port, uint8_t wert) {
  return basisGewaehlt_ && karte_->schreiben(port, wert);
}
