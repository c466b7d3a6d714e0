#pragma once
// Where the view gets its record from, in one of two ways:
// - following one Tafel handed down as a descriptor (the operator window
//   starts its view so): when that Tafel's writer has gone, so is the
//   view's reason to be;
// - watching the user's well-known name (the view started alone): it waits
//   until a program with a simulated card appears, shows it while it runs,
//   keeps its last picture once it ended and waits for the next one.

#include <cstdint>
#include <memory>
#include <string>

#include "sim_tafel.h"

enum class TQuellLage {
  Warten,   // no machine yet
  Laeuft,   // a live writer
  Beendet,  // the writer has gone; the record still shows its last state
};

class TAnsichtQuelle {
 public:
  // Follows the Tafel behind fd (taken over).
  static std::unique_ptr<TAnsichtQuelle> folgen(int fd, std::string& grund);
  // Watches the name.
  static std::unique_ptr<TAnsichtQuelle> beobachten(std::string name);

  // Looks again. jetztMs is any monotonic milliseconds: the name is looked
  // up at most every kNachschauMs, the writer checked on every call.
  TQuellLage pruefen(int64_t jetztMs);

  bool folgt() const { return name_.empty(); }
  // The record, nullptr while waiting.
  sim::TSimAbbild* abbild() { return tafel_ ? &tafel_->abbild() : nullptr; }
  // Changes whenever another writer's record is shown: the view starts over.
  uint64_t kennzahl() const { return kennzahl_; }
  // While waiting: why.
  const std::string& grund() const { return grund_; }

  static constexpr int64_t kNachschauMs = 250;

 private:
  explicit TAnsichtQuelle(std::string name) : name_(std::move(name)) {}
  void neueKennzahl();

  std::string name_;
  std::unique_ptr<sim::TSimTafel> tafel_;
  uint64_t sitzung_ = 0;
  uint64_t kennzahl_ = 0;
  int64_t zuletztNachgeschaut_ = INT64_MIN / 2;
  std::string grund_;
};
