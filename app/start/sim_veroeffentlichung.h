#pragma once
// Shows the simulated machine to the simulator view (ostrelsim): while the
// program runs, its simulated card publishes its state into a shared
// Tafel (sim_tafel.h) and takes the inputs pressed in the view.

#include <memory>
#include <string>

#include "sim_karte.h"
#include "sim_tafel.h"
#include "sim_spiegel.h"

class TSimVeroeffentlichung {
 public:
  // Detaches the mirror from the card, marks the record as left and
  // removes the Tafel's name.
  ~TSimVeroeffentlichung();

  const sim::TSimTafel& tafel() const { return *tafel_; }

 private:
  friend std::unique_ptr<TSimVeroeffentlichung> simVeroeffentlichen(std::shared_ptr<sim::TSimKarte>, bool, std::string&);
  TSimVeroeffentlichung(std::shared_ptr<sim::TSimKarte> karte, std::unique_ptr<sim::TSimTafel> tafel);

  std::shared_ptr<sim::TSimKarte> karte_;
  std::unique_ptr<sim::TSimTafel> tafel_;
  std::unique_ptr<sim::TSimSpiegel> spiegel_;
};

// Publishes the card under the user's well-known name (simTafelName), so
// that a view started alone finds it. The card's clock becomes the monotonic
// clock in nanoseconds. When another program holds the name: with ersatz an
// unnamed Tafel for a view this program starts itself, without it nothing.
// grund says in one line why the name was not taken ("" when it was).
// Attach before the card is used from another thread.
std::unique_ptr<TSimVeroeffentlichung> simVeroeffentlichen(std::shared_ptr<sim::TSimKarte> karte, bool ersatz,
                                                  std::string& grund);
