/*
 * Fits a shared simulated card to the port driver interface, with one flag deciding whether
 * accesses reach it. Stopping and deselecting both just clear that flag, so the card lives on and
 * can be selected again.
 */
#pragma once
// Back end "sim": the simulated card with the simulated machine behind it.

#include <memory>

#include "port_treiber.h"
#include "sim_karte.h"

class TSimTreiber final : public TPortTreiber {
 public:
  explicit TSimTreiber(std::shared_ptr<sim::TSimKarte> karte) : karte_(std::move(karte)) {}

  const char* name() const override { return "sim"; }
  bool starten(std::string& grund) override;
  void beenden() override { basisGewaehlt_ = false; }
  bool waehleBasis(uint16_t basis, std::string& grund) override;
  void keineBasis() override { basisGewaehlt_ = false; }
  bool lesen(uint16_t port, uint8_t& wert) override;
  bool schreiben(uint16_t port, uint8_t wert) override;

  // Requires a non-null card.
  sim::TSimKarte& karte() { return *karte_; }

 private:
  std::shared_ptr<sim::TSimKarte> karte_;
  bool basisGewaehlt_ = false;
};
