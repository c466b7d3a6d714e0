/*
 * Supplies all step timing from one replaceable counter, by default the monotonic clock, where one
 * tick is a nanosecond.
 */
#include "lpt_zaehler.h"

#include <time.h>

namespace {

class TMonotonZaehler final : public TZaehler {
 public:
  int64_t frequenz() const override {
    timespec r{};
    // A monotonic clock that cannot resolve microseconds is no step clock.
    if (clock_getres(CLOCK_MONOTONIC, &r) != 0 || r.tv_sec != 0 || r.tv_nsec > 1000) return 0;
    return 1'000'000'000;
  }
  int64_t jetzt() override {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
  }
  int64_t stempel() override { return jetzt(); }
};

TMonotonZaehler gMonoton;
TZaehler* gZaehler = &gMonoton;

}  // namespace

// The counter is not owned here: it must stay alive until another call replaces it.
void lptSetZaehler(TZaehler* zaehler) { gZaehler = zaehler != nullptr ? zaehler : &gMonoton; }

TZaehler& lptZaehler() { return *gZaehler; }
