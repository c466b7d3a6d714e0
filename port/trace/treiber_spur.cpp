#include "treiber_spur.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <vector>

#include "datei_zugang.h"
#include "lpt_abbruch.h"
#include "lpt_meldung.h"
#include "lpt_zaehler.h"
#include "zitat.h"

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

namespace {

// Opens the trace file for writing, interruptibly: a FIFO without a reader
// is tried again every kFifoPauseMs until one comes or an abort is
// requested (a blocking open would wait through every signal). -1 with
// errno set on failure; EINTR when aborted.
constexpr auto kFifoPause = std::chrono::milliseconds(50);

int spurOeffnen(const std::string& datei) {
  // No O_TRUNC yet: the file is truncated only once it is known not to be
  // one of the program's inputs. O_NOFOLLOW: see oeffnen.
  constexpr int kArt = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  for (;;) {
    const int fd = open(datei.c_str(), kArt, 0666);
    if (fd >= 0 || errno != ENXIO) return fd;
    if (lptAbbruchAngefordert()) {
      errno = EINTR;
      return -1;
    }
    std::this_thread::sleep_for(kFifoPause);
  }
}

}  // namespace

std::unique_ptr<TSpurTreiber> TSpurTreiber::oeffnen(std::unique_ptr<TPortTreiber> innen, const std::string& datei,
                                                    std::string kommentar, std::string& fehler,
                                                    size_t ringKapazitaet, const std::vector<std::string>& eingaben) {
  const std::string name = "cannot write the trace to " + zitat(datei) + ": ";
  const int fd = spurOeffnen(datei);
  if (fd < 0) {
    struct stat lst {};
    if (errno == ELOOP && lstat(datei.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode))
      fehler = name + "it is a symbolic link, which a trace does not follow (another user could have planted it "
                      "to have this program overwrite a file of its choice)";
    else if (errno == EINTR)
      fehler = name + "interrupted while waiting for a reader";
    else
      fehler = name + std::strerror(errno);
    return nullptr;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    fehler = name + std::strerror(errno);
    close(fd);
    return nullptr;
  }
  for (const std::string& e : eingaben) {
    struct stat est {};
    if (stat(e.c_str(), &est) == 0 && est.st_dev == st.st_dev && est.st_ino == st.st_ino) {
      fehler = name + "it is " + zitat(e) + ", which this program reads";
      close(fd);
      return nullptr;
    }
  }
  // Every input this process opened (the profile, the store, ...) too.
  if (istEingabe(st.st_dev, st.st_ino)) {
    fehler = name + "it is an input of this command";
    close(fd);
    return nullptr;
  }
  // The writer thread writes in whole blocks and waits for a slow reader.
  const int flags = fcntl(fd, F_GETFL);
  std::FILE* f = nullptr;
  if ((!S_ISREG(st.st_mode) || ftruncate(fd, 0) == 0) && flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0)
    f = fdopen(fd, "w");
  if (f == nullptr) {
    fehler = name + std::strerror(errno);
    close(fd);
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
    text = lptText(TMeldungId::SpurUnvollstaendig,
                   {zitat(datei_), std::to_string(vcd_->verloren()), std::to_string(vcd_->luecken())});
  if (fehler != 0) {
    if (!text.empty()) text += "; ";
    text += lptText(TMeldungId::SpurSchreibfehler, {zitat(datei_), std::strerror(fehler)});
    schreibFehler_ = fehler;
  }
  if (text.empty()) return;
  if (melden)
    lptMeldung(text);
  else
    lptMeldungAmEnde(text);
}
