/*
 * Tells on each call of pruefen whether the held record has a live writer and, when watching,
 * swaps in a newly opened Tafel once a writer lives on it. A changed session number or a swap
 * raises kennzahl_, which tells the view to start over. A followed source never looks for another
 * Tafel.
 */
#include "ansicht_quelle.h"

std::unique_ptr<TAnsichtQuelle> TAnsichtQuelle::folgen(int fd, std::string& grund) {
  auto seg = sim::simTafelVonFd(fd, grund);
  if (!seg) return nullptr;
  std::unique_ptr<TAnsichtQuelle> q(new TAnsichtQuelle(""));
  q->tafel_ = std::move(seg);
  q->sitzung_ = q->tafel_->abbild().sitzung.load();
  q->neueKennzahl();
  return q;
}

std::unique_ptr<TAnsichtQuelle> TAnsichtQuelle::beobachten(std::string name) {
  std::unique_ptr<TAnsichtQuelle> q(new TAnsichtQuelle(std::move(name)));
  q->grund_ = "no simulated machine is running";
  return q;
}

void TAnsichtQuelle::neueKennzahl() { ++kennzahl_; }

TQuellLage TAnsichtQuelle::pruefen(int64_t jetztMs) {
  if (tafel_) {
    const sim::TSimAbbild& a = tafel_->abbild();
    // A new writer took over the same Tafel (its last one had crashed).
    const uint64_t s = a.sitzung.load();
    if (s != sitzung_) {
      sitzung_ = s;
      neueKennzahl();
    }
    if (a.kennung.load(std::memory_order_acquire) == sim::kAbbildKennung && sim::simSchreiberLebt(a))
      return TQuellLage::Laeuft;
    if (folgt()) return TQuellLage::Beendet;
  }
  if (folgt()) return TQuellLage::Beendet;

  // Watching: look for a live writer under the name, now and then.
  if (jetztMs - zuletztNachgeschaut_ >= kNachschauMs) {
    // Noted before the lookup, so that a failed one also waits out kNachschauMs.
    zuletztNachgeschaut_ = jetztMs;
    // A held Tafel still under its name is kept: a new writer on it shows as a changed session
    // above.
    if (!tafel_ || !tafel_->nochUnterName(name_)) {
      std::string grund;
      auto neu = sim::simTafelOeffnen(name_, grund);
      if (neu && sim::simSchreiberLebt(neu->abbild())) {
        tafel_ = std::move(neu);
        sitzung_ = tafel_->abbild().sitzung.load();
        neueKennzahl();
        return TQuellLage::Laeuft;
      }
      if (!tafel_) grund_ = neu ? "the last simulated machine has ended" : grund;
    }
  }
  return tafel_ ? TQuellLage::Beendet : TQuellLage::Warten;
}
