// The path move's step loop, and the buffer of step times it runs from.

#include "lpt_bahn.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

#include "bahn_planer.h"
#include "lpt_abbruch.h"
#include "lpt_not_halt.h"
#include "lpt_echtzeit.h"
#include "lpt_fortschritt.h"
#include "lpt_nebensignale.h"
#include "lpt_taster.h"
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

// One entry of the buffer: a cycle of steps, or a stop point or mark.
struct TTakt {
  TlptBahnElement::Art art = TlptBahnElement::Art::Segment;
  TSchrittZeit z;
  bool letzter = false;   // the element's last entry: it is done after it
  bool weiter = false;    // a step after which the motion goes on at speed
  bool freigabe = false;  // wait for the caller's release after it
  bool an = false;
  int pin = 0;
  int64_t ticks = 0;
  double anteil = -1;
};

// The program's elements turned into step times and stop points, a bounded
// number of entries ahead of the loop.
class TVorrat {
 public:
  TVorrat(const TlptBahnElementQuelle& quelle, const TBahnGrenzen& g, TlptBahnErgebnis& e)
      : quelle_(quelle),
        generator_(g, lptFrequenz),
        ergebnis_(e),
        maxVorlauf_(static_cast<int64_t>(kLptBahnVorlaufS * static_cast<double>(lptFrequenz))) {}

  void buendeln(int64_t ticks) { generator_.setzeBuendel(ticks); }
  bool leer() const { return anzahl_ == 0; }
  // Full by count, or by time: a request takes effect from the entries not
  // yet worked out, so those worked out reach no further than kLptBahnVorlaufS.
  bool voll() const { return anzahl_ == kVorrat || (anzahl_ > 0 && vorlauf_ >= maxVorlauf_); }
  TTakt nehmen() {
    const TTakt t = ring_[kopf_];
    kopf_ = (kopf_ + 1) % kVorrat;
    --anzahl_;
    vorlauf_ -= dauer(t);
    return t;
  }
  void wunsch(bool halten, double vorschub, double eilgang) { generator_.wunsch(halten, vorschub, eilgang); }
  // Held on the path: the segment begun has steps left that do not come yet.
  bool steht() const { return !generator_.fertig() && generator_.steht(); }

  // Works out one more entry (or none when full): Element when there is
  // one more, Leer when the source has nothing yet, Ende at the program's end.
  TlptNachschub eines() {
    if (voll()) return TlptNachschub::Element;
    if (generator_.fertig()) {
      if (ende_) return TlptNachschub::Ende;
      TlptBahnElement e;
      const TlptNachschub r = quelle_(e);
      if (r == TlptNachschub::Ende) ende_ = true;
      if (r != TlptNachschub::Element) return r;
      TTakt t;
      t.art = e.art;
      t.letzter = true;
      t.freigabe = e.freigabeAbwarten;
      if (e.art != TlptBahnElement::Art::Segment) {
        t.pin = e.pin;
        t.an = e.an;
        t.ticks = e.ticks;
        t.anteil = e.anteil;
        legen(t);
        return TlptNachschub::Element;
      }
      ++ergebnis_.segmente;
      generator_.beginnen(e.segment);
      if (generator_.fertig()) {
        // Nothing to step: done as soon as the loop gets there.
        t.art = TlptBahnElement::Art::Marke;
        legen(t);
        return TlptNachschub::Element;
      }
      freigabe_ = e.freigabeAbwarten;
    }
    if (generator_.steht()) return TlptNachschub::Leer;
    TTakt t;
    t.z = generator_.naechster();
    t.letzter = generator_.fertig();
    t.weiter = !t.letzter || generator_.endetInFahrt();
    t.freigabe = t.letzter && freigabe_;
    legen(t);
    return TlptNachschub::Element;
  }

 private:
  static int64_t dauer(const TTakt& t) {
    return t.art == TlptBahnElement::Art::Segment ? t.z.abstand
           : t.art == TlptBahnElement::Art::Verweilen ? std::max<int64_t>(0, t.ticks)
                                                       : 0;
  }
  void legen(const TTakt& t) {
    ring_[(kopf_ + anzahl_) % kVorrat] = t;
    ++anzahl_;
    vorlauf_ += dauer(t);
  }

  const TlptBahnElementQuelle& quelle_;
  TSchrittGenerator generator_;
  TlptBahnErgebnis& ergebnis_;
  bool ende_ = false;
  bool freigabe_ = false;
  int64_t maxVorlauf_;
  int64_t vorlauf_ = 0;  // ticks the entries held take
  std::array<TTakt, kVorrat> ring_{};
  size_t kopf_ = 0;
  size_t anzahl_ = 0;
};

void takteLoeschen() {
  lptSetDatenBit(lptBitBelegung.xTakt | lptBitBelegung.yTakt | lptBitBelegung.zTakt, false);
}

}  // namespace

TlptBahnErgebnis lptBahnGeplant(const TlptBahnElementQuelle& quelle, const TBahnGrenzen& g,
                                const TlptBahnTakt& takt) {
  TlptBahnErgebnis erg;
  erg.fehler = bahnGrenzenFehler(g);
  if (!erg.fehler.empty()) return erg;
  if (lptFrequenz <= 0) {
    erg.fehler = "no counter";
    return erg;
  }
  const int64_t hoch = ticksAusUs(takt.taktHochUs);
  const TlptNebenFahrt neben;
  // A stop asked from outside (lptStoppen) decelerates this move from here
  // on; one asked meanwhile becomes an abort once it has ended.
  struct THoeren {
    THoeren() { lptStoppHoeren(true); }
    ~THoeren() { lptStoppHoeren(false); }
  } hoeren;
  const auto vorrat = std::make_unique<TVorrat>(quelle, g, erg);
  // Steps of two axes closer than one clock pulse go out together: the
  // second would otherwise wait for the first one's pulse to end.
  vorrat->buendeln(hoch);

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
  TlptBahnLenkung* const lenkung = takt.lenkung;
  bool inFahrt = false;  // the last step taken was not planned to end at rest
  bool stoppen = false, ruhtImHalt = false;
  TlptBahnWunsch gewuenscht;
  int64_t gelenkt = INT64_MIN;
  const int64_t lenkAbstand = std::max<int64_t>(1, lptFrequenz / 1000);
  // The live requests, about every millisecond (jetzt: a reading taken anyway).
  auto lenken = [&](int64_t jetzt) {
    if (gelenkt != INT64_MIN && jetzt >= gelenkt && jetzt - gelenkt < lenkAbstand) return;
    gelenkt = jetzt;
    if (lenkung != nullptr && lenkung->wunsch) gewuenscht = lenkung->wunsch();
    stoppen = gewuenscht.stoppen || lptStoppAngefordert();
    // A hold at rest the caller has not let go yet stays.
    const bool quittung = ruhtImHalt && lenkung != nullptr && lenkung->quittieren &&
                          lenkung->weiter.load(std::memory_order_acquire) < lenkung->gehalten.load();
    const bool halten = gewuenscht.halten || stoppen || quittung;
    vorrat->wunsch(halten, gewuenscht.vorschubProzent / 100.0, gewuenscht.eilgangProzent / 100.0);
    if (lenkung != nullptr && !ruhtImHalt) lenkung->halt.store(halten ? TlptBahnHalt::Bremst : TlptBahnHalt::Keiner);
  };
  // Spare time of a wait goes into working out further entries.
  auto vorarbeiten = [&](int64_t jetzt) {
    lenken(jetzt);
    if (!vorrat->voll()) vorrat->eines();
  };
  std::array<int64_t, 3> zuletzt{INT64_MIN, INT64_MIN, INT64_MIN}, intervall{};
  int64_t ist = 0;  // the reading at the last step (or the start)
  auto abbruch = [&] {
    if (!lptNotHaltPruefen() && !lptAbbruchAngefordert()) return false;
    takteLoeschen();
    erg.abbruch = 1;
    // How fast each axis went when it was cut off: those that stepped
    // lately, by their last interval.
    if (inFahrt)
      for (size_t i = 0; i < 3; ++i)
        if (intervall[i] > 0 && ist - zuletzt[i] <= 2 * intervall[i])
          erg.rateBeiAbbruch[i] = static_cast<double>(lptFrequenz) / static_cast<double>(intervall[i]);
    return true;
  };
  if (takt.antasten && lptTasterKontakt() == takt.antastenBis) {
    erg.angetastet = true;
    return erg;
  }
  // After the probe input changed: from when, and the linear slow-down.
  bool getastet = false;
  int64_t tastZeit = 0;
  const double bremsTicks = static_cast<double>(std::max<int64_t>(0, takt.bremsTicks));
  // A stop at rest: the move ends here.
  auto gestoppt = [&] {
    erg.abbruch = 1;
    erg.gestoppt = true;
    if (lenkung != nullptr) lenkung->halt.store(TlptBahnHalt::Gehalten);
  };
  // What is asked already holds from the first step on.
  lenken(0);
  while (!vorrat->voll() && vorrat->eines() == TlptNachschub::Element) {
  }
  ist = lptZaehlerJetzt();
  for (;;) {
    if (vorrat->leer()) {
      const TlptNachschub r = vorrat->eines();
      if (r == TlptNachschub::Ende) break;
      if (r == TlptNachschub::Leer && vorrat->steht()) {
        // Held on the path, every step before the hold out: at rest here.
        inFahrt = false;
        if (stoppen) {
          gestoppt();
          return erg;
        }
        if (lenkung != nullptr) {
          for (size_t i = 0; i < 3; ++i) lenkung->schritte[i].store(erg.schritte[i]);
          lenkung->gehalten.fetch_add(1, std::memory_order_release);
          lenkung->halt.store(TlptBahnHalt::Gehalten);
        }
        ruhtImHalt = true;
        int64_t jetzt = ist;
        while (vorrat->steht()) {
          if (abbruch()) return erg;
          std::this_thread::sleep_for(std::chrono::microseconds(100));
          jetzt = lptZaehlerJetzt();
          lptNebensignaleBedienen(jetzt);
          gelenkt = INT64_MIN;
          lenken(jetzt);
          if (stoppen) {
            gestoppt();
            return erg;
          }
        }
        ruhtImHalt = false;
        if (lenkung != nullptr) lenkung->halt.store(TlptBahnHalt::Keiner);
        // Going on from rest: the next interval counts from now.
        ist = std::max(ist, jetzt);
        continue;
      }
      if (r == TlptNachschub::Leer) {
        // Nothing yet: the plan ended what was handed over at rest, so the
        // machine waits here. Should a source break that promise, it is
        // counted, for the caller to treat as the stop it was.
        if (inFahrt) ++erg.leerInFahrt;
        inFahrt = false;
        if (abbruch()) return erg;
        if (stoppen) {
          gestoppt();
          return erg;
        }
        // At rest: no step is due, so the wait may give the processor away.
        std::this_thread::sleep_for(std::chrono::microseconds(100));
        const int64_t jetzt = lptZaehlerJetzt();
        lptNebensignaleBedienen(jetzt);
        lenken(jetzt);
      }
      continue;
    }
    const TTakt t = vorrat->nehmen();
    if (abbruch()) return erg;
    switch (t.art) {
      case TlptBahnElement::Art::Segment: {
        int64_t ziel = ist + t.z.abstand;
        if (getastet) {
          // The speed falls linearly in time, from the plan's to rest in
          // bremsTicks: with u the share of it left, the plan's time goes
          // by at the rate u, so a step planned `abstand` later comes when
          // the integral of u over the wait reaches it (at most half of
          // bremsTicks of the plan's time is left). A step that does not fit
          // is not made: the machine is at rest.
          const double u = bremsTicks > 0 ? 1.0 - static_cast<double>(ist - tastZeit) / bremsTicks : 0.0;
          const double rest = u * u - 2.0 * static_cast<double>(t.z.abstand) / std::max(bremsTicks, 1.0);
          if (!(u > 0) || rest < 0) return erg;
          ziel = ist + static_cast<int64_t>(std::llround(bremsTicks * (u - std::sqrt(rest))));
        }
        if (t.z.richtungNeu) {
          if (richtungen[t.z.vorwaerts] != 0) lptSetDatenBit(richtungen[t.z.vorwaerts], true);
          if (richtungen[7u & ~t.z.vorwaerts] != 0) lptSetDatenBit(richtungen[7u & ~t.z.vorwaerts], false);
          ziel = std::max(ziel, lptZaehlerJetzt() + vorlauf);
        }
        // The wait: spare time goes into working out further cycles.
        int64_t jetzt;
        while ((jetzt = lptZaehlerJetzt()) < ziel) {
          lptNebensignaleBedienen(jetzt);
          if (ziel - jetzt > reserve) vorarbeiten(jetzt);
        }

        if (erg.zyklen < spaetPlatz) takt.spaet[erg.zyklen] = jetzt - ziel;
        if (jetzt - ziel > 0) lptVerspaetungMerken(jetzt - ziel);
        lptSetDatenBit(takte[t.z.achsen], true);
        // The edge is on the lines no later than this reading: the high time
        // and the next step's interval count from it, so a delay between the
        // wait's end and the write (a preemption, a slow port) can neither cut
        // the pulse short nor bring the next step closer than planned.
        ist = lptZaehlerJetzt();
        ++erg.zyklen;
        lptZyklen.store(zyklenVorher + erg.zyklen, std::memory_order_relaxed);
        if (t.z.achsen & kBahnX) erg.schritte[0] += (t.z.vorwaerts & kBahnX) ? 1 : -1;
        if (t.z.achsen & kBahnY) erg.schritte[1] += (t.z.vorwaerts & kBahnY) ? 1 : -1;
        if (t.z.achsen & kBahnZ) erg.schritte[2] += (t.z.vorwaerts & kBahnZ) ? 1 : -1;
        for (size_t i = 0; i < 3; ++i)
          if (t.z.achsen & (1u << i)) {
            intervall[i] = zuletzt[i] == INT64_MIN ? 0 : ist - zuletzt[i];
            zuletzt[i] = ist;
          }
        inFahrt = t.weiter;

        const bool ref = lptRefAktiv();
        const bool stop = (lptFlags.RefStop && ref) || (lptFlags.StopBeiRefAktiv && ref) ||
                          (lptFlags.StopBeiRefInaktiv && !ref);
        for (int64_t j; (j = lptZaehlerJetzt()) - ist < hoch;) lptNebensignaleBedienen(j);
        takteLoeschen();
        if (takt.antasten && !getastet && lptTasterKontakt() == takt.antastenBis) {
          getastet = true;
          tastZeit = ist;
          erg.angetastet = true;
          erg.tastSchritte = erg.schritte;
        }
        // The requests, with the pulse over (their cost only delays).
        lenken(ist);
        if (stop) {
          erg.refStopp = true;
          return erg;
        }
        break;
      }
      case TlptBahnElement::Art::Ausgang:
        // At rest: a stop ends here, before the output changes.
        if (stoppen) {
          gestoppt();
          return erg;
        }
        // The motion before it is done: the last step's pulse has ended.
        if (t.anteil >= 0)
          lptSetSpindelAnteil(t.anteil);
        else
          lptSetAusgang(t.pin, t.an ? 1 : 0);
        inFahrt = false;
        break;
      case TlptBahnElement::Art::Verweilen: {
        // Counted from the end of the motion before it; the next step's
        // interval counts from the dwell's end.
        const int64_t ende = lptZaehlerJetzt() + std::max<int64_t>(0, t.ticks);
        int64_t jetzt;
        while ((jetzt = lptZaehlerJetzt()) < ende) {
          lptNebensignaleBedienen(jetzt);
          if (abbruch()) return erg;
          if (ende - jetzt > reserve) vorarbeiten(jetzt);
          if (stoppen) {
            gestoppt();
            return erg;
          }
        }
        ist = std::max(ist, jetzt);
        inFahrt = false;
        break;
      }
      case TlptBahnElement::Art::Marke:
        break;
    }
    if (t.freigabe && takt.freigabe != nullptr) {
      // At rest until the caller lets it go on.
      for (uint64_t f; (f = takt.freigabe->load(std::memory_order_acquire)) <= erg.elemente;) {
        if (abbruch()) return erg;
        vorarbeiten(ist);
        if (stoppen) {
          gestoppt();
          return erg;
        }
        ist = std::max(ist, lptZaehlerJetzt());
        lptNebensignaleBedienen(ist);
      }
      if (takt.freigabe->load(std::memory_order_acquire) == kLptBahnHalt) {
        ++erg.elemente;
        if (takt.erledigt != nullptr) takt.erledigt->store(erg.elemente, std::memory_order_release);
        return erg;
      }
    }
    if (t.letzter) {
      ++erg.elemente;
      if (takt.erledigt != nullptr) takt.erledigt->store(erg.elemente, std::memory_order_release);
    }
  }
  return erg;
}

namespace {

// Raw segments through the planner as they come: the one plan of callers
// that have no plan stage of their own.
struct TPlanQuelle {
  TPlanQuelle(TlptBahnQuelle q, const TBahnGrenzen& g, size_t fenster, TlptBahnLenkung* l)
      : quelle(std::move(q)), planer(g, fenster), lenkung(l) {}
  TlptNachschub operator()(TlptBahnElement& e) {
    // A feed override above 100 % replans what the window holds; below, the
    // step times slow the plan down.
    if (lenkung != nullptr && lenkung->wunsch)
      planer.setzeVorschub(std::max(1.0, lenkung->wunsch().vorschubProzent / 100.0));
    while (!planer.bereit() && !ende) {
      TBahnSegment s;
      if (!quelle(s)) {
        ende = true;
        planer.abschliessen();
        break;
      }
      ++segmente;
      if (!planer.schieben(s)) {
        fehler = "segment " + std::to_string(segmente) + " (" + std::to_string(s.kennung) + "): " + bahnSegmentFehler(s);
        ende = true;
        planer.abschliessen();
      }
    }
    if (!planer.bereit()) return TlptNachschub::Ende;
    e.art = TlptBahnElement::Art::Segment;
    e.segment = planer.entnehmen();
    return TlptNachschub::Element;
  }
  TlptBahnQuelle quelle;
  TBahnPlaner planer;
  TlptBahnLenkung* lenkung;
  bool ende = false;
  uint64_t segmente = 0;
  std::string fehler;
};

TlptBahnErgebnis roh(const TlptBahnQuelle& quelle, const TBahnGrenzen& g, const TlptBahnTakt& takt, bool worker) {
  TlptBahnErgebnis erg;
  erg.fehler = bahnGrenzenFehler(g);
  if (!erg.fehler.empty()) return erg;
  const auto q = std::make_shared<TPlanQuelle>(quelle, g, takt.fenster, takt.lenkung);
  auto element = [q](TlptBahnElement& e) { return (*q)(e); };
  erg = worker ? lptStartBahnGeplant(element, g, takt) : lptBahnGeplant(element, g, takt);
  erg.segmente = q->segmente;
  if (erg.fehler.empty()) erg.fehler = q->fehler;
  return erg;
}

}  // namespace

TlptBahnErgebnis lptBahn(const TlptBahnQuelle& quelle, const TBahnGrenzen& g, const TlptBahnTakt& takt) {
  return roh(quelle, g, takt, false);
}

TlptBahnErgebnis lptStartBahn(TlptBahnQuelle quelle, const TBahnGrenzen& g, const TlptBahnTakt& takt) {
  return roh(quelle, g, takt, true);
}
