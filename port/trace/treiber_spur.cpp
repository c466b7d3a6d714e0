#include "treiber_spur.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <vector>

#include "lpt_meldung.h"
#include "lpt_zaehler.h"

#ifndef OSTREL_VERSION
#define OSTREL_VERSION "?"
#endif

namespace {

std::string jetztAlsText() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  char text[32] = "?";
  if (localtime_r(&t, &tm) != nullptr) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
  return text;
}

// Pauses of the writer when the ring is empty: short while events come in,
// longer while the port is idle. Even the longest leaves the ring far from
// full when a move starts.
constexpr auto kPauseKurz = std::chrono::milliseconds(1);
constexpr auto kPauseLang = std::chrono::milliseconds(32);

}  // namespace

std::unique_ptr<TSpurTreiber> TSpurTreiber::oeffnen(std::unique_ptr<TPortTreiber> innen, const std::string& datei,
                                                    std::string kommentar, std::string& fehler,
                                                    size_t ringKapazitaet) {
  std::FILE* f = std::fopen(datei.c_str(), "w");
  if (f == nullptr) {
    fehler = "cannot write the trace to '" + datei + "': " + std::strerror(errno);
    return nullptr;
  }
  return std::unique_ptr<TSpurTreiber>(
      new TSpurTreiber(std::move(innen), f, datei, std::move(kommentar), ringKapazitaet));
}

TSpurTreiber::TSpurTreiber(std::unique_ptr<TPortTreiber> innen, std::FILE* f, std::string datei,
                           std::string kommentar, size_t ringKapazitaet)
    : innen_(std::move(innen)),
      datei_f_(f),
      datei_(std::move(datei)),
      kommentar_(std::move(kommentar)),
      ring_(ringKapazitaet) {}

TSpurTreiber::~TSpurTreiber() {
  // Reached without a driver stop only at the end of the process; the
  // counter and the message seam may be gone by then.
  if (zustand_ == TZustand::Laeuft) {
    abschliessen(letzteZeit_, false);
  } else if (datei_f_ != nullptr) {
    std::fclose(datei_f_);
  }
}

bool TSpurTreiber::starten(std::string& grund) {
  const bool ok = innen_->starten(grund);
  if (!ok || zustand_ != TZustand::Bereit) return ok;
  vcd_ = std::make_unique<TVcdSchreiber>(datei_f_, lptZaehler().frequenz(), lptZaehlerStempel());
  std::string kommentar =
      "electrical levels of the parallel port's pins; time 0 is the driver start; x: not known (register not "
      "read or written yet, or events lost)";
  if (!kommentar_.empty()) kommentar += "; driver " + kommentar_;
  for (char& c : kommentar)
    if (c == '$' || static_cast<unsigned char>(c) < 0x20) c = ' ';  // one line, no keyword
  vcd_->kopf(jetztAlsText(), "Ostrel " OSTREL_VERSION, kommentar);
  zustand_ = TZustand::Laeuft;
  schreiber_ = std::thread([this] { schreiberLauf(); });
  return true;
}

void TSpurTreiber::beenden() {
  innen_->beenden();
  basisGewaehlt_ = false;
  if (zustand_ == TZustand::Laeuft) abschliessen(lptZaehlerStempel(), true);
}

bool TSpurTreiber::waehleBasis(uint16_t basis, std::string& grund) {
  const bool ok = innen_->waehleBasis(basis, grund);
  if (!ok) {
    basisGewaehlt_ = false;
    return false;
  }
  if (zustand_ == TZustand::Laeuft && (!basisGewaehlt_ || basis != basis_)) {
    // Another port, or the same one after a time unselected: nothing of what
    // was recorded holds for it.
    for (int16_t& w : letzter_) w = -1;
    ablegen({lptZaehlerStempel(), basis, TSpurArt::Basis});
  }
  basisGewaehlt_ = true;
  basis_ = basis;
  return true;
}

bool TSpurTreiber::lesen(uint16_t port, uint8_t& wert) {
  if (!innen_->lesen(port, wert)) return false;
  merken(port, wert);
  return true;
}

bool TSpurTreiber::schreiben(uint16_t port, uint8_t wert) {
  if (!innen_->schreiben(port, wert)) return false;
  merken(port, wert);
  return true;
}

void TSpurTreiber::merken(uint16_t port, uint8_t wert) {
  if (zustand_ != TZustand::Laeuft || !basisGewaehlt_) return;
  const auto r = static_cast<uint16_t>(port - basis_);
  if (r > 2 || letzter_[r] == wert) return;
  static constexpr TSpurArt kArt[3] = {TSpurArt::Daten, TSpurArt::Status, TSpurArt::Steuer};
  letzteZeit_ = lptZaehlerStempel();
  // Recorded only when it reached the ring: a dropped change is tried again
  // on the register's next access, which brings the wires back from x.
  if (ablegen({letzteZeit_, wert, kArt[r]})) letzter_[r] = wert;
}

bool TSpurTreiber::ablegen(const TSpurEreignis& e) {
  if (verloren_ == 0) {
    if (ring_.ablegen(e)) return true;
    lueckeAb_ = e.zeit;
  } else {
    const TSpurEreignis zwei[2] = {{lueckeAb_, verloren_, TSpurArt::Luecke}, e};
    if (ring_.ablegen(zwei, 2)) {
      // The gap makes every wire x: each register must be recorded anew,
      // changed or not.
      for (int16_t& w : letzter_) w = -1;
      verloren_ = 0;
      return true;
    }
  }
  if (verloren_ < UINT32_MAX) ++verloren_;
  return false;
}

void TSpurTreiber::schreiberLauf() {
  std::vector<TSpurEreignis> stapel(4096);
  std::chrono::milliseconds pause = kPauseKurz;
  bool ungespuelt = false;
  for (;;) {
    // Read before draining: whatever was pushed before the stop is then
    // taken in this round.
    const bool ende = stop_.load(std::memory_order_acquire);
    size_t genommen = 0;
    if (ende || !halten_.load(std::memory_order_relaxed)) {
      while (const size_t n = ring_.entnehmen(stapel.data(), stapel.size())) {
        for (size_t i = 0; i < n; ++i) vcd_->ereignis(stapel[i]);
        genommen += n;
      }
    }
    if (ende) return;
    if (genommen > 0) {
      pause = kPauseKurz;
      ungespuelt = true;
    } else {
      // Idle: let the file catch up, so that it can be followed while the
      // program runs.
      if (ungespuelt) {
        vcd_->weitergeben();
        std::fflush(datei_f_);
        ungespuelt = false;
      }
      pause = std::min(pause * 2, kPauseLang);
    }
    std::this_thread::sleep_for(pause);
  }
}

void TSpurTreiber::abschliessen(int64_t zeit, bool melden) {
  stop_.store(true, std::memory_order_release);
  schreiber_.join();
  zustand_ = TZustand::Beendet;
  if (verloren_ > 0) {
    vcd_->ereignis({lueckeAb_, verloren_, TSpurArt::Luecke});
    verloren_ = 0;
  }
  vcd_->schluss(zeit);
  int fehler = vcd_->schreibFehler();
  if (std::fclose(datei_f_) != 0 && fehler == 0) fehler = errno;
  datei_f_ = nullptr;

  std::string text;
  if (vcd_->verloren() > 0)
    text = "trace '" + datei_ + "' is incomplete: " + std::to_string(vcd_->verloren()) +
           " register accesses were not recorded (the trace writer fell behind); the wires read x over the " +
           std::to_string(vcd_->luecken()) + " gaps";
  if (fehler != 0) {
    if (!text.empty()) text += "; ";
    text += "trace '" + datei_ + "' could not be written: " + std::strerror(fehler);
  }
  if (text.empty()) return;
  if (melden) {
    lptMeldung(text);
  } else {
    text = std::string(program_invocation_short_name) + ": " + text + "\n";
    std::fputs(text.c_str(), stderr);
  }
}
