#include "ctl_fortschritt.h"

#include "lpt_fortschritt.h"

namespace {

// The line is rewritten at most this often.
constexpr auto kTakt = std::chrono::milliseconds(100);

}  // namespace

TCtlFortschritt::TAnzeige::TAnzeige(TCtlFortschritt* f, std::string was, uint64_t gesamt) : f_(f) {
  if (f_ != nullptr) f_->beginnen(std::move(was), gesamt);
}

TCtlFortschritt::TAnzeige::~TAnzeige() {
  if (f_ != nullptr) f_->beenden();
}

void TCtlFortschritt::beginnen(std::string was, uint64_t gesamt) {
  was_ = std::move(was);
  gesamt_ = gesamt;
  zyklenAnfang_ = lptZyklen.load(std::memory_order_relaxed);
  beginn_ = letzteZeit_ = TUhr::now();
  letzteZyklen_ = 0;
  gezeigt_ = false;
  lptSetBeobachter([this] { schauen(); });
}

void TCtlFortschritt::beenden() {
  lptSetBeobachter(nullptr);
  if (gezeigt_) aus_ << "\r\033[K" << std::flush;
  gezeigt_ = false;
}

void TCtlFortschritt::schauen() {
  const TUhr::time_point jetzt = TUhr::now();
  if (jetzt - beginn_ < ab_ || (gezeigt_ && jetzt - letzteZeit_ < kTakt)) return;
  const uint64_t zyklen = lptZyklen.load(std::memory_order_relaxed) - zyklenAnfang_;
  const double sekunden = std::chrono::duration<double>(jetzt - letzteZeit_).count();
  const auto rate = static_cast<uint64_t>(static_cast<double>(zyklen - letzteZyklen_) / sekunden + 0.5);
  aus_ << "\r" << was_ << ": " << zyklen;
  if (gesamt_ > 0) aus_ << " of " << gesamt_;
  aus_ << " steps, " << rate << " steps/s\033[K" << std::flush;
  letzteZeit_ = jetzt;
  letzteZyklen_ = zyklen;
  gezeigt_ = true;
}
