#pragma once
// The high-resolution counter behind all step timing. Programs use the
// monotonic clock in nanoseconds; tests install a scripted counter so that
// timing code runs exactly and repeatably.

#include <cstdint>
#include <functional>

class TZaehler {
 public:
  virtual ~TZaehler() = default;
  // Ticks per second; 0 when there is no counter.
  virtual int64_t frequenz() const = 0;
  virtual int64_t jetzt() = 0;
  // A reading for time stamps only. Watching a run must not change it: a
  // scripted counter answers without advancing.
  virtual int64_t stempel() { return jetzt(); }
};

// Installs the counter used from now on; nullptr goes back to the monotonic
// clock. Set it before a move starts, never during one.
void lptSetZaehler(TZaehler* zaehler);
TZaehler& lptZaehler();

inline int64_t lptZaehlerJetzt() { return lptZaehler().jetzt(); }
inline int64_t lptZaehlerStempel() { return lptZaehler().stempel(); }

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
