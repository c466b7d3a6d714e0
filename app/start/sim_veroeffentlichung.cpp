/*
 * Publishes a simulated card on a Tafel: simVeroeffentlichen obtains the Tafel, and the object it
 * returns holds both while a Spiegel attached to the card joins them.
 */
#include "sim_veroeffentlichung.h"

#include <unistd.h>

#include "uhr.h"

TSimVeroeffentlichung::TSimVeroeffentlichung(std::shared_ptr<sim::TSimKarte> karte, std::unique_ptr<sim::TSimTafel> tafel)
    : karte_(std::move(karte)), tafel_(std::move(tafel)) {
  // The view reads the same clock for "now" (sim_abbild.h: tickProSekunde).
  if (!karte_->hatUhr()) karte_->setUhr(monotonNs);
  spiegel_ = std::make_unique<sim::TSimSpiegel>(tafel_->abbild(), *karte_, 1'000'000'000, getpid());
  karte_->setSpiegel(spiegel_.get());
}

TSimVeroeffentlichung::~TSimVeroeffentlichung() {
  // The card is shared and may outlive this object, so its raw pointer goes first; the Spiegel,
  // built on the Tafel's abbild, goes before the Tafel.
  karte_->setSpiegel(nullptr);
  spiegel_.reset();
  tafel_.reset();
}

std::unique_ptr<TSimVeroeffentlichung> simVeroeffentlichen(std::shared_ptr<sim::TSimKarte> karte, bool ersatz,
                                                  std::string& grund) {
  grund.clear();
  if (!karte) return nullptr;
  auto tafel = sim::simTafelAnlegen(sim::simTafelName(), ersatz, grund);
  if (!tafel) return nullptr;
  return std::unique_ptr<TSimVeroeffentlichung>(new TSimVeroeffentlichung(std::move(karte), std::move(tafel)));
}
