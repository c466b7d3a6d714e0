#include "ansicht_verlauf.h"

#include <algorithm>
#include <utility>

#include "ansicht_pruefung.h"

namespace {

// Sample times beyond this are no writer's: they are dropped, and no two
// that are kept can overflow a difference.
constexpr int64_t kHoechsteZeit = int64_t{1} << 62;

// Ticks per step from one sample to a later one of the same axis.
template <typename R>
int64_t zeitProSchritt(const R& von, int64_t zeit, uint64_t schritte) {
  const uint64_t n = std::clamp<uint64_t>(schritte - von.schritte, 1, uint64_t{1} << 31);
  return (zeit - von.zeit) / static_cast<int64_t>(n);
}

int64_t tickGehalten(int64_t tickProSekunde) { return std::clamp<int64_t>(tickProSekunde, 1, 1'000'000'000'000); }

}  // namespace

TFahrtVerlauf::TFahrtVerlauf(int64_t tickProSekunde) : tickProSekunde_(tickGehalten(tickProSekunde)) {}

void TFahrtVerlauf::leeren() {
  begonnen_ = false;
  for (TAchse& a : achsen_) a = TAchse{};
}

void TFahrtVerlauf::aufnehmen(const std::vector<sim::TSimProbe>& proben, bool verlorenDavor) {
  const auto f = static_cast<double>(tickProSekunde_);
  const auto pause = static_cast<int64_t>(kFahrtPause * f);
  const auto fenster = static_cast<int64_t>(kFensterSekunden * f);
  const int64_t still = tickProSekunde_ / 20;
  if (verlorenDavor)
    for (TAchse& a : achsen_) a.nachVerlust = true;
  for (const sim::TSimProbe& p : proben) {
    if (sim::index(p.achse) >= achsen_.size() || p.zeit < 0 || p.zeit > kHoechsteZeit) continue;
    TAchse& a = achsen_[sim::index(p.achse)];
    // Across samples that were lost the time between two samples says
    // nothing; the steps made meanwhile say whether the axis kept going.
    const bool verlust = std::exchange(a.nachVerlust, false) && !a.roh.empty() &&
                         p.zeit >= a.roh.back().zeit && p.schritte > a.roh.back().schritte;
    const bool weiter = verlust && zeitProSchritt(a.roh.back(), p.zeit, p.schritte) <= still;
    if (!begonnen_ || (p.zeit - letzte_ > pause && !weiter)) {
      leeren();
      begonnen_ = true;
      beginn_ = p.zeit;
    }
    letzte_ = std::max(letzte_, p.zeit);
    if (!a.roh.empty()) {
      const Roh& letzter = a.roh.back();
      if (p.zeit < letzter.zeit || p.schritte <= letzter.schritte) {
        // Not this axis's next step: what came before says nothing of it.
        a.roh.clear();
        a.fenster = 0;
        a.neu = true;
      } else if (a.roh.size() > 1) {
        // The axis stood still (a pause between two stages of a reference
        // run, a corner where it stops): its rate starts over rather than
        // averaging across the pause.
        const int64_t luecke = verlust ? zeitProSchritt(letzter, p.zeit, p.schritte) : p.zeit - letzter.zeit;
        const int64_t vorher = letzter.zeit - a.roh[a.roh.size() - 2].zeit;
        if (luecke > std::max(still, 4 * std::min(vorher, kHoechsteZeit / 4))) {
          a.roh.clear();
          a.fenster = 0;
          a.neu = true;
        }
      }
    }
    a.roh.push_back({p.zeit, p.schritte});
    const size_t j = a.roh.size() - 1;
    if (j == 0) continue;  // one step has no rate
    while (a.fenster + 1 < j && p.schritte - a.roh[a.fenster + 1].schritte >= kFensterSchritte &&
           p.zeit - a.roh[a.fenster + 1].zeit >= fenster)
      ++a.fenster;
    const Roh& i = a.roh[a.fenster];
    if (p.zeit <= i.zeit) continue;
    const double rate = static_cast<double>(p.schritte - i.schritte) * f / static_cast<double>(p.zeit - i.zeit);
    a.kurve.push_back({static_cast<double>(p.zeit - beginn_) / f, rate, a.neu && !a.kurve.empty()});
    a.neu = false;
    if (a.kurve.size() > kKurvenPunkte) ausduennen(a);
    // Only the window is needed from here on.
    if (a.fenster > 4096) {
      a.roh.erase(a.roh.begin(), a.roh.begin() + static_cast<std::ptrdiff_t>(a.fenster));
      a.fenster = 0;
    }
  }
}

// A break on a point that goes moves to the next one kept, so that the
// curve still drops where the axis stood still.
void TFahrtVerlauf::ausduennen(TAchse& a) {
  size_t n = 0;
  bool bruch = false;
  for (size_t k = 0; k < a.kurve.size(); ++k) {
    bruch = bruch || a.kurve[k].neu;
    if (k % 2 != 0) continue;
    a.kurve[n] = a.kurve[k];
    a.kurve[n].neu = bruch && n > 0;
    ++n;
    bruch = false;
  }
  a.kurve.resize(n);
}

double TFahrtVerlauf::dauer() const {
  return begonnen_ ? static_cast<double>(letzte_ - beginn_) / static_cast<double>(tickProSekunde_) : 0.0;
}

double TFahrtVerlauf::letzteRate(sim::TAchse a) const {
  const auto& k = achsen_[sim::index(a)].kurve;
  return k.empty() ? 0.0 : k.back().rate;
}

double aktuelleRate(const TFahrtVerlauf& v, const sim::TSimZustand& z, sim::TAchse a, int64_t jetzt,
                    int64_t tickProSekunde) {
  const size_t i = sim::index(a);
  if (i > 2 || !ansichtZustandGueltig(z)) return 0.0;
  tickProSekunde = tickGehalten(tickProSekunde);
  jetzt = ansichtBegrenzt(jetzt);
  const int64_t iv = z.intervall[i];
  if (iv <= 0 || iv > static_cast<int64_t>(kFahrtPause * static_cast<double>(tickProSekunde))) return 0.0;
  const int64_t still = std::max(2 * iv, tickProSekunde / 50);
  if (jetzt - z.letzterSchritt[i] > still) return 0.0;
  const double r = v.letzteRate(a);
  return r > 0 ? r : static_cast<double>(tickProSekunde) / static_cast<double>(iv);
}
