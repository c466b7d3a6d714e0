#include "sim_veroeffentlichung.h"

#include <unistd.h>

#include "uhr.h"

TSimVeroeffentlichung::TSimVeroeffentlichung(std::shared_ptr<sim::TSimKarte> karte, std::unique_ptr<sim::TSimSegment> segment)
    : karte_(std::move(karte)), segment_(std::move(segment)) {
  // The view reads the same clock for "now" (sim_abbild.h: tickProSekunde).
  karte_->setUhr(monotonNs);
  spiegel_ = std::make_unique<sim::TSimSpiegel>(segment_->abbild(), *karte_, 1'000'000'000, getpid());
  karte_->setSpiegel(spiegel_.get());
}

TSimVeroeffentlichung::~TSimVeroeffentlichung() {
  karte_->setSpiegel(nullptr);
  spiegel_.reset();
  segment_.reset();
}

std::unique_ptr<TSimVeroeffentlichung> simVeroeffentlichen(std::shared_ptr<sim::TSimKarte> karte, bool ersatz,
                                                  std::string& grund) {
  grund.clear();
  if (!karte) return nullptr;
  auto segment = sim::simSegmentAnlegen(sim::simSegmentName(), ersatz, grund);
  if (!segment) return nullptr;
  return std::unique_ptr<TSimVeroeffentlichung>(new TSimVeroeffentlichung(std::move(karte), std::move(segment)));
}
