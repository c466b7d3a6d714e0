#include "kern_lauf.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "kern_plan.h"
#include "lpt_abbruch.h"
#include "lpt_bahn.h"
#include "lpt_fortschritt.h"
#include "lpt_zaehler.h"
#include "maschine.h"
#include "uhr.h"
#include "zeko_lpt.h"

namespace {

// One action of the program, as the run pass hands it over.
struct TAktion {
  enum class Art { Segment, Verweilen, Ausgang, Pause, WartenE1, Hinweis, Ende, Fehler };
  Art art = Art::Ende;
  long zeile = 0;
  TGcodeSegment segment;
  double planAnfangS = 0, planEndeS = 0;  // the segment's place in the planned time
  double vorschubMmMin = 0;                // a segment's planned cruise rate
  double wert = 0;                         // seconds of a dwell or an E1 wait
  int pin = 0;
  bool an = false, optional = false;
  std::string text;
};

// The run pass ahead of the machine, by a bounded number of actions. Once
// stopped, the pass's further actions are dropped so that it ends quickly.
class TSchlange {
 public:
  void legen(TAktion a) {
    std::unique_lock l(mu_);
    cv_.wait(l, [&] { return stopp_ || q_.size() < kPlatz; });
    if (stopp_) return;
    q_.push_back(std::move(a));
    cv_.notify_all();
  }
  // The next action; it stays valid until weg().
  TAktion& vorne() {
    std::unique_lock l(mu_);
    cv_.wait(l, [&] { return !q_.empty(); });
    return q_.front();
  }
  void weg() {
    const std::lock_guard l(mu_);
    q_.pop_front();
    cv_.notify_all();
  }
  void anhalten() {
    const std::lock_guard l(mu_);
    stopp_ = true;
    cv_.notify_all();
  }

 private:
  static constexpr size_t kPlatz = 256;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<TAktion> q_;
  bool stopp_ = false;
};

// Everything but segments (those come planned from the plan stage).
class TEinreiher : public TGcodeSenke {
 public:
  TEinreiher(TSchlange& q, double& planS) : q_(q), planS_(planS) {}
  void aktion(const TGcodeAktion& x) override {
    std::visit(TUeberladen{
                   [](const TGcodeSegment&) {},
                   [&](const TGcodeVerweilen& v) {
                     TAktion a = neu(TAktion::Art::Verweilen, v.zeile);
                     a.wert = v.sekunden;
                     a.planAnfangS = planS_;
                     planS_ += v.sekunden;
                     a.planEndeS = planS_;
                     q_.legen(std::move(a));
                   },
                   [&](const TGcodeAusgang& o) {
                     TAktion a = neu(TAktion::Art::Ausgang, o.zeile);
                     a.pin = o.pin;
                     a.an = o.an;
                     q_.legen(std::move(a));
                   },
                   [&](const TGcodePause& p) {
                     TAktion a = neu(TAktion::Art::Pause, p.zeile);
                     a.text = p.text;
                     a.optional = p.optional;
                     q_.legen(std::move(a));
                   },
                   [&](const TGcodeWartenE1& w) {
                     TAktion a = neu(TAktion::Art::WartenE1, w.zeile);
                     a.wert = w.zeitlimitS;
                     q_.legen(std::move(a));
                   },
                   [&](const TGcodeHinweis& h) {
                     TAktion a = neu(TAktion::Art::Hinweis, h.zeile);
                     a.text = h.text;
                     q_.legen(std::move(a));
                   },
                   [&](const TGcodeEnde& e) { q_.legen(neu(TAktion::Art::Ende, e.zeile)); },
               },
               x);
  }

 private:
  TAktion neu(TAktion::Art art, long zeile) {
    TAktion a;
    a.art = art;
    a.zeile = zeile;
    a.planAnfangS = a.planEndeS = planS_;
    return a;
  }
  TSchlange& q_;
  double& planS_;
};

// Where the motion is, for the progress line and for the line an abort
// stopped in: the segments handed to the step loop, by their cycles.
struct TMarke {
  uint64_t zyklenAnfang = 0, zyklenEnde = 0;
  long zeile = 0;
  double planAnfangS = 0, planEndeS = 0;
  TAchsWerte von{}, ziel{};  // machine steps
  double vorschubMmMin = 0;
};

class TStand {
 public:
  void anfangen(uint64_t zyklen) {
    const std::lock_guard l(mu_);
    marken_.clear();
    zyklen_ = zyklen;
  }
  void dazu(TMarke m, uint64_t zyklen) {
    const std::lock_guard l(mu_);
    m.zyklenAnfang = zyklen_;
    m.zyklenEnde = zyklen_ + zyklen;
    marken_.push_back(m);
    zyklen_ += zyklen;
    // Only what the loop has not passed yet is needed.
    const uint64_t jetzt = lptZyklen.load(std::memory_order_relaxed);
    while (marken_.size() > 1 && marken_.front().zyklenEnde < jetzt) marken_.pop_front();
  }
  // The segment the loop is in at cycle count zyklen (false when none).
  bool bei(uint64_t zyklen, TMarke& m) {
    const std::lock_guard l(mu_);
    for (const TMarke& x : marken_)
      if (x.zyklenEnde >= zyklen) {
        m = x;
        return true;
      }
    if (marken_.empty()) return false;
    m = marken_.back();
    return true;
  }

 private:
  std::mutex mu_;
  std::deque<TMarke> marken_;
  uint64_t zyklen_ = 0;
};

class TLauf {
 public:
  TLauf(TMaschine& m, const TAuftrag& a, const std::string& name, TKernBeobachter& b)
      : m_(m), a_(a), name_(name), b_(b) {}

  void laufen() {
    // The run pass plans from where the machine stands now; this thread
    // moves it (and changes m_.stand) from here on.
    erzeuger_ = std::thread([this, start = m_.stand.schritte] { erzeugen(start); });
    beginn_ = monotonNs();
    lptSetBeobachter([this] { warten(); });
    b_.zustand(TKernZustand::Laeuft, zeile_);
    schleife();
    lptSetBeobachter(nullptr);
    q_.anhalten();
    erzeuger_.join();
    if (!ruhe()) fertig_ = false;
    if (!fertig_) ausschalten();
    e_.zeile = zeile_;
    if (fertig_)
      e_.ende = TKernZustand::Fertig;
    else if (e_.ende != TKernZustand::Fehler && e_.ende != TKernZustand::Angehalten &&
             (lptAbbruchAngefordert() || ende_ == TlptFahrtEnde::Abbruch))
      e_.ende = TKernZustand::Abgebrochen;
    standMelden(false);
    b_.zustand(e_.ende, zeile_);
  }

  TAuftragErgebnis ergebnis() const { return e_; }

 private:
  void erzeugen(const TAchsWerte& start) {
    double planS = 0;
    TEinreiher einreiher(q_, planS);
    TGcodePlanStufe stufe(m_.profil, start, einreiher,
                          [&](const TGcodeSegment& s, const TGcodePlanWerte& w) {
                            TAktion x;
                            x.art = TAktion::Art::Segment;
                            x.zeile = s.zeile;
                            x.segment = s;
                            x.planAnfangS = planS;
                            planS += w.dauerS;
                            x.planEndeS = planS;
                            x.vorschubMmMin = w.reiseMmMin;
                            q_.legen(std::move(x));
                          });
    TGcodeMaschine gm = gcodeMaschineAusProfil(m_.profil);
    const TGcodeErgebnis e = gcodeLauf(*a_.leser, gm, a_.optionen, stufe);
    if (!e.ok) {
      TAktion x;
      x.art = TAktion::Art::Fehler;
      x.zeile = e.fehler.zeile;
      x.text = e.meldung(name_);
      q_.legen(std::move(x));
    }
    TAktion schluss;
    schluss.art = TAktion::Art::Ende;
    q_.legen(std::move(schluss));
  }

  // The launch wait's observer, and the waits at rest: the figures every
  // 100 ms, and the presentation's turn.
  void warten() {
    standMelden(true);
    b_.warten();
  }

  void standMelden(bool gedrosselt) {
    const int64_t jetzt = monotonNs();
    if (gedrosselt && jetzt - letzte_ < 100'000'000) return;
    letzte_ = jetzt;
    TKernStand st;
    st.zeile = zeile_;
    st.planS = planJetzt_;
    TAchsWerte pos = m_.stand.schritte;
    std::array<double, 3> mm{};
    bool mmGesetzt = false;
    TMarke mk;
    const uint64_t z = lptZyklen.load(std::memory_order_relaxed);
    if (inBahn_ && stand_.bei(z, mk)) {
      st.zeile = mk.zeile;
      const double anteil = mk.zyklenEnde > mk.zyklenAnfang
                                ? std::clamp(static_cast<double>(z - std::min(z, mk.zyklenAnfang)) /
                                                 static_cast<double>(mk.zyklenEnde - mk.zyklenAnfang),
                                             0.0, 1.0)
                                : 1.0;
      st.planS = mk.planAnfangS + anteil * (mk.planEndeS - mk.planAnfangS);
      st.vorschubMmMin = mk.vorschubMmMin;
      for (size_t i = 0; i < 3; ++i) {
        const double von = schritteZuMm(m_.profil.achsen[i], mk.von[i]);
        mm[i] = von + anteil * (schritteZuMm(m_.profil.achsen[i], mk.ziel[i]) - von);
      }
      mmGesetzt = true;
    }
    if (!mmGesetzt)
      for (size_t i = 0; i < 3; ++i) mm[i] = schritteZuMm(m_.profil.achsen[i], pos[i]);
    st.maschineMm = mm;
    st.werkMm = mm;
    st.geplantS = a_.geplantS;
    st.vergangenS = static_cast<double>(jetzt - beginn_) / 1e9;
    b_.stand(st);
  }

  void fehlschlag(std::string text) {
    e_.ende = TKernZustand::Fehler;
    e_.fehler = std::move(text);
  }

  // The machine is at rest where it may stay a while (a dwell, a pause, an
  // E1 wait, the run's end): the store gets the exact position. Between
  // chains split only by an output or a note the store keeps "moving", so
  // that those cost no writes to the disk; should the process die there,
  // the position is unknown, as after any move. False when it cannot be
  // written (the run stops).
  bool ruhe() {
    if (!m_.stand.bewegt) return true;
    m_.stand.bewegt = false;
    std::string fehler;
    if (maschineSpeichern(m_, fehler)) return true;
    if (e_.ende != TKernZustand::Fehler) fehlschlag(fehler);
    return false;
  }

  // A blended chain, from the segment at the queue's front up to the first
  // action that needs the machine at rest. False when the run ends here.
  bool bahnFahren() {
    if (!m_.stand.bewegt) {
      std::string fehler;
      m_.stand.bewegt = true;
      if (!maschineSpeichern(m_, fehler)) {
        m_.stand.bewegt = false;
        fehlschlag(fehler);
        return false;
      }
    }
    TAchsWerte pos = m_.stand.schritte;
    const uint64_t anfang = lptZyklen.load(std::memory_order_relaxed);
    stand_.anfangen(anfang);
    inBahn_ = true;
    TlptBahnTakt takt;
    takt.taktHochUs = m_.profil.taktPulsUs;
    takt.richtungVorlaufUs = m_.profil.richtungsVorlaufUs;
    const TlptBahnErgebnis e = lptStartBahn(
        [&](TBahnSegment& b) {
          if (lptAbbruchAngefordert()) return false;
          TAktion& x = q_.vorne();
          if (x.art != TAktion::Art::Segment) return false;
          b = gcodeBahnSegment(m_.profil, x.segment, pos);
          const auto n = static_cast<uint64_t>(
              std::max({std::abs(int64_t{b.dx}), std::abs(int64_t{b.dy}), std::abs(int64_t{b.dz})}));
          TMarke mk;
          mk.zeile = x.zeile;
          mk.planAnfangS = x.planAnfangS;
          mk.planEndeS = x.planEndeS;
          mk.von = pos;
          mk.ziel = x.segment.zielSchritte;
          mk.vorschubMmMin = x.vorschubMmMin;
          stand_.dazu(mk, n);
          pos = x.segment.zielSchritte;
          planNachBahn_ = x.planEndeS;
          q_.weg();
          return true;
        },
        bahnGrenzenAusProfil(m_.profil), takt);
    inBahn_ = false;
    TMarke mk;
    if (stand_.bei(anfang + e.zyklen, mk)) zeile_ = mk.zeile;
    planJetzt_ = planNachBahn_;
    // The position after the path move, from its signed steps.
    for (size_t i = 0; i < 3; ++i) m_.stand.schritte[i] += motorSchritte(m_.profil.achsen[i], e.schritte[i]);
    if (!e.fehler.empty()) {
      fehlschlag(e.fehler);
      e_.pfadFehler = true;
      return false;
    }
    if (e.abbruch != 0) {
      ende_ = TlptFahrtEnde::Abbruch;
      return false;
    }
    if (e.refStopp) {
      ende_ = TlptFahrtEnde::Schalter;
      e_.ende = TKernZustand::Angehalten;
      return false;
    }
    return true;
  }

  void verweilen(double s) {
    const int64_t f = lptFrequenz;
    const int64_t ende = lptZaehlerJetzt() + static_cast<int64_t>(s * static_cast<double>(f));
    for (int64_t jetzt; (jetzt = lptZaehlerJetzt()) < ende && !lptAbbruchAngefordert();) {
      lptWarteTicks(static_cast<int32_t>(std::min<int64_t>(ende - jetzt, f / 100)));
      warten();
    }
  }

  // Until E1 is high (or the reference input active, as wait-e1), or the
  // operator continues.
  bool pausieren() {
    const int64_t stueck = lptFrequenz / 20;
    for (;;) {
      if (lptAbbruchAngefordert()) return false;
      if (lptWarteAufE1Bis(stueck)) return true;
      if (b_.weiter()) return true;
      warten();
    }
  }

  // M66: E1 high within the limit. Waits in pieces so that the presentation
  // gets its turn.
  bool aufE1Warten(double sekunden) {
    const double ticks = sekunden * static_cast<double>(lptFrequenz);
    const int64_t gesamt = ticks >= 9e18 ? INT64_MAX : static_cast<int64_t>(ticks);
    const int64_t stueck = std::max<int64_t>(1, lptFrequenz / 20);
    if (gesamt <= stueck) return lptWarteAufE1Bis(gesamt);
    const int64_t anfang = lptZaehlerJetzt();
    for (;;) {
      const int64_t vorbei = lptZaehlerJetzt() - anfang;
      const int64_t rest = gesamt - vorbei;
      if (lptWarteAufE1Bis(std::clamp<int64_t>(rest, 0, stueck))) return true;
      if (lptAbbruchAngefordert() || rest <= stueck) return false;
      warten();
    }
  }

  void schleife() {
    for (;;) {
      if (lptAbbruchAngefordert()) {
        ende_ = TlptFahrtEnde::Abbruch;
        return;
      }
      TAktion& x = q_.vorne();
      zeile_ = x.zeile;
      switch (x.art) {
        case TAktion::Art::Segment: {
          // Blended or exact stop, one executor: the path move takes its
          // segments from the queue itself; the planner stops at rest after
          // an exact-stop segment and at the chain's end.
          if (!bahnFahren()) return;
          standMelden(false);
          continue;
        }
        case TAktion::Art::Verweilen:
          if (x.wert > 0 && !ruhe()) return;
          verweilen(x.wert);
          planJetzt_ = x.planEndeS;
          break;
        case TAktion::Art::Ausgang:
          lptSetAusgang(x.pin, x.an ? 1 : 0);
          gesetzt_[x.pin] = x.an;
          b_.ausgang(x.zeile, x.pin, x.an);
          break;
        case TAktion::Art::Pause:
          if (!x.optional || a_.optionalerHalt) {
            if (!ruhe()) return;
            b_.zustand(TKernZustand::Pause, x.zeile);
            b_.pause(x.zeile, x.text);
            pausieren();
            b_.zustand(TKernZustand::Laeuft, x.zeile);
          }
          break;
        case TAktion::Art::WartenE1: {
          if (!ruhe()) return;
          b_.zustand(TKernZustand::WartenE1, x.zeile);
          b_.wartenE1(x.zeile, x.wert);
          const bool offen = aufE1Warten(x.wert);
          if (!offen && !lptAbbruchAngefordert()) {
            e_.ende = TKernZustand::Angehalten;
            e_.e1Zeitlimit = true;
            e_.e1Sekunden = x.wert;
            return;
          }
          b_.zustand(TKernZustand::Laeuft, x.zeile);
          break;
        }
        case TAktion::Art::Hinweis:
          b_.hinweis(x.zeile, x.text);
          break;
        case TAktion::Art::Ende:
          fertig_ = true;
          return;
        case TAktion::Art::Fehler:
          fehlschlag(x.text);
          e_.laufFehler = true;
          return;
      }
      q_.weg();
    }
  }

  // After a run that did not reach its end: the spindle and coolant the
  // program switched on go off, so that nothing turns at a stopped machine.
  void ausschalten() {
    const TAusgaenge& a = m_.profil.ausgaenge;
    for (int pin : {a.spindel, a.spindelRichtung, a.flut, a.nebel})
      if (pin != 0 && gesetzt_[pin]) {
        lptSetAusgang(pin, 0);
        gesetzt_[pin] = false;
        e_.ausgeschaltet.push_back(pin);
      }
  }

  TMaschine& m_;
  const TAuftrag& a_;
  const std::string& name_;
  TKernBeobachter& b_;
  TAuftragErgebnis e_;
  TSchlange q_;
  std::thread erzeuger_;
  TStand stand_;
  std::map<int, bool> gesetzt_;  // outputs as the program left them
  long zeile_ = 0;
  bool fertig_ = false;
  TlptFahrtEnde ende_ = TlptFahrtEnde::Fertig;
  // Progress: planned seconds done at rest, and of the move running.
  double planJetzt_ = 0, planNachBahn_ = 0;
  std::atomic<bool> inBahn_{false};
  int64_t beginn_ = 0, letzte_ = 0;  // monotonic ns
};

}  // namespace

TAuftragErgebnis auftragLaufen(TMaschine& m, const TAuftrag& a, const std::string& name, TKernBeobachter& b) {
  TLauf lauf(m, a, name, b);
  lauf.laufen();
  return lauf.ergebnis();
}
