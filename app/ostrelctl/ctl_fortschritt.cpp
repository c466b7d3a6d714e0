/*
 * Follows a running motion call through the driver's cycle counter and redraws one terminal line.
 * A TZeile notes the counter's value and hooks schauen in as observer; its destructor unhooks it
 * and clears the line. A null TCtlFortschritt makes both do nothing.
 */
#include "ctl_fortschritt.h"

#include "lpt_fortschritt.h"
#include "uhr.h"

namespace {

// The line is rewritten at most this often.
constexpr int64_t kTaktNs = 100'000'000;

}  // namespace

TCtlFortschritt::TZeile::TZeile(TCtlFortschritt* f, std::string was, uint64_t gesamt) : f_(f) {
  if (f_ != nullptr) f_->beginnen(std::move(was), gesamt);
}

TCtlFortschritt::TZeile::~TZeile() {
  if (f_ != nullptr) f_->beenden();
}

void TCtlFortschritt::beginnen(std::string was, uint64_t gesamt) {
  was_ = std::move(was);
  gesamt_ = gesamt;
  zyklenAnfang_ = lptZyklen.load(std::memory_order_relaxed);
  beginn_ = letzteZeit_ = monotonNs();
  letzteZyklen_ = 0;
  gezeigt_ = false;
  lptSetBeobachter([this] { schauen(); });
}

void TCtlFortschritt::beenden() {
  // Unhooked first, so that no further poll redraws the cleared line.
  lptSetBeobachter(nullptr);
  if (gezeigt_) aus_ << "\r\033[K" << std::flush;
  gezeigt_ = false;
}

void TCtlFortschritt::schauen() {
  const int64_t jetzt = monotonNs();
  if (jetzt - beginn_ < std::chrono::nanoseconds(ab_).count() || (gezeigt_ && jetzt - letzteZeit_ < kTaktNs)) return;
  const uint64_t zyklen = lptZyklen.load(std::memory_order_relaxed) - zyklenAnfang_;
  const double sekunden = static_cast<double>(jetzt - letzteZeit_) / 1e9;
  // 500 cycles in 0.25 s give 2000. The first rate covers the time since beginnen.
  const auto rate = static_cast<uint64_t>(static_cast<double>(zyklen - letzteZyklen_) / sekunden + 0.5);
  aus_ << "\r" << was_ << ": " << zyklen;
  if (gesamt_ > 0) aus_ << " of " << gesamt_;
  aus_ << " steps, " << rate << " steps/s\033[K" << std::flush;
  letzteZeit_ = jetzt;
  letzteZyklen_ = zyklen;
  gezeigt_ = true;
}
