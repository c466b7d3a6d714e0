/*
 * Runs a program on the machine with one thread that interprets ahead and one that acts. The
 * first, in erzeugen, turns the program into TAktion values and puts them into TSchlange; the
 * second, in schleife, takes them out in order, moves the axes, sets outputs and waits, until the
 * program's end or the first failure, timeout, switch stop or abort. TStand maps the step loop's
 * cycle count back to a program line and a planned time, for the progress line and the abort
 * report. gcodeMaschineLaufen calls laufen first, then switches off outputs if the end was not
 * reached, and reports last.
 */
#include "ctl_gcode_lauf.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "ctl_fortschritt.h"
#include "ctl_gcode_plan.h"
#include "ctl_maschine.h"
#include "lpt_abbruch.h"
#include "lpt_bahn.h"
#include "lpt_fortschritt.h"
#include "lpt_zaehler.h"
#include "maschine.h"
#include "uhr.h"
#include "vorschub.h"
#include "zeko_lpt.h"

namespace {

// One action of the program, as the run pass hands it over.
struct TAktion {
  enum class Art { Segment, Verweilen, Ausgang, Pause, WartenE1, Hinweis, Ende, Fehler };
  Art art = Art::Ende;
  long zeile = 0;
  // Filled for Art::Segment alone; the other kinds leave it at its defaults.
  TGcodeSegment segment;
  double planAnfangS = 0, planEndeS = 0;  // the segment's place in the planned time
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
    // A full queue holds the interpreter back here. The test for stopp_ belongs in the condition:
    // after anhalten nobody takes actions out any more, and a waiting producer would never wake.
    cv_.wait(l, [&] { return stopp_ || q_.size() < kPlatz; });
    if (stopp_) return;
    q_.push_back(std::move(a));
    cv_.notify_all();
  }
  // The next action; it stays valid until weg().
  TAktion& vorne() {
    std::unique_lock l(mu_);
    // No test for stopp_ is needed: erzeugen closes with an Ende action, and anhalten is called
    // after the last vorne. The returned reference outlives the lock because push_back on a deque
    // leaves references to its elements valid; pop_front in weg ends it.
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
  // Bounds how far the interpreter runs ahead, and with it the memory a long program takes.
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
  // Left empty on purpose: queued here as well, each segment would be run twice.
  void segment(const TGcodeSegment&) override {}
  void verweilen(long zeile, double s) override {
    TAktion a = neu(TAktion::Art::Verweilen, zeile);
    a.wert = s;
    a.planAnfangS = planS_;
    // A dwell takes up planned time, so whatever follows it starts later: with planS_ at 12 and a
    // dwell of 3 s, the action spans 12 to 15 and the next one begins at 15.
    planS_ += s;
    a.planEndeS = planS_;
    q_.legen(std::move(a));
  }
  void ausgang(long zeile, int pin, bool an) override {
    TAktion a = neu(TAktion::Art::Ausgang, zeile);
    a.pin = pin;
    a.an = an;
    q_.legen(std::move(a));
  }
  void pause(long zeile, std::string_view text, bool optional) override {
    TAktion a = neu(TAktion::Art::Pause, zeile);
    a.text = text;
    a.optional = optional;
    q_.legen(std::move(a));
  }
  void wartenE1(long zeile, double s) override {
    TAktion a = neu(TAktion::Art::WartenE1, zeile);
    a.wert = s;
    q_.legen(std::move(a));
  }
  void hinweis(long zeile, std::string_view text) override {
    TAktion a = neu(TAktion::Art::Hinweis, zeile);
    a.text = text;
    q_.legen(std::move(a));
  }
  void ende(long zeile) override { q_.legen(neu(TAktion::Art::Ende, zeile)); }

 private:
  TAktion neu(TAktion::Art art, long zeile) {
    TAktion a;
    a.art = art;
    a.zeile = zeile;
    // Start and end are equal, so outputs, pauses, notes and E1 waits count as zero planned
    // seconds.
    a.planAnfangS = a.planEndeS = planS_;
    return a;
  }
  TSchlange& q_;
  // Shared with the segment callback in erzeugen, so that dwells and segments lie on one time
  // line; it must outlive this object.
  double& planS_;
};

// Where the motion is, for the progress line and for the line an abort
// stopped in: the segments handed to the step loop, by their cycles.
struct TMarke {
  uint64_t zyklenAnfang = 0, zyklenEnde = 0;
  long zeile = 0;
  double planAnfangS = 0, planEndeS = 0;
};

// Marks lie end to end on the cycle counter, in the order the segments were handed over. The mutex
// is needed because marks are added while a move runs and the progress line reads them.
class TStand {
 public:
  void anfangen(uint64_t zyklen) {
    const std::lock_guard l(mu_);
    marken_.clear();
    zyklen_ = zyklen;
  }
  // Each mark starts where the last one ended: after anfangen(1000), segments of 200 and 50 cycles
  // become 1000..1200 and 1200..1250. Passed marks are dropped from the front, but the last one
  // stays so that bei still has an answer once the loop is through.
  void dazu(long zeile, uint64_t zyklen, double planAnfang, double planEnde) {
    const std::lock_guard l(mu_);
    marken_.push_back({zyklen_, zyklen_ + zyklen, zeile, planAnfang, planEnde});
    zyklen_ += zyklen;
    // Only what the loop has not passed yet is needed.
    const uint64_t jetzt = lptZyklen.load(std::memory_order_relaxed);
    while (marken_.size() > 1 && marken_.front().zyklenEnde < jetzt) marken_.pop_front();
  }
  // The segment the loop is in at cycle count zyklen (false when none).
  bool bei(uint64_t zyklen, TMarke& m) {
    const std::lock_guard l(mu_);
    // The first mark whose end is not yet passed wins, so a count on a border belongs to the
    // segment ending there: with 1000..1200 and 1200..1250, 1200 gives the first and 1201 the
    // second. A count beyond all marks gives the last.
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

std::string uhr(double s) {
  // Written as a negation so that NaN becomes 0 as well as negative values. Rounding comes before
  // the split, so 59.6 gives 1:00 and 3725.4 gives 1:02:05.
  if (!(s > 0)) s = 0;
  const auto t = static_cast<long>(std::lround(s));
  char text[32];
  if (t >= 3600)
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", t / 3600, t / 60 % 60, t % 60);
  else
    std::snprintf(text, sizeof text, "%ld:%02ld", t / 60, t % 60);
  return text;
}

// Three decimals, used for millimetres and also for the seconds of an E1 wait.
std::string mm3(double v) {
  char t[32];
  std::snprintf(t, sizeof t, "%.3f", v);
  return t;
}

// Owns the queue, the producer thread and the progress state of one run. laufen is called once;
// zeile, fertig, ende and ausschalten are meant for after it, when the thread has been joined.
class TLauf {
 public:
  TLauf(TMaschine& m, const TGcodeLaufAuftrag& a, TCtlAusgabe& aus) : m_(m), a_(a), aus_(aus) {}

  int laufen() {
    // The run pass plans from where the machine stands now; this thread
    // moves it (and changes m_.stand) from here on.
    erzeuger_ = std::thread([this, start = m_.stand.schritte] { erzeugen(start); });
    beginn_ = monotonNs();
    if (aus_.fortschritt != nullptr) lptSetBeobachter([this] { zeigen(); });
    const int status = schleife();
    lptSetBeobachter(nullptr);
    if (gezeigt_) aus_.fortschritt->strom() << "\r\033[K" << std::flush;
    // Must come before join: a producer waiting at a full queue would otherwise never finish, and
    // join would hang.
    q_.anhalten();
    erzeuger_.join();
    return status;
  }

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
                            q_.legen(std::move(x));
                          });
    TGcodeMaschine gm = gcodeMaschineAusProfil(m_.profil);
    const TGcodeErgebnis e = gcodeLauf(*a_.leser, gm, a_.optionen, stufe);
    // The failure travels through the queue like any action, so everything planned before it is
    // still carried out first.
    if (!e.ok) {
      TAktion x;
      x.art = TAktion::Art::Fehler;
      x.zeile = e.fehler.zeile;
      x.text = e.meldung(a_.datei);
      q_.legen(std::move(x));
    }
    // Queued whatever the interpreter did, so that vorne cannot wait for ever. After an Ende of
    // the program itself or a Fehler it is never reached, as schleife returns at those.
    TAktion schluss;
    schluss.art = TAktion::Art::Ende;
    q_.legen(std::move(schluss));
  }

  void melden(const std::string& text) {
    if (a_.meldungen == nullptr) return;
    // Wipes the progress line so that the message does not land in the middle of it. gezeigt_ is
    // set in zeigen alone, which is registered only with a fortschritt, so it also vouches for the
    // pointer.
    if (gezeigt_) aus_.fortschritt->strom() << "\r\033[K" << std::flush;
    gezeigt_ = false;
    *a_.meldungen << "ostrelctl: " << a_.datei << ":" << zeile_ << ": " << text << "\n" << std::flush;
  }

  void zeigen() {
    const int64_t jetzt = monotonNs();
    // At most one update every 100 ms, however often the observer is called.
    if (jetzt - letzte_ < 100'000'000) return;
    letzte_ = jetzt;
    double plan = planJetzt_;
    long zeile = zeile_;
    TMarke mk;
    const uint64_t z = lptZyklen.load(std::memory_order_relaxed);
    if (inBahn_ && stand_.bei(z, mk)) {
      zeile = mk.zeile;
      // Share of the segment done: at cycle 1050 in 1000..1200 it is 0.25, and with planned times
      // 10 to 14 s the plan stands at 11 s. The inner min keeps the unsigned difference from
      // wrapping when the count is still before the mark; a mark without cycles counts as done.
      const double anteil = mk.zyklenEnde > mk.zyklenAnfang
                                ? std::clamp(static_cast<double>(z - std::min(z, mk.zyklenAnfang)) /
                                                 static_cast<double>(mk.zyklenEnde - mk.zyklenAnfang),
                                             0.0, 1.0)
                                : 1.0;
      plan = mk.planAnfangS + anteil * (mk.planEndeS - mk.planAnfangS);
    } else if (!inBahn_ && genauZyklen_ > 0) {
      const double anteil =
          std::clamp(static_cast<double>(z - genauAnfang_) / static_cast<double>(genauZyklen_), 0.0, 1.0);
      plan = planJetzt_ + anteil * (planBisS_ - planJetzt_);
    }
    const double gesamt = a_.geplantS;
    const double vergangen = static_cast<double>(jetzt - beginn_) / 1e9;
    // The percentage and the time left come from the planned time, not from the time gone, so
    // pauses and E1 waits do not shift them. Without a planned total it stays at 0.
    const int prozent = gesamt > 0 ? static_cast<int>(std::clamp(plan / gesamt, 0.0, 1.0) * 100) : 0;
    aus_.fortschritt->strom() << "\rline " << zeile << ": " << prozent << "% of " << uhr(gesamt) << ", "
                              << uhr(vergangen) << " gone, about " << uhr(gesamt - plan) << " left\033[K"
                              << std::flush;
    gezeigt_ = true;
  }

  // Stores the position after a path move ended, from its signed steps.
  void bahnNachtragen(const TlptBahnErgebnis& e, std::string& fehler) {
    // Adds the steps really made, not the planned target, so the position also holds when the
    // chain ended early.
    for (size_t i = 0; i < 3; ++i) m_.stand.schritte[i] += motorSchritte(m_.profil.achsen[i], e.schritte[i]);
    m_.stand.bewegt = false;
    maschineSpeichern(m_, fehler);
  }

  // A blended chain, from the segment at the queue's front up to the first
  // action that needs the machine at rest.
  int bahnFahren() {
    std::string fehler;
    // Saved before the first step, so a process that dies during the move leaves "moving" in the
    // store. If saving fails nothing has moved yet, and the flag is taken back.
    m_.stand.bewegt = true;
    if (!maschineSpeichern(m_, fehler)) {
      m_.stand.bewegt = false;
      aus_.fehler = fehler;
      return kCtlNichtVerfuegbar;
    }
    // Runs ahead of the machine: it is the planned end of the last segment handed over, from which
    // the next one is measured. m_.stand stays as it was until bahnNachtragen.
    TAchsWerte pos = m_.stand.schritte;
    const uint64_t anfang = lptZyklen.load(std::memory_order_relaxed);
    stand_.anfangen(anfang);
    // Set after anfangen, so that the progress line does not look at marks of an earlier chain.
    inBahn_ = true;
    TlptBahnTakt takt;
    takt.taktHochUs = m_.profil.taktPulsUs;
    takt.richtungVorlaufUs = m_.profil.richtungsVorlaufUs;
    const TlptBahnErgebnis e = lptStartBahn(
        [&](TBahnSegment& b) {
          if (lptAbbruchAngefordert()) return false;
          TAktion& x = q_.vorne();
          // The refused action stays in the queue, and schleife handles it once the chain has come
          // to rest.
          if (x.art != TAktion::Art::Segment || !gcodeUeberschleifen(x.segment)) return false;
          b = gcodeBahnSegment(m_.profil, x.segment, pos);
          pos = x.segment.zielSchritte;
          // A segment takes as many cycles as its longest axis has steps: 300, -400 and 0 give
          // 400. Widening before abs gives even the most negative narrower value a magnitude.
          const auto n = static_cast<uint64_t>(
              std::max({std::abs(int64_t{b.dx}), std::abs(int64_t{b.dy}), std::abs(int64_t{b.dz})}));
          stand_.dazu(x.zeile, n, x.planAnfangS, x.planEndeS);
          planNachBahn_ = x.planEndeS;
          // Last, because x refers to the queue's front and ends here.
          q_.weg();
          return true;
        },
        bahnGrenzenAusProfil(m_.profil), takt);
    inBahn_ = false;
    TMarke mk;
    // schleife set zeile_ to the chain's first line; this replaces it with the line the motion
    // ended in. A chain begun at 1000 that ran 210 cycles is looked up at 1210.
    if (stand_.bei(anfang + e.zyklen, mk)) zeile_ = mk.zeile;
    planJetzt_ = planNachBahn_;
    bahnNachtragen(e, fehler);
    // The position is already stored by now, whatever the outcome. A failed move is reported ahead
    // of a failed save, and both ahead of an abort or a switch stop.
    if (!e.fehler.empty()) {
      aus_.fehler = "path move: " + e.fehler;
      return kCtlNichtVerfuegbar;
    }
    if (!fehler.empty()) {
      aus_.fehler = fehler;
      return kCtlNichtVerfuegbar;
    }
    if (e.abbruch != 0) {
      // An abort is no failure here: the status stays kCtlOk and ende_ makes schleife stop.
      ende_ = TlptFahrtEnde::Abbruch;
      return kCtlOk;
    }
    if (e.refStopp) {
      ende_ = TlptFahrtEnde::Schalter;
      aus_.fehler = "the reference input stopped the program; the position is exact";
      return kCtlSchalter;
    }
    return kCtlOk;
  }

  // One segment under exact stop: one vector move.
  int genauFahren(const TAktion& x) {
    TAchsWerte delta{};
    // Measured from where the machine stands to the absolute target, so no rounding adds up over
    // many segments.
    for (size_t i = 0; i < 3; ++i) delta[i] = x.segment.zielSchritte[i] - m_.stand.schritte[i];
    const auto r = fahrtRaten(m_.profil, delta, x.segment.eilgang ? 0.0 : x.segment.vorschubMmMin);
    planBisS_ = x.planEndeS;
    // Without rates there is no move; the segment counts as done and its planned time as spent.
    if (!r) {
      planJetzt_ = x.planEndeS;
      return kCtlOk;
    }
    genauAnfang_ = lptZyklen.load(std::memory_order_relaxed);
    // Nonzero marks an exact-stop move as running for zeigen, hence the start count is set before
    // it and it returns to 0 after the move.
    genauZyklen_ = static_cast<uint64_t>(std::max({std::llabs(delta[0]), std::llabs(delta[1]), std::llabs(delta[2])}));
    const TFahrtBericht b = maschineFahren(m_, delta, r->startFreq, r->arbeitsFreq, r->rampenLaenge);
    genauZyklen_ = 0;
    planJetzt_ = x.planEndeS;
    if (!b.fehler.empty()) {
      aus_.fehler = b.fehler;
      return kCtlNichtVerfuegbar;
    }
    ende_ = b.ende;
    if (b.ende == TlptFahrtEnde::Schalter) {
      aus_.fehler = "the reference input stopped the program; the position is exact";
      return kCtlSchalter;
    }
    return kCtlOk;
  }

  void verweilen(double s) {
    const int64_t f = lptFrequenz;
    // The end is fixed once and waited for in slices of at most 10 ms, so an abort is noticed soon
    // and late wake-ups do not add up: 25 ms are waited as 10, 10 and 5.
    const int64_t ende = lptZaehlerJetzt() + static_cast<int64_t>(s * static_cast<double>(f));
    for (int64_t jetzt; (jetzt = lptZaehlerJetzt()) < ende && !lptAbbruchAngefordert();)
      lptWarteTicks(static_cast<int32_t>(std::min<int64_t>(ende - jetzt, f / 100)));
  }

  // Until E1 is high (or the reference input active, as wait-e1), or Enter.
  bool pausieren(const std::string& text) {
    melden("pause: " + text + (a_.enterWeiter ? "; E1 high (pin 13) or Enter continues"
                                               : "; waiting for E1 high (pin 13) alone, no terminal to press Enter"));
    const int64_t stueck = lptFrequenz / 20;
    for (;;) {
      if (lptAbbruchAngefordert()) return false;
      // Slices of 50 ms, between which the abort and the keyboard get their turn.
      if (lptWarteAufE1Bis(stueck)) return true;
      if (a_.enterWeiter) {
        pollfd p{STDIN_FILENO, POLLIN, 0};
        // Timeout 0, as the wait for E1 above already paces the loop.
        if (poll(&p, 1, 0) > 0) {
          char c = 0;
          // Takes the rest of the typed line too, so that one Enter does not also end the next
          // pause.
          while (read(STDIN_FILENO, &c, 1) == 1 && c != '\n') {
          }
          return true;
        }
      }
    }
  }

  int schleife() {
    for (;;) {
      if (lptAbbruchAngefordert()) {
        ende_ = TlptFahrtEnde::Abbruch;
        return kCtlOk;
      }
      TAktion& x = q_.vorne();
      zeile_ = x.zeile;
      int status = kCtlOk;
      switch (x.art) {
        case TAktion::Art::Segment:
          if (gcodeUeberschleifen(x.segment)) {
            status = bahnFahren();  // takes its segments from the queue itself
          } else {
            status = genauFahren(x);
            q_.weg();
          }
          // No weg for segments here: bahnFahren has popped what it ran, and x may no longer
          // exist. A move can return kCtlOk and still end the run, which is why ende_ is tested as
          // well.
          if (status != kCtlOk || ende_ != TlptFahrtEnde::Fertig) return status;
          continue;
        case TAktion::Art::Verweilen:
          verweilen(x.wert);
          planJetzt_ = x.planEndeS;
          break;
        case TAktion::Art::Ausgang:
          lptSetAusgang(x.pin, x.an ? 1 : 0);
          gesetzt_[x.pin] = x.an;
          aus_.zeilen.push_back(std::to_string(x.zeile) + ": output pin " + std::to_string(x.pin) +
                                (x.an ? " on" : " off"));
          break;
        case TAktion::Art::Pause:
          // The result is not needed: after an abort the next round finds the request itself.
          if (!x.optional || a_.optionalerHalt) pausieren(x.text);
          break;
        case TAktion::Art::WartenE1: {
          melden("waiting for E1 high (pin 13), at most " + mm3(x.wert) + " s");
          const double ticks = x.wert * static_cast<double>(lptFrequenz);
          // The cap avoids converting a double beyond the range of int64_t, which is undefined;
          // such a wait is in effect endless.
          const bool offen = lptWarteAufE1Bis(ticks >= 9e18 ? INT64_MAX : static_cast<int64_t>(ticks));
          if (!offen && !lptAbbruchAngefordert()) {
            aus_.fehler = a_.datei + ":" + std::to_string(x.zeile) + ": E1 did not go high within " + mm3(x.wert) +
                          " s; the program stops here";
            return kCtlZeitAbgelaufen;
          }
          break;
        }
        case TAktion::Art::Hinweis:
          melden("note: " + x.text);
          break;
        case TAktion::Art::Ende:
          // The one place that sets it, so every other way out of the loop leads to ausschalten.
          fertig_ = true;
          return kCtlOk;
        case TAktion::Art::Fehler:
          aus_.fehler = x.text + " (the program changed while it ran?)";
          return kCtlNichtVerfuegbar;
      }
      q_.weg();
    }
  }

 public:
  // After a run that did not reach its end: the spindle and coolant the
  // program switched on go off, so that nothing turns at a stopped machine.
  std::vector<int> ausschalten() {
    const TAusgaenge& a = m_.profil.ausgaenge;
    std::vector<int> aus;
    for (int pin : {a.spindel, a.spindelRichtung, a.flut, a.nebel})
      if (pin != 0 && gesetzt_[pin]) {
        lptSetAusgang(pin, 0);
        gesetzt_[pin] = false;
        aus.push_back(pin);
      }
    return aus;
  }
  long zeile() const { return zeile_; }
  bool fertig() const { return fertig_; }
  TlptFahrtEnde ende() const { return ende_; }

 private:
  TMaschine& m_;
  const TGcodeLaufAuftrag& a_;
  TCtlAusgabe& aus_;
  TSchlange q_;
  std::thread erzeuger_;
  TStand stand_;
  std::map<int, bool> gesetzt_;  // outputs as the program left them
  long zeile_ = 0;
  bool fertig_ = false;
  // Fertig lets schleife go on; anything else ends the run after the current move.
  TlptFahrtEnde ende_ = TlptFahrtEnde::Fertig;
  // Progress: planned seconds done at rest, and of the move running.
  double planJetzt_ = 0, planBisS_ = 0, planNachBahn_ = 0;
  uint64_t genauAnfang_ = 0, genauZyklen_ = 0;
  std::atomic<bool> inBahn_{false};
  int64_t beginn_ = 0, letzte_ = 0;  // monotonic ns
  bool gezeigt_ = false;
};

}  // namespace

int gcodeMaschineLaufen(TMaschine& m, const TGcodeLaufAuftrag& auftrag, TCtlAusgabe& aus) {
  TLauf lauf(m, auftrag, aus);
  const int status = lauf.laufen();
  const TProfil& p = m.profil;
  auto& j = aus.json["gcode"];
  j["file"] = auftrag.datei;
  j["finished"] = lauf.fertig();
  j["line"] = lauf.zeile();
  nlohmann::ordered_json pos;
  std::string zeile = "position:";
  for (size_t i = 0; i < 3; ++i) {
    const double mm = schritteZuMm(p.achsen[i], m.stand.schritte[i]);
    // Rounded to micrometres for the JSON: 12.34567 becomes 12.346.
    pos[std::string(1, kAchsBuchstaben[i])] = std::round(mm * 1000) / 1000;
    zeile += std::string(" ") + static_cast<char>('X' + i) + "=" + mm3(mm);
  }
  j["position_mm"] = pos;
  // Comes after laufen has returned, so no later action can switch an output on again.
  if (!lauf.fertig()) {
    const std::vector<int> pins = lauf.ausschalten();
    if (!pins.empty()) {
      std::string t = "outputs off:";
      for (int pin : pins) t += " pin " + std::to_string(pin);
      aus.zeilen.push_back(t + " (spindle and coolant of the program)");
      j["outputs_off"] = pins;
    }
  }
  // Tested first, so an abort request that arrives after the last action does not turn a finished
  // program into an aborted one.
  if (lauf.fertig()) {
    aus.zeilen.push_back("gcode: " + auftrag.datei + " ran to its end (line " + std::to_string(lauf.zeile()) + ")");
  } else if (lptAbbruchAngefordert() || lauf.ende() == TlptFahrtEnde::Abbruch) {
    j["aborted"] = true;
    aus.zeilen.push_back("gcode: aborted in line " + std::to_string(lauf.zeile()) + " of " + auftrag.datei);
  } else {
    aus.zeilen.push_back("gcode: stopped in line " + std::to_string(lauf.zeile()) + " of " + auftrag.datei);
  }
  // The step counts stand beside the millimetres because they are the stored position itself,
  // without rounding.
  aus.zeilen.push_back(zeile + " mm (steps X=" + std::to_string(m.stand.schritte[0]) +
                       " Y=" + std::to_string(m.stand.schritte[1]) + " Z=" + std::to_string(m.stand.schritte[2]) +
                       ")");
  // Still kCtlOk after an abort; the caller checks for the abort request itself.
  return status;
}
