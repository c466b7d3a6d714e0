#pragma once
// The scripted counter of the tests: timing code runs exactly and
// repeatably against it (lptSetZaehler).

#include <cstdint>
#include <functional>

#include "lpt_zaehler.h"

// A counter that advances by a fixed number of ticks on every reading.
// beiLesen runs after each reading and may move the counter on (a hiccup).
class TSkriptZaehler final : public TZaehler {
 public:
  explicit TSkriptZaehler(int64_t frequenz, int64_t start = 0, int64_t schritt = 1)
      : frequenz_(frequenz), stand_(start), schritt_(schritt) {}

  int64_t frequenz() const override { return frequenz_; }
  int64_t jetzt() override {
    const int64_t t = stand_;
    stand_ += schritt_;
    ++lesungen_;
    if (beiLesen) beiLesen(*this);
    return t;
  }
  int64_t stempel() override { return stand_; }

  // The value the next reading returns, without reading.
  int64_t stand() const { return stand_; }
  void vorstellen(int64_t ticks) { stand_ += ticks; }
  uint64_t lesungen() const { return lesungen_; }

  std::function<void(TSkriptZaehler&)> beiLesen;

 private:
  int64_t frequenz_;
  int64_t stand_;
  int64_t schritt_;
  uint64_t lesungen_ = 0;
};
