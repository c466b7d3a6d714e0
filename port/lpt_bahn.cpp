// The path move's step loop, and the buffer of step times it runs from.

#include "lpt_bahn.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

#include "bahn_planer.h"
#include "lpt_abbruch.h"
#include "lpt_not_halt.h"
#include "lpt_fortschritt.h"
#include "lpt_zaehler.h"
#include "schritt_zeiten.h"
#include "zeko_lpt.h"

namespace {

// Cycles worked out ahead: at 64000 steps/s a sixtieth of a second.
constexpr size_t kVorrat = 1024;

int64_t ticksAusUs(double us) {
  if (!(us > 0.0)) return 0;
  return static_cast<int64_t>(std::ceil(us * static_cast<double>(lptFrequenz) / 1e6));
}

// The program, planned and turned into step times, a bounded number of
// cycles ahead of the loop.
class TVorrat {
 public:
  TVorrat(const TlptBahnQuelle& quelle, const TBahnGrenzen& g, size_t fenster, TlptBahnErgebnis& e)
      : quelle_(quelle), planer_(g, fenster), generator_(g, lptFrequenz), ergebnis_(e) {}

  void buendeln(int64_t ticks) { generator_.setzeBuendel(ticks); }
  bool leer() const { return anzahl_ == 0; }
  bool voll() const { return anzahl_ == kVorrat; }
  TSchrittZeit nehmen() {
    const TSchrittZeit z = ring_[kopf_];
    kopf_ = (kopf_ + 1) % kVorrat;
    --anzahl_;
    return z;
  }

  // Works out one more cycle. False when the program has none left.
  bool eines() {
    if (voll()) return true;
    while (generator_.fertig())
      if (!naechstesSegment()) return false;
    ring_[(kopf_ + anzahl_) % kVorrat] = generator_.naechster();
    ++anzahl_;
    return true;
  }

 private:
  // Feeds the planner until its first segment is ready, and starts it.
  bool naechstesSegment() {
    while (!planer_.bereit() && !programmEnde_) {
      TBahnSegment s;
      if (!quelle_(s)) {
        programmEnde_ = true;
        planer_.abschliessen();
        break;
      }
      ++ergebnis_.segmente;
      if (!planer_.schieben(s)) {
        ergebnis_.fehler = "segment " + std::to_string(ergebnis_.segmente) + " (" +
                           std::to_string(s.kennung) + "): " + bahnSegmentFehler(s);
        programmEnde_ = true;
        planer_.abschliessen();
      }
    }
    if (!planer_.bereit()) return false;
    generator_.beginnen(planer_.entnehmen());
    return true;
  }

  const TlptBahnQuelle& quelle_;
  TBahnPlaner planer_;
  TSchrittGenerator generator_;
  TlptBahnErgebnis& ergebnis_;
  bool programmEnde_ = false;
  std::array<TSchrittZeit, kVorrat> ring_{};
  size_t kopf_ = 0;
  size_t anzahl_ = 0;
};

void takteLoeschen() {
  lptSetDatenBit(lptBitBelegung.xTakt | lptBitBelegung.yTakt | lptBitBelegung.zTakt, false);
}

}  // namespace

TlptBahnErgebnis lptBahn(const TlptBahnQuelle& quelle, const TBahnGrenzen& g, const TlptBahnTakt& takt) {
  TlptBahnErgebnis erg;
  erg.fehler = bahnGrenzenFehler(g);
  if (!erg.fehler.empty()) return erg;
  if (lptFrequenz <= 0) {
    erg.fehler = "no counter";
    return erg;
  }
  const int64_t hoch = ticksAusUs(takt.taktHochUs);
  const auto vorrat = std::make_unique<TVorrat>(quelle, g, takt.fenster, erg);
  // Steps of two axes closer than one clock pulse go out together: the
  // second would otherwise wait for the first one's pulse to end.
  vorrat->buendeln(hoch);
  while (!vorrat->voll() && vorrat->eines()) {
  }

  const int64_t vorlauf = ticksAusUs(takt.richtungVorlaufUs);
  const int64_t reserve = ticksAusUs(takt.reserveUs);
  const TlptBitBelegung& b = lptBitBelegung;
  // Clock and direction masks for every combination of the three axes.
  std::array<uint32_t, 8> takte{}, richtungen{};
  for (uint32_t m = 0; m < 8; ++m) {
    takte[m] = ((m & kBahnX) ? b.xTakt : 0) | ((m & kBahnY) ? b.yTakt : 0) | ((m & kBahnZ) ? b.zTakt : 0);
    richtungen[m] =
        ((m & kBahnX) ? b.xRichtung : 0) | ((m & kBahnY) ? b.yRichtung : 0) | ((m & kBahnZ) ? b.zRichtung : 0);
  }

  const size_t spaetPlatz = takt.spaet != nullptr ? takt.spaetPlatz : 0;
  const uint64_t zyklenVorher = lptZyklen.load(std::memory_order_relaxed);
  int64_t ist = lptZaehlerJetzt();
  while (!vorrat->leer() || vorrat->eines()) {
    const TSchrittZeit z = vorrat->nehmen();
    if (lptNotHaltPruefen() || lptAbbruchAngefordert()) {
      takteLoeschen();
      erg.abbruch = 1;
      return erg;
    }
    int64_t ziel = ist + z.abstand;
    if (z.richtungNeu) {
      if (richtungen[z.vorwaerts] != 0) lptSetDatenBit(richtungen[z.vorwaerts], true);
      if (richtungen[7u & ~z.vorwaerts] != 0) lptSetDatenBit(richtungen[7u & ~z.vorwaerts], false);
      ziel = std::max(ziel, lptZaehlerJetzt() + vorlauf);
    }
    // The wait: spare time goes into working out further cycles.
    int64_t jetzt;
    while ((jetzt = lptZaehlerJetzt()) < ziel)
      if (ziel - jetzt > reserve && !vorrat->voll()) vorrat->eines();

    if (erg.zyklen < spaetPlatz) takt.spaet[erg.zyklen] = jetzt - ziel;
    lptSetDatenBit(takte[z.achsen], true);
    // The edge is on the lines no later than this reading: the high time
    // and the next step's interval count from it, so a delay between the
    // wait's end and the write (a preemption, a slow port) can neither cut
    // the pulse short nor bring the next step closer than planned.
    ist = lptZaehlerJetzt();
    ++erg.zyklen;
    lptZyklen.store(zyklenVorher + erg.zyklen, std::memory_order_relaxed);
    if (z.achsen & kBahnX) erg.schritte[0] += (z.vorwaerts & kBahnX) ? 1 : -1;
    if (z.achsen & kBahnY) erg.schritte[1] += (z.vorwaerts & kBahnY) ? 1 : -1;
    if (z.achsen & kBahnZ) erg.schritte[2] += (z.vorwaerts & kBahnZ) ? 1 : -1;

    const bool ref = lptRefAktiv();
    const bool stop = (lptFlags.RefStop && ref) || (lptFlags.StopBeiRefAktiv && ref) ||
                      (lptFlags.StopBeiRefInaktiv && !ref);
    while (lptZaehlerJetzt() - ist < hoch) {
    }
    takteLoeschen();
    if (stop) {
      erg.refStopp = true;
      return erg;
    }
  }
  return erg;
}
