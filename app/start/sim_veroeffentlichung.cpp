#include "sim_anzeige.h"

#include <time.h>
#include <unistd.h>

namespace {

int64_t monotonNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

}  // namespace

TSimAnzeige::TSimAnzeige(std::shared_ptr<sim::SimKarte> karte, std::unique_ptr<sim::SimSegment> segment)
    : karte_(std::move(karte)), segment_(std::move(segment)) {
  // The view reads the same clock for "now" (sim_abbild.h: tickProSekunde).
  karte_->setUhr(monotonNs);
  spiegel_ = std::make_unique<sim::SimSpiegel>(segment_->abbild(), *karte_, 1'000'000'000, getpid());
  karte_->setSpiegel(spiegel_.get());
}

TSimAnzeige::~TSimAnzeige() {
  karte_->setSpiegel(nullptr);
  spiegel_.reset();
  segment_.reset();
}

std::unique_ptr<TSimAnzeige> simAnzeigeEinrichten(std::shared_ptr<sim::SimKarte> karte, bool ersatz,
                                                  std::string& grund) {
  grund.clear();
  if (!karte) return nullptr;
  auto segment = sim::simSegmentAnlegen(sim::simSegmentName(), ersatz, grund);
  if (!segment) return nullptr;
  return std::unique_ptr<TSimAnzeige>(new TSimAnzeige(std::move(karte), std::move(segment)));
}
