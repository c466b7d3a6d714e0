#include "kern_lauf.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <variant>

#include "gcode_antasten.h"
#include "kern_antasten.h"
#include "kern_plan.h"
#include "kern_ring.h"
#include "kern_versatz.h"
#include "lpt_abbruch.h"
#include "lpt_bahn.h"
#include "lpt_nebensignale.h"
#include "lpt_fortschritt.h"
#include "lpt_zaehler.h"
#include "maschine.h"
#include "uhr.h"
#include "zeko_lpt.h"

namespace {

// One action of the program, as the run pass hands it over, with what the
// observer is told about it.
struct TAktion {
  enum class Art { Segment, Verweilen, Ausgang, Hinweis, Pause, WartenE1, Versatz, Antasten, Ende, Fehler };
  Art art = Art::Ende;
  long zeile = 0;
  double planAnfangS = 0, planEndeS = 0;  // its place in the planned time
  double vorschubMmMin = 0;                // a segment's planned cruise rate
  bool eilgang = false;                    // a rapid
  double planFaktor = 1;                   // the feed override it was planned for
  double achsenMmMin = 0;                  // its cruise's ceiling above that (TGeplantesSegment::vAchsen)
  double wert = 0;                         // seconds of a dwell or an E1 wait
  int pin = 0;
  bool an = false, optional = false;
  bool bisKontakt = false, mussAusloesen = false;  // a probing move
  std::string text;
  TAchsWerte von{}, nach{};  // machine steps where it starts and ends
  uint64_t schritte = 0;     // a segment's steps on its leading axis
  std::shared_ptr<const TGcodeVersatz> versatz;  // the offsets' new state
};

// Segments, outputs, dwells and notes run inside a chain; the rest ends it.
bool inKette(TAktion::Art a) {
  return a == TAktion::Art::Segment || a == TAktion::Art::Verweilen || a == TAktion::Art::Ausgang ||
         a == TAktion::Art::Hinweis;
}

// What the motion worker takes: plain data, copied out of the ring.
struct TRingEintrag {
  bool kette = false;
  TlptBahnElement element;
};

// How far the run pass may be ahead of the motion, in actions.
constexpr size_t kRingPlatz = 256;
// A chain starts once this many actions are ready (or the run pass waits):
// the worker starts with the run pass well ahead of it.
constexpr size_t kVorlauf = 32;

// A stream line's answer, for the observer on the run's thread.
struct TAntwort {
  long zeile = 0;
  bool ok = true;
  std::string meldung;
};

class TLauf;

// The run pass's actions: the plan stage's segments and everything else, in
// order, into the ring and the queue.
class TEinreiher : public TGcodeSenke {
 public:
  TEinreiher(TLauf& l, const TAchsWerte& start) : l_(l), pos_(start), ziel_(start) {}
  // Everything but segments (those come planned, through geplant).
  void aktion(const TGcodeAktion& a) override;
  // A probing move: handed over as an action of its own, run by the run's
  // thread at rest between chains; the run pass waits for how it ended.
  TGcodeTastErgebnis antasten(const TGcodeAntasten& t) override;
  // A segment from the plan stage; g as the planner fixed it (nullptr: moves
  // nothing, or refused).
  void geplant(const TGcodeSegment& s, const TGcodePlanWerte& w, const TGeplantesSegment* g);
  // A chord of a rounded corner after the segment handed on last: moved as
  // a segment of its own and told under that segment's line.
  void sehne(const TGeplantesSegment& g);
  void fehler(long zeile, std::string text);
  void ende(long zeile);

 private:
  TAktion neu(TAktion::Art art, long zeile) const {
    TAktion a;
    a.art = art;
    a.zeile = zeile;
    a.planAnfangS = a.planEndeS = planS_;
    a.von = a.nach = pos_;
    return a;
  }
  // A planned piece as the worker moves it, from where the one before ended.
  void stueck(TAktion a, const TGeplantesSegment& g, double dauerS, double reiseMmMin);
  TLauf& l_;
  // Where the pieces handed on so far end, in machine steps: a segment
  // beside a rounded corner ends where its arc begins; at rest on its target.
  TAchsWerte pos_;
  TAchsWerte ziel_;        // the program's target so far, in machine steps
  double planS_ = 0;
  long segmentZeile_ = 0;  // the line of the segment handed on last
};

class TLauf {
 public:
  TLauf(TMaschine& m, const TAuftrag& a, const std::string& name, TKernBeobachter& b)
      : m_(m), a_(a), name_(name), b_(b), werk_(a.optionen.versatz.gesamt()) {}

  void laufen() {
    // The run pass plans from where the machine stands now; this thread
    // moves it (and changes m_.stand) from here on.
    erzeuger_ = std::thread([this, start = m_.stand.schritte] { erzeugen(start); });
    beginn_ = monotonNs();
    lptSetBeobachter([this] { warten(); });
    if (a_.steuerung != nullptr) a_.steuerung->neuerAuftrag();
    zustandMelden(TKernZustand::Laeuft, zeile_);
    schleife();
    lptSetBeobachter(nullptr);
    anhalten();
    erzeuger_.join();
    antworten();
    if (!ruhe()) fertig_ = false;
    if (!fertig_) ausschalten();
    e_.zeile = zeile_;
    if (fertig_)
      e_.ende = TKernZustand::Fertig;
    else if (e_.ende != TKernZustand::Fehler && e_.ende != TKernZustand::Angehalten &&
             (abgebrochen() || ende_ == TlptFahrtEnde::Abbruch))
      e_.ende = TKernZustand::Abgebrochen;
    standMelden(false);
    zustandMelden(e_.ende, zeile_, false);
  }

  TAuftragErgebnis ergebnis() const { return e_; }
  const TProfil& profil() const { return m_.profil; }

  // The run pass: how the probing move it handed over ended (abgebrochen
  // once the run stops).
  TGcodeTastErgebnis tastErgebnisAbwarten() {
    std::unique_lock l(mu_);
    cv_.wait(l, [&] { return tastErgebnis_.has_value() || stopp_; });
    if (!tastErgebnis_) {
      TGcodeTastErgebnis e;
      e.abgebrochen = true;
      tastEnde_ = true;
      return e;
    }
    const TGcodeTastErgebnis e = *tastErgebnis_;
    tastErgebnis_.reset();
    // A probing move that did not end ends the run: no line after it is
    // taken (or answered) any more.
    if (e.abgebrochen) tastEnde_ = true;
    return e;
  }

  // The run pass: one action into the queue, then into the ring (waiting
  // while it is full). Nothing more once the run stops.
  void legen(TAktion a, const TRingEintrag& r) {
    {
      const std::lock_guard l(mu_);
      if (stopp_) return;
      aktionen_.push_back(std::move(a));
    }
    cv_.notify_all();
    while (!ring_.legen(r)) {
      if (stopp_.load()) return;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }

 private:
  void anhalten() {
    {
      const std::lock_guard l(mu_);
      stopp_ = true;
    }
    cv_.notify_all();
    if (a_.zeilen != nullptr) a_.zeilen->anhalten();
  }

  void erzeugen(const TAchsWerte& start) {
    TEinreiher einreiher(*this, start);
    TGcodePlanStufe stufe(m_.profil, start, einreiher, [&](const TGcodeSegment& s, const TGcodePlanWerte& w) {
      einreiher.geplant(s, w, stufe.geplant());
    }, a_.planFenster);
    if (a_.steuerung != nullptr && !a_.ohneVorschubKorrektur)
      stufe.vorschubQuelle([st = a_.steuerung] { return st->vorschubProzent(); });
    stufe.sehnenWeiter([&](const TGeplantesSegment& g) { einreiher.sehne(g); });
    const TGcodeMaschine gm = gcodeMaschineAusProfil(m_.profil);
    if (a_.zeilen != nullptr) {
      zeilenLaufen(stufe, einreiher, gm);
    } else {
      // After a probe the rest is checked again as the check before motion
      // checked it, the homed axes too.
      TGcodeOptionen o = a_.optionen;
      o.restSegmentPruefen = [referenziert = m_.stand.referenziert](const TGcodeSegment& s) -> std::string {
        for (size_t i = 0; i < 3; ++i)
          if (!referenziert[i] && s.zielMm[i] != s.vonMm[i]) return "not homed: home first";
        return {};
      };
      const TGcodeErgebnis e = gcodeLauf(*a_.leser, gm, o, stufe);
      if (!e.ok) einreiher.fehler(e.fehler.zeile, e.meldung(name_));
    }
    // Whatever ended the pass, the run ends after what it sent.
    einreiher.ende(0);
    erzeugerFertig_ = true;
    cv_.notify_all();
  }

  // Lines one at a time: each is checked (the interpreter, the homed axes)
  // and answered; a refused one sends nothing. Before waiting for a line the
  // plan stage hands over all it holds, ending at rest: the machine waits
  // for the line at rest, never at speed.
  void zeilenLaufen(TGcodePlanStufe& stufe, TEinreiher& einreiher, const TGcodeMaschine& gm) {
    const std::array<bool, 3> referenziert = m_.stand.referenziert;
    TGcodeZeilenLauf lauf(gm, a_.optionen, stufe, [referenziert](const TGcodeSegment& s) -> std::string {
      for (size_t i = 0; i < 3; ++i)
        if (!referenziert[i] && s.zielMm[i] != s.vonMm[i]) return "not homed: home first";
      return {};
    });
    long nr = 0;
    std::string z;
    for (;;) {
      if (!a_.zeilen->bereit()) {
        stufe.leeren();
        wartetAufZeile_ = true;
      }
      const bool da = a_.zeilen->naechste(z);
      wartetAufZeile_ = false;
      if (!da) break;
      ++nr;
      const TGcodeErgebnis e = lauf.zeile(nr, z);
      {
        const std::lock_guard l(mu_);
        antworten_.push_back({nr, e.ok, e.meldung(name_)});
      }
      cv_.notify_all();
      if (lauf.beendet() || tastEnde_) return;
    }
    if (stopp_.load()) return;
    const TGcodeErgebnis e = lauf.ende(nr);
    if (!e.ok) einreiher.fehler(e.fehler.zeile, e.meldung(name_));
  }

  // The stream's answers, on this thread.
  void antworten() {
    std::deque<TAntwort> a;
    {
      const std::lock_guard l(mu_);
      a.swap(antworten_);
    }
    for (const TAntwort& x : a)
      if (x.ok)
        b_.zeileAngenommen(x.zeile);
      else
        b_.zeileAbgelehnt(x.zeile, x.meldung);
  }

  // The launch wait's observer, and the waits at rest: what the motion has
  // done, the figures every 100 ms, and the presentation's turn.
  void warten() {
    berichten();
    haltFolgen();
    antworten();
    standMelden(true);
    b_.warten();
  }

  // The run ends as after an abort: one was asked, a stop (a signal's or
  // the control block's) that the motion could not take decelerating (at
  // rest between chains it has nothing to decelerate).
  bool abgebrochen() const {
    return lptAbbruchAngefordert() || lptStoppAngefordert() ||
           (a_.steuerung != nullptr && a_.steuerung->stoppGewuenscht());
  }

  // What the motion worker is asked, from the control block.
  TlptBahnWunsch wunsch() const {
    TlptBahnWunsch w;
    if (a_.steuerung != nullptr) {
      w.halten = a_.steuerung->haltGewuenscht();
      w.stoppen = a_.steuerung->stoppGewuenscht();
      w.vorschubProzent = a_.ohneVorschubKorrektur ? 100 : a_.steuerung->vorschubProzent();
      w.eilgangProzent = a_.steuerung->eilgangProzent();
    }
    w.stoppen = w.stoppen || stoppIntern_.load();
    return w;
  }

  // A hold inside a chain: at rest, the store gets the exact position
  // (not "moving"); before the motion goes on, "moving" again. The control
  // block learns how the motion stands.
  void haltFolgen() {
    if (!inBahn_) {
      if (a_.steuerung != nullptr)
        a_.steuerung->setHalt(a_.steuerung->haltGewuenscht() ? TKernHalt::Gehalten : TKernHalt::Keiner);
      return;
    }
    const uint64_t gehalten = lenkung_.gehalten.load(std::memory_order_acquire);
    if (gehalten > haltGemeldet_) {
      haltGemeldet_ = gehalten;
      const TAchsWerte anfang = m_.stand.schritte;
      for (size_t i = 0; i < 3; ++i)
        m_.stand.schritte[i] = bahnStart_[i] + motorSchritte(m_.profil.achsen[i], lenkung_.schritte[i].load());
      haltRuht_ = ruhe();
      m_.stand.schritte = anfang;
      if (!haltRuht_) stoppIntern_ = true;  // the store failed: the motion ends there, at rest
      // Where it rests, before anyone reads that it is held.
      standMelden(false);
    }
    if (haltRuht_ && lenkung_.weiter.load() < haltGemeldet_ && !wunsch().halten && !wunsch().stoppen) {
      const TAchsWerte anfang = m_.stand.schritte;
      for (size_t i = 0; i < 3; ++i)
        m_.stand.schritte[i] = bahnStart_[i] + motorSchritte(m_.profil.achsen[i], lenkung_.schritte[i].load());
      const bool gut = bewegen();
      m_.stand.schritte = anfang;
      if (gut)
        lenkung_.weiter.store(haltGemeldet_, std::memory_order_release);
      else
        stoppIntern_ = true;
    }
    if (a_.steuerung != nullptr) {
      const TlptBahnHalt h = lenkung_.halt.load();
      a_.steuerung->setHalt(h == TlptBahnHalt::Gehalten ? TKernHalt::Gehalten
                            : h == TlptBahnHalt::Bremst ? TKernHalt::Bremst
                                                        : TKernHalt::Keiner);
    }
  }

  // The chain's actions the worker has done, told in order; a dwell the
  // worker has reached gets the rest position written, then is let go.
  void berichten(bool freigeben = true) {
    if (!inBahn_) return;
    const uint64_t fertig = erledigt_.load(std::memory_order_acquire);
    while (gemeldet_ < fertig) {
      TAktion x;
      {
        const std::lock_guard l(mu_);
        x = std::move(aktionen_.front());
        aktionen_.pop_front();
      }
      ++gemeldet_;
      melden(x);
    }
    // After the move (an abort may have ended it before the dwell) there
    // is nothing to let go.
    if (!freigeben || freigabe_.load(std::memory_order_relaxed) > gemeldet_) return;
    TAktion jetzt;
    {
      const std::lock_guard l(mu_);
      if (aktionen_.empty()) return;
      jetzt = aktionen_.front();
    }
    if (jetzt.art != TAktion::Art::Verweilen || !(jetzt.wert > 0)) return;
    // At rest where the segment before it ended: the exact position goes
    // into the store, then "moving" again before the dwell lets go.
    zeile_ = jetzt.zeile;
    const TAchsWerte anfang = m_.stand.schritte;
    m_.stand.schritte = jetzt.von;
    const bool gut = ruhe() && bewegen();
    m_.stand.schritte = anfang;
    freigabe_.store(gut ? gemeldet_ + 1 : kLptBahnHalt, std::memory_order_release);
  }

  // What the observer is told of an action done inside a chain.
  void melden(const TAktion& x) {
    zeile_ = x.zeile;
    switch (x.art) {
      case TAktion::Art::Segment:
      case TAktion::Art::Verweilen:
        planJetzt_ = x.planEndeS;
        break;
      case TAktion::Art::Ausgang:
        if (x.pin == 0) break;  // the spindle's speed: no pin of its own
        gesetzt_[x.pin] = x.an;
        b_.ausgang(x.zeile, x.pin, x.an);
        break;
      case TAktion::Art::Hinweis:
        b_.hinweis(x.zeile, x.text);
        break;
      default:
        break;
    }
  }

  // A segment's cruise as the overrides drive it now: a rapid at the rapid
  // override, a feed segment at the feed override against the one it was
  // planned for; above that no faster than its axes allow (its plan where
  // it may not rise).
  double gefahren(const TAktion& x) const {
    const TlptBahnWunsch w = wunsch();
    if (x.eilgang) return x.vorschubMmMin * std::min(100, w.eilgangProzent) / 100.0;
    const double k = w.vorschubProzent / 100.0 / x.planFaktor;
    if (k <= 1) return x.vorschubMmMin * k;
    return std::max(x.vorschubMmMin, std::min(x.vorschubMmMin * k, x.achsenMmMin));
  }

  void standMelden(bool gedrosselt) {
    const int64_t jetzt = monotonNs();
    if (gedrosselt && jetzt - letzte_ < 100'000'000) return;
    letzte_ = jetzt;
    TKernStand st;
    st.zeile = zeile_;
    st.planS = planJetzt_;
    std::array<double, 3> mm{};
    bool mmGesetzt = false;
    TAktion mk;
    bool hat = false;
    if (inBahn_) {
      const std::lock_guard l(mu_);
      if (!aktionen_.empty() && aktionen_.front().art == TAktion::Art::Segment) {
        mk = aktionen_.front();
        hat = true;
      }
    }
    if (hat) {
      // The segment the motion is in, by the cycles since the one before it
      // was done.
      const uint64_t z = lptZyklen.load(std::memory_order_relaxed);
      if (segmentNr_ != gemeldet_) {
        segmentNr_ = gemeldet_;
        segmentZyklen_ = z;
      }
      const double anteil =
          mk.schritte > 0
              ? std::clamp(static_cast<double>(z - segmentZyklen_) / static_cast<double>(mk.schritte), 0.0, 1.0)
              : 1.0;
      st.zeile = mk.zeile;
      st.planS = mk.planAnfangS + anteil * (mk.planEndeS - mk.planAnfangS);
      st.vorschubMmMin = gefahren(mk);
      for (size_t i = 0; i < 3; ++i) {
        const double von = schritteZuMm(m_.profil.achsen[i], mk.von[i]);
        mm[i] = von + anteil * (schritteZuMm(m_.profil.achsen[i], mk.nach[i]) - von);
      }
      mmGesetzt = true;
    }
    if (!mmGesetzt)
      for (size_t i = 0; i < 3; ++i) mm[i] = schritteZuMm(m_.profil.achsen[i], m_.stand.schritte[i]);
    st.maschineMm = mm;
    for (size_t i = 0; i < 3; ++i) st.werkMm[i] = mm[i] - werk_[i];
    st.geplantS = a_.geplantS;
    st.vergangenS = static_cast<double>(jetzt - beginn_) / 1e9;
    b_.stand(st);
    if (a_.steuerung != nullptr) a_.steuerung->melden(st);
  }

  // The observer and the control block learn the state together.
  void zustandMelden(TKernZustand z, long zeile, bool aktiv = true) {
    if (a_.steuerung != nullptr) a_.steuerung->melden(z, aktiv);
    b_.zustand(z, zeile);
  }

  void fehlschlag(std::string text) {
    e_.ende = TKernZustand::Fehler;
    e_.fehler = std::move(text);
  }

  // The machine is at rest where it may stay a while (a dwell, a pause, an
  // E1 wait, a stream waiting for a line, the run's end): the store gets the
  // exact position. At outputs and notes the store keeps "moving", so that
  // those cost no writes to the disk; should the process die there, the
  // position is unknown, as after any move. False when it cannot be written
  // (the run stops).
  bool ruhe() {
    if (!m_.stand.bewegt) return true;
    m_.stand.bewegt = false;
    std::string fehler;
    if (maschineSpeichern(m_, fehler)) return true;
    if (e_.ende != TKernZustand::Fehler) fehlschlag(fehler);
    return false;
  }

  // The store says "moving" before anything moves.
  bool bewegen() {
    if (m_.stand.bewegt) return true;
    std::string fehler;
    m_.stand.bewegt = true;
    if (maschineSpeichern(m_, fehler)) return true;
    m_.stand.bewegt = false;
    fehlschlag(fehler);
    return false;
  }

  // A chain: the worker takes segments, outputs, dwells and notes from the
  // ring up to the first action that ends it. False when the run ends here.
  bool bahnFahren() {
    if (!bewegen()) return false;
    {
      // The run pass gets a head start, so the worker finds the ring ahead.
      std::unique_lock l(mu_);
      cv_.wait_for(l, std::chrono::milliseconds(50), [&] {
        return stopp_ || erzeugerFertig_ || wartetAufZeile_ || ring_.anzahl() >= kVorlauf ||
               std::any_of(aktionen_.begin(), aktionen_.end(), [](const TAktion& x) { return !inKette(x.art); });
      });
    }
    erledigt_.store(0);
    freigabe_.store(0);
    gemeldet_ = 0;
    lenkung_.gehalten.store(0);
    lenkung_.weiter.store(0);
    lenkung_.halt.store(TlptBahnHalt::Keiner);
    lenkung_.quittieren = true;
    lenkung_.wunsch = [this] { return wunsch(); };
    haltGemeldet_ = 0;
    haltRuht_ = false;
    bahnStart_ = m_.stand.schritte;
    segmentNr_ = UINT64_MAX;
    inBahn_ = true;
    TlptBahnTakt takt;
    takt.taktHochUs = m_.profil.taktPulsUs;
    takt.richtungVorlaufUs = m_.profil.richtungsVorlaufUs;
    takt.erledigt = &erledigt_;
    takt.freigabe = &freigabe_;
    takt.lenkung = &lenkung_;
    // On the motion worker: never waits. Nothing in the ring while the run
    // pass waits for a line (having handed over all it had, ending at rest)
    // ends the chain; nothing while it is busy is a wait at rest.
    const TlptBahnErgebnis e = lptStartBahnGeplant(
        [this](TlptBahnElement& el) {
          if (lptAbbruchAngefordert()) return TlptNachschub::Ende;
          const TRingEintrag* r = ring_.vorne();
          if (r == nullptr) return wartetAufZeile_.load() ? TlptNachschub::Ende : TlptNachschub::Leer;
          if (!r->kette) return TlptNachschub::Ende;
          el = r->element;
          ring_.weg();
          return TlptNachschub::Element;
        },
        bahnGrenzenAusProfil(m_.profil), takt);
    berichten(false);
    inBahn_ = false;
    e_.leerInFahrt += e.leerInFahrt;
    if (e.leerInFahrt != 0) {
      // The plan promised a stop it could reach; a run pass that fell
      // behind broke it and the motors stopped from speed. Steps may be
      // lost there, so the position is no longer sure.
      m_.stand.verloren = true;
      m_.stand.referenziert = {};
      b_.hinweis(zeile_, "the program fell behind the machine, which stopped from speed " +
                             std::to_string(e.leerInFahrt) + " time(s): the position is unsure, home first");
    }
    // The position after the path move, from its signed steps.
    for (size_t i = 0; i < 3; ++i) m_.stand.schritte[i] += motorSchritte(m_.profil.achsen[i], e.schritte[i]);
    if (a_.steuerung != nullptr) a_.steuerung->setHalt(TKernHalt::Keiner);
    {
      // The action the motion stopped in (or the next), for the line.
      const std::lock_guard l(mu_);
      if (!aktionen_.empty() && inKette(aktionen_.front().art)) zeile_ = aktionen_.front().zeile;
    }
    if (e.abbruch != 0 && !e.gestoppt) {
      // Stopped at once: an axis cut off above its start rate may have
      // overrun its last step, so where it stands is no longer sure.
      std::string achsen;
      for (size_t i = 0; i < 3; ++i) {
        const TAchsProfil& ap = m_.profil.achsen[i];
        if (e.rateBeiAbbruch[i] <= ap.startRateMmMin / 60.0 * ap.schritteProMm) continue;
        m_.stand.referenziert[i] = false;
        m_.stand.zielMm[i].reset();
        achsen += achsen.empty() ? "" : ", ";
        achsen += "XYZ"[i];
      }
      if (!achsen.empty())
        b_.hinweis(zeile_, "stopped at once from speed: the position of " + achsen + " is unsure, home first");
    }
    if (!e.fehler.empty()) {
      fehlschlag(e.fehler);
      e_.pfadFehler = true;
      return false;
    }
    if (e_.ende == TKernZustand::Fehler) return false;  // the store failed at a dwell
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

  // Until E1 is pressed (goes from low to high after the pause began) or
  // the operator continues. A level already there opens nothing: an unwired
  // input reads high, and a pause must pause.
  bool pausieren() {
    const int64_t stueck = std::clamp<int64_t>(lptFrequenz / 100, 1, INT32_MAX);
    bool warTief = false;
    for (;;) {
      if (abgebrochen()) return false;
      const bool hoch = lptGetEingang(kPin13E1);
      if (!hoch) warTief = true;
      if (hoch && warTief) return true;
      if (b_.weiter()) return true;
      lptWarteTicks(static_cast<int32_t>(stueck));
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
      if (lptWarteAufE1Bis(std::clamp<int64_t>(rest, 0, stueck)) ) return true;
      if (abgebrochen() || rest <= stueck) return false;
      warten();
    }
  }

  // The next action at the queue's front, waiting for the run pass; the
  // presentation gets its turn meanwhile, and a stream that waits for its
  // next line leaves the machine at rest with the store written. False when
  // the run is aborted.
  bool naechste(TAktion& x) {
    for (;;) {
      if (abgebrochen()) return false;
      {
        std::unique_lock l(mu_);
        cv_.wait_for(l, std::chrono::milliseconds(10), [&] { return !aktionen_.empty() || !antworten_.empty(); });
        if (!aktionen_.empty()) {
          x = aktionen_.front();
          l.unlock();
          if (a_.steuerung != nullptr) a_.steuerung->setWartetAufZeile(false);
          antworten();
          return true;
        }
      }
      antworten();
      if (wartetAufZeile_.load() && !ruhe()) return false;
      if (a_.steuerung != nullptr) a_.steuerung->setWartetAufZeile(wartetAufZeile_.load());
      if (a_.steuerung != nullptr && a_.steuerung->haltGewuenscht() && !ruhendGehalten()) return false;
      haltFolgen();
      standMelden(true);
      b_.warten();
    }
  }

  // The action at the front is done here, between chains: out of the queue
  // and the ring (the run pass puts it into the queue first).
  void weg() {
    while (ring_.vorne() == nullptr) std::this_thread::sleep_for(std::chrono::microseconds(100));
    ring_.weg();
    const std::lock_guard l(mu_);
    aktionen_.pop_front();
  }

  // A hold asked at rest between chains (in a pause, an E1 wait, while a
  // stream waits for its next line, before the first move): the job holds
  // here before its next move, the store at rest, until it is resumed.
  // False when the run is aborted meanwhile.
  bool haltAbwarten() {
    if (a_.steuerung == nullptr || !a_.steuerung->haltGewuenscht()) return true;
    if (!ruhendGehalten()) return false;
    const int64_t stueck = std::clamp<int64_t>(lptFrequenz / 100, 1, INT32_MAX);
    while (a_.steuerung->haltGewuenscht()) {
      if (abgebrochen()) return false;
      warten();
      lptWarteTicks(static_cast<int32_t>(stueck));
    }
    haltGespeichert_ = false;
    haltFolgen();
    return true;
  }

  // Held at rest between chains: the store gets the exact position, at
  // rest, once, before the hold is reported.
  bool ruhendGehalten() {
    if (haltGespeichert_) return true;
    m_.stand.bewegt = false;
    std::string fehler;
    if (!maschineSpeichern(m_, fehler)) {
      fehlschlag(fehler);
      return false;
    }
    haltGespeichert_ = true;
    return true;
  }

  void schleife() {
    for (;;) {
      TAktion x;
      if (!naechste(x)) {
        ende_ = TlptFahrtEnde::Abbruch;
        return;
      }
      zeile_ = x.zeile;
      const bool faehrt = x.art == TAktion::Art::Segment || x.art == TAktion::Art::Verweilen ||
                          x.art == TAktion::Art::Ausgang || x.art == TAktion::Art::Hinweis ||
                          x.art == TAktion::Art::Antasten;
      if (faehrt && !haltAbwarten()) {
        ende_ = TlptFahrtEnde::Abbruch;
        return;
      }
      switch (x.art) {
        case TAktion::Art::Segment:
        case TAktion::Art::Verweilen:
        case TAktion::Art::Ausgang:
        case TAktion::Art::Hinweis:
          // One executor: the path move runs segments blended or to exact
          // stop as the plan stage planned them, and the stop points
          // between them, until an action that ends the chain.
          if (!bahnFahren()) return;
          standMelden(false);
          continue;
        case TAktion::Art::Pause:
          weg();
          if (!x.optional || a_.optionalerHalt) {
            if (!ruhe()) return;
            zustandMelden(TKernZustand::Pause, x.zeile);
            b_.pause(x.zeile, x.text);
            pausieren();
            zustandMelden(TKernZustand::Laeuft, x.zeile);
          }
          break;
        case TAktion::Art::WartenE1: {
          weg();
          if (!ruhe()) return;
          zustandMelden(TKernZustand::WartenE1, x.zeile);
          b_.wartenE1(x.zeile, x.wert);
          const bool offen = aufE1Warten(x.wert);
          if (!offen && !abgebrochen()) {
            e_.ende = TKernZustand::Angehalten;
            e_.e1Zeitlimit = true;
            e_.e1Sekunden = x.wert;
            return;
          }
          zustandMelden(TKernZustand::Laeuft, x.zeile);
          break;
        }
        case TAktion::Art::Versatz: {
          // Between chains, in its place among the moves: the work
          // coordinates shown change where the program changed them.
          weg();
          std::string f;
          if (!kernVersatzSchreiben(kernVersatzPfad(m_), kernVersatzPort(m_), *x.versatz, f)) {
            fehlschlag(f);
            return;
          }
          werk_ = x.versatz->gesamt();
          break;
        }
        case TAktion::Art::Antasten:
          weg();
          if (!antasten(x)) return;
          standMelden(false);
          break;
        case TAktion::Art::Ende:
          weg();
          fertig_ = true;
          return;
        case TAktion::Art::Fehler:
          weg();
          fehlschlag(x.text);
          e_.laufFehler = true;
          return;
      }
    }
  }

  // A probing move at rest between chains, its result handed to the run
  // pass. False when the run ends here: a probe that must trip and did not,
  // one that stood already where it should end, an abort, the store.
  bool antasten(const TAktion& x) {
    TGcodeTastErgebnis r;
    r.abgebrochen = true;
    auto antworten = [&] {
      {
        const std::lock_guard l(mu_);
        tastErgebnis_ = r;
      }
      cv_.notify_all();
    };
    TGcodeAntasten art;
    art.bisKontakt = x.bisKontakt;
    art.mussAusloesen = x.mussAusloesen;
    const std::string name = gcodeAntastName(art);
    const std::string ort = name_ + ":" + std::to_string(x.zeile) + ": " + name + ": ";
    for (size_t i = 0; i < 3; ++i)
      if (x.nach[i] != m_.stand.schritte[i] && !m_.stand.referenziert[i]) {
        fehlschlag(ort + "not homed: home first");
        antworten();
        return false;
      }
    if (!ruhe()) {
      antworten();
      return false;
    }
    const TKernTastung t = kernAntasten(m_, x.nach, x.vorschubMmMin, x.bisKontakt);
    if (!t.fehler.empty()) {
      fehlschlag(ort + t.fehler);
    } else if (t.abgebrochen) {
      ende_ = TlptFahrtEnde::Abbruch;
    } else if (t.schonDa) {
      fehlschlag(ort + (x.bisKontakt ? "the probe is in contact already at the start"
                                     : "the probe is not in contact at the start"));
      e_.tastFehler = TAuftragErgebnis::TTastFehler::SchonDa;
      b_.tastFehler(x.zeile, true);
    } else if (!t.getroffen && x.mussAusloesen) {
      fehlschlag(ort + "the probe input did not " + (x.bisKontakt ? "make" : "lose") + " contact before the target");
      e_.tastFehler = TAuftragErgebnis::TTastFehler::NichtAusgeloest;
      b_.tastFehler(x.zeile, false);
    } else {
      r.abgebrochen = false;
      r.ausgeloest = t.getroffen;
      r.endeSchritte = t.endeSchritte;
      for (size_t i = 0; i < 3; ++i) {
        r.tastMm[i] = schritteZuMm(m_.profil.achsen[i], t.getroffen ? t.tastSchritte[i] : t.endeSchritte[i]);
        r.endeMm[i] = schritteZuMm(m_.profil.achsen[i], t.endeSchritte[i]);
      }
      b_.angetastet(x.zeile, r.tastMm, t.getroffen);
      b_.hinweis(x.zeile, name + (t.getroffen ? " touched at X" + mm3(r.tastMm[0]) + " Y" + mm3(r.tastMm[1]) + " Z" +
                                                   mm3(r.tastMm[2]) + " mm (machine)"
                                              : " reached its target without contact"));
    }
    antworten();
    return !r.abgebrochen;
  }

  static std::string mm3(double v) {
    char t[32];
    std::snprintf(t, sizeof t, "%.3f", v);
    return t;
  }

  // After a run that did not reach its end: the spindle and coolant the
  // program switched on go off, so that nothing turns at a stopped machine.
  void ausschalten() {
    lptSetSpindelAnteil(0);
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
  std::thread erzeuger_;

  // Run pass -> worker: planned segments and stop points, wait-free.
  TKernRing<TRingEintrag, kRingPlatz> ring_;
  // Run pass -> this thread: the same actions with their reports, and the
  // stream's answers.
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<TAktion> aktionen_;
  std::deque<TAntwort> antworten_;
  std::optional<TGcodeTastErgebnis> tastErgebnis_;  // a probing move's end, for the run pass
  bool tastEnde_ = false;  // the run pass's own: a probing move did not end, the run ends
  std::atomic<bool> stopp_{false}, erzeugerFertig_{false}, wartetAufZeile_{false};

  // Worker -> this thread, within a chain.
  std::atomic<uint64_t> erledigt_{0}, freigabe_{0};
  uint64_t gemeldet_ = 0;  // actions of the chain told so far
  std::atomic<bool> inBahn_{false};
  // Live control of the chain's motion (holds, stops, overrides).
  TlptBahnLenkung lenkung_;
  TAchsWerte bahnStart_{};      // where the chain began
  uint64_t haltGemeldet_ = 0;  // holds at rest written to the store
  bool haltRuht_ = false;
  bool haltGespeichert_ = false;  // held between chains, the store written       // the store says "at rest" for the latest
  std::atomic<bool> stoppIntern_{false};
  uint64_t segmentNr_ = 0, segmentZyklen_ = 0;  // progress within the segment running

  std::map<int, bool> gesetzt_;  // outputs as the program left them
  long zeile_ = 0;
  bool fertig_ = false;
  TlptFahrtEnde ende_ = TlptFahrtEnde::Fertig;
  double planJetzt_ = 0;  // planned seconds done
  std::array<double, 3> werk_;  // what the offsets in force add to a work point
  int64_t beginn_ = 0, letzte_ = 0;  // monotonic ns
};

void TEinreiher::geplant(const TGcodeSegment& s, const TGcodePlanWerte& w, const TGeplantesSegment* g) {
  const bool leer = s.zielSchritte == ziel_;
  ziel_ = s.zielSchritte;
  if (leer) return;  // moves nothing
  if (g == nullptr) {
    // Not plannable (cannot happen for a checked program).
    fehler(s.zeile, "line " + std::to_string(s.zeile) + ": the planner refused the segment");
    return;
  }
  segmentZeile_ = s.zeile;
  stueck(neu(TAktion::Art::Segment, s.zeile), *g, w.dauerS, w.reiseMmMin);
}

void TEinreiher::sehne(const TGeplantesSegment& g) {
  stueck(neu(TAktion::Art::Segment, segmentZeile_), g, g.dauer(), g.vReise * 60);
}

void TEinreiher::stueck(TAktion a, const TGeplantesSegment& g, double dauerS, double reiseMmMin) {
  const int32_t d[3] = {g.segment.dx, g.segment.dy, g.segment.dz};
  for (size_t i = 0; i < 3; ++i) a.nach[i] += motorSchritte(l_.profil().achsen[i], d[i]);
  pos_ = a.nach;
  a.planEndeS = planS_ += dauerS;
  a.vorschubMmMin = reiseMmMin;
  a.eilgang = g.segment.eilgang;
  a.planFaktor = std::max(1.0, g.vorschubFaktor);
  a.achsenMmMin = g.vAchsen * 60;
  a.schritte = static_cast<uint64_t>(
      std::max({std::abs(int64_t{g.segment.dx}), std::abs(int64_t{g.segment.dy}), std::abs(int64_t{g.segment.dz})}));
  TRingEintrag r;
  r.kette = true;
  r.element.art = TlptBahnElement::Art::Segment;
  r.element.segment = g;
  l_.legen(std::move(a), r);
}

void TEinreiher::aktion(const TGcodeAktion& x) {
  TRingEintrag r;
  std::visit(TUeberladen{
                 [](const TGcodeSegment&) {},
                 [&](const TGcodeVerweilen& v) {
                   TAktion a = neu(TAktion::Art::Verweilen, v.zeile);
                   a.wert = v.sekunden;
                   a.planEndeS = planS_ += v.sekunden;
                   r.kette = true;
                   r.element.art = TlptBahnElement::Art::Verweilen;
                   r.element.ticks = static_cast<int64_t>(std::llround(v.sekunden * static_cast<double>(lptFrequenz)));
                   // A dwell is a rest: the store gets the position before it goes on.
                   r.element.freigabeAbwarten = v.sekunden > 0;
                   l_.legen(std::move(a), r);
                 },
                 [&](const TGcodeAusgang& o) {
                   TAktion a = neu(TAktion::Art::Ausgang, o.zeile);
                   a.pin = o.pin;
                   a.an = o.an;
                   r.kette = true;
                   r.element.art = TlptBahnElement::Art::Ausgang;
                   r.element.pin = o.pin;
                   r.element.an = o.an;
                   l_.legen(std::move(a), r);
                 },
                 [&](const TGcodeDrehzahl& d) {
                   // A stop point like an output: the speed changes once
                   // the motion before it is done.
                   TAktion a = neu(TAktion::Art::Ausgang, d.zeile);
                   a.pin = 0;
                   a.an = d.anteil > 0;
                   r.kette = true;
                   r.element.art = TlptBahnElement::Art::Ausgang;
                   r.element.anteil = d.anteil;
                   l_.legen(std::move(a), r);
                 },
                 [&](const TGcodeHinweis& h) {
                   TAktion a = neu(TAktion::Art::Hinweis, h.zeile);
                   a.text = h.text;
                   r.kette = true;
                   r.element.art = TlptBahnElement::Art::Marke;
                   l_.legen(std::move(a), r);
                 },
                 [&](const TGcodePause& p) {
                   TAktion a = neu(TAktion::Art::Pause, p.zeile);
                   a.text = p.text;
                   a.optional = p.optional;
                   l_.legen(std::move(a), r);
                 },
                 [&](const TGcodeWartenE1& w) {
                   TAktion a = neu(TAktion::Art::WartenE1, w.zeile);
                   a.wert = w.zeitlimitS;
                   l_.legen(std::move(a), r);
                 },
                 [&](const TGcodeVersatzAktion& v) {
                   TAktion a = neu(TAktion::Art::Versatz, v.zeile);
                   a.versatz = std::make_shared<const TGcodeVersatz>(v.versatz);
                   l_.legen(std::move(a), r);
                 },
                 [&](const TGcodeEnde& e) { ende(e.zeile); },
                 // Comes through antasten, which answers the interpreter;
                 // as a plain action nobody would hear where it stopped.
                 [&](const TGcodeAntasten& t) {
                   fehler(t.zeile, "line " + std::to_string(t.zeile) + ": a probing move without its answer: not run");
                 },
             },
             x);
}

TGcodeTastErgebnis TEinreiher::antasten(const TGcodeAntasten& t) {
  TAktion a = neu(TAktion::Art::Antasten, t.zeile);
  a.nach = t.bahn.zielSchritte;
  a.vorschubMmMin = t.bahn.bahnMmMin;
  a.bisKontakt = t.bisKontakt;
  a.mussAusloesen = t.mussAusloesen;
  a.planEndeS = planS_ += gcodeAntastDauerS(t.bahn);
  l_.legen(std::move(a), {});
  const TGcodeTastErgebnis e = l_.tastErgebnisAbwarten();
  // The program goes on from where the probe stopped: a move back to the
  // target before it is a move again, not one that "moves nothing".
  if (!e.abgebrochen) pos_ = ziel_ = e.endeSchritte;
  return e;
}

void TEinreiher::ende(long zeile) { l_.legen(neu(TAktion::Art::Ende, zeile), {}); }

void TEinreiher::fehler(long zeile, std::string text) {
  TAktion a = neu(TAktion::Art::Fehler, zeile);
  a.text = std::move(text);
  l_.legen(std::move(a), {});
}

}  // namespace

TAuftragErgebnis auftragLaufen(TMaschine& m, const TAuftrag& a, const std::string& name, TKernBeobachter& b) {
  TLauf lauf(m, a, name, b);
  lauf.laufen();
  return lauf.ergebnis();
}
