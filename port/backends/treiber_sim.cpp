#include "treiber_sim.h"

#include <cstdio>

bool TSimTreiber::starten(std::string& grund) {
  grund.clear();
  return karte_ != nullptr;
}

bool TSimTreiber::waehleBasis(uint16_t basis, std::string& grund) {
  // Like real hardware, only the selected port is reachable.
  basisGewaehlt_ = basis == karte_->basis();
  if (basisGewaehlt_) return true;
  char text[64];
  std::snprintf(text, sizeof text, "Die simulierte Karte steht unter 0x%04X.", karte_->basis());
  grund = text;
  return false;
}

bool TSimTreiber::lesen(uint16_t port, uint8_t& wert) {
  return basisGewaehlt_ && karte_->lesen(port, wert);
}

bool TSimTreiber::schreiben(uint16_t port, uint8_t wert) {
  return basisGewaehlt_ && karte_->schreiben(port, wert);
}
