#pragma once
// The simulated card's side of the shared record: after every write that
// changes a register it publishes what changed (positions, registers, switch
// states, step times), and before every status read it takes the hand inputs
// the viewer left in the record. Called on the thread that drives the card:
// a status read costs one load and a compare, an unchanged write nothing, a
// changed one a few dozen stores; never a system call but the card's clock
// on a step.

#include <cstdint>

#include "sim_abbild.h"

namespace sim {

class TSimKarte;

class TSimSpiegel {
 public:
  // Sets the record up for this card: description, hand inputs released,
  // the card's state, an empty sample ring; then marks it ready. Times come
  // from the card's clock (TSimKarte::setUhr) at tickProSekunde.
  TSimSpiegel(TSimAbbild& abbild, const TSimKarte& karte, int64_t tickProSekunde, int32_t pid);
  // Marks the record as left by its writer.
  ~TSimSpiegel();
  TSimSpiegel(const TSimSpiegel&) = delete;
  TSimSpiegel& operator=(const TSimSpiegel&) = delete;

  // After a write that changed the data or the control register.
  void geschrieben(const TSimKarte& karte);
  // Before a status read: the inputs the view presses now onto the machine.
  void handeingabenHolen(TSimMaschine& maschine) {
    const uint8_t h = a_.hand.load(std::memory_order_relaxed);
    if (h != hand_) handeingabenAnwenden(maschine, h);
  }

 private:
  void handeingabenAnwenden(TSimMaschine& maschine, uint8_t h);
  // Publishes with the inputs read afresh.
  void veroeffentlichen(const TSimMaschine& m);

  TSimAbbild& a_;
  TSimZustand z_;
  uint8_t hand_ = 0;  // as last applied
  int64_t probenAbstand_;
  std::array<int64_t, 3> letzteProbe_{};
  std::array<bool, 3> hatGeschritten_{};
};

}  // namespace sim
