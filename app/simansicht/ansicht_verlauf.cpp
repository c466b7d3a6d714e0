#include "ansicht_verlauf.h"

#include <algorithm>

#include "ansicht_pruefung.h"

namespace {

int64_t tickGehalten(int64_t tickProSekunde) { return std::clamp<int64_t>(tickProSekunde, 1, 1'000'000'000'000); }

}  // namespace

TFahrtVerlauf::TFahrtVerlauf(int64_t tickProSekunde) : tickProSekunde_(tickGehalten(tickProSekunde)) {}

void TFahrtVerlauf::leeren() {
  begonnen_ = false;
  for (TAchse& a : achsen_) a = TAchse{};
}

void TFahrtVerlauf::aufnehmen(const std::vector<sim::TSimProbe>& proben) {
  const auto f = static_cast<double>(tickProSekunde_);
  const auto pause = static_cast<int64_t>(kFahrtPause * f);
  const auto fenster = static_cast<int64_t>(kFensterSekunden * f);
  for (const sim::TSimProbe& p : proben) {
    if (!ansichtProbeGueltig(p)) continue;
    if (!begonnen_ || p.zeit - letzte_ > pause) {
      leeren();
      begonnen_ = true;
      beginn_ = p.zeit;
    }
    letzte_ = std::max(letzte_, p.zeit);
    TAchse& a = achsen_[sim::index(p.achse)];
    // The axis stood still (a pause between two stages of a reference run):
    // its rate starts over rather than averaging across the pause.
    if (a.roh.size() > 1) {
      const int64_t luecke = p.zeit - a.roh.back().zeit;
      const int64_t vorher = a.roh.back().zeit - a.roh[a.roh.size() - 2].zeit;
      if (luecke > std::max(tickProSekunde_ / 20, 4 * vorher)) {
        a.roh.clear();
        a.fenster = 0;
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
    a.kurve.push_back({static_cast<double>(p.zeit - beginn_) / f, rate});
    if (a.kurve.size() > kKurvenPunkte) ausduennen(a);
    // Only the window is needed from here on.
    if (a.fenster > 4096) {
      a.roh.erase(a.roh.begin(), a.roh.begin() + static_cast<std::ptrdiff_t>(a.fenster));
      a.fenster = 0;
    }
  }
}

void TFahrtVerlauf::ausduennen(TAchse& a) {
  size_t n = 0;
  for (size_t k = 0; k < a.kurve.size(); k += 2) a.kurve[n++] = a.kurve[k];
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
