#pragma once
// The simulated card's side of the shared record: after every register
// access it publishes what changed (positions, registers, switch states, step
// times), and before every status read it takes the hand inputs the viewer
// left in the record. Called on the thread that drives the card, so it costs
// a few loads, compares and stores per access and never a system call.

#include <cstdint>

#include "sim_abbild.h"

namespace sim {

class SimKarte;

class SimSpiegel {
 public:
  // Sets the record up for this card: description, hand inputs released,
  // the card's state, an empty sample ring; then marks it ready. Times come
  // from the card's clock (SimKarte::setUhr) at tickProSekunde.
  SimSpiegel(SimAbbild& abbild, const SimKarte& karte, int64_t tickProSekunde, int32_t pid);
  // Marks the record as left by its writer.
  ~SimSpiegel();
  SimSpiegel(const SimSpiegel&) = delete;
  SimSpiegel& operator=(const SimSpiegel&) = delete;

  void nachZugriff(const SimKarte& karte);
  void handeingabenHolen(SimMaschine& maschine);

  // A step is recorded in the ring when it is the axis's first or at least
  // this many ticks after its last recorded one.
  int64_t probenAbstand() const { return probenAbstand_; }

 private:
  SimAbbild& a_;
  SimZustand z_;
  int64_t probenAbstand_;
  std::array<int64_t, 3> letzteProbe_{};
  std::array<bool, 3> hatGeschritten_{};
  bool eingaengeNeu_ = false;
};

}  // namespace sim
