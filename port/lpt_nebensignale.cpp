#include "lpt_nebensignale.h"

#include <sys/prctl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "lpt_abbruch.h"
#include "lpt_not_halt.h"
#include "lpt_treiber.h"
#include "lpt_zaehler.h"
#include "zeko_lpt.h"

namespace {

// Between moves the thread sleeps until shortly before an edge and reads the
// counter for the rest: a wake-up from sleep comes tens of microseconds late.
constexpr double kWachVorlaufS = 60e-6;

// One square wave: edges counted from one start, so that a late write never
// moves the edges after it.
struct TWelle {
  const TlptLeitung* leitung = nullptr;
  double periode = 0;   // counter ticks
  double hoch = 0;      // ticks high in each period (duty x period)
  bool pegel = false;   // what the line shows now
  bool geschrieben = false;

  // The level the wave has at t.
  bool soll(int64_t t, int64_t start) const {
    if (hoch <= 0) return false;
    if (hoch >= periode) return true;
    const double d = static_cast<double>(t - start);
    return std::fmod(d, periode) < hoch;
  }
  // Ticks from t to the wave's next edge.
  int64_t bisKante(int64_t t, int64_t start) const {
    if (hoch <= 0 || hoch >= periode) return -1;
    const double d = std::fmod(static_cast<double>(t - start), periode);
    const double r = d < hoch ? hoch - d : periode - d;
    return std::max<int64_t>(1, static_cast<int64_t>(std::ceil(r)));
  }
};

TlptNebensignale gSignale;
std::atomic<bool> gEingerichtet{false};
std::atomic<bool> gGehalten{false};
std::atomic<double> gAnteil{0.0};

// What the holder of the signals owns (the thread or a step loop).
TWelle gPumpe, gPwm;
int64_t gStart = 0;
bool gGestoppt = false;  // lines at rest for an E-stop or an abort

std::mutex gSperre;
std::condition_variable gWecker;
// Step loops that want the signals or hold them: the thread sees it even
// while it reads the counter for an edge close ahead.
std::atomic<int> gFahrten{0};
// Set without the lock: the thread may be reading the counter for an edge
// close ahead, holding it.
std::atomic<bool> gEnde{false};
std::thread gFaden;
// Inside a TlptNebenFahrt on this thread: only then may it write the lines.
thread_local int tFahrt = 0;
// Port accesses of other threads while the signals are held.
std::atomic<uint64_t> gFremdZugriffe{0};
uint64_t gFremdGesehen = 0;  // the holder's

void schreiben(const TlptLeitung& l, bool pegel) {
  const uint16_t port = l.reg == TlptRegister::Daten ? lptDatenPort : lptSteuerPort;
  uint32_t wert = 0;
  if (!GetPortVal(port, &wert, 1)) return;
  const bool bit = pegel != l.invertiert;
  SetPortVal(port, bit ? (wert | l.maske()) : (wert & ~uint32_t{l.maske()}), 1);
}

void welleSetzen(TWelle& w, bool pegel) {
  if (w.leitung == nullptr || (w.geschrieben && w.pegel == pegel)) return;
  schreiben(*w.leitung, pegel);
  w.pegel = pegel;
  w.geschrieben = true;
}

void bereitSetzen(bool aktiv) {
  if (gSignale.bereit != nullptr) schreiben(*gSignale.bereit, aktiv == gSignale.bereitAktivHigh);
}

void ruhe() {
  welleSetzen(gPumpe, false);
  welleSetzen(gPwm, false);
}

void bedienen(int64_t jetzt) {
  const bool notHalt = lptNotHaltAusgeloest();
  if (notHalt || lptAbbruchAngefordert()) {
    if (!gGestoppt) {
      ruhe();
      if (notHalt) bereitSetzen(false);
      gGestoppt = true;
    }
    return;
  }
  if (gGestoppt) {
    // Released (an abort is over, the E-stop was reset): on from here.
    bereitSetzen(true);
    gGestoppt = false;
  }
  if (const uint64_t f = gFremdZugriffe.load(std::memory_order_relaxed); f != gFremdGesehen) {
    // Another thread wrote a register between two of our writes: a line of
    // ours may hold an older level now. Written afresh from the register.
    gFremdGesehen = f;
    gPumpe.geschrieben = gPwm.geschrieben = false;
  }
  gPwm.hoch = gPwm.periode * gAnteil.load(std::memory_order_relaxed);
  welleSetzen(gPumpe, gPumpe.soll(jetzt, gStart));
  welleSetzen(gPwm, gPwm.soll(jetzt, gStart));
}

int64_t bisNaechste(int64_t t) {
  int64_t n = -1;
  for (const TWelle* w : {&gPumpe, &gPwm}) {
    if (w->leitung == nullptr) continue;
    const int64_t k = w->bisKante(t, gStart);
    if (k >= 0) n = n < 0 ? k : std::min(n, k);
  }
  return n;
}

void faden() {
  // The kernel's default timer slack alone would make every wake-up 50 us late.
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  tFahrt = 1;  // this thread holds the lines whenever it runs
  std::unique_lock<std::mutex> lk(gSperre);
  const int64_t vorlauf = static_cast<int64_t>(kWachVorlaufS * static_cast<double>(lptFrequenz));
  while (!gEnde.load(std::memory_order_acquire)) {
    if (gFahrten.load(std::memory_order_acquire) > 0) {
      gWecker.wait(lk);
      continue;
    }
    const int64_t jetzt = lptZaehlerJetzt();
    bedienen(jetzt);
    const int64_t n = gGestoppt ? -1 : bisNaechste(jetzt);
    if (n >= 0 && n <= vorlauf) continue;  // close: read the counter again
    // Nothing due soon (or nothing runs: look again now and then for the
    // end of an abort).
    const double s = n < 0 ? 1e-3 : static_cast<double>(n - vorlauf) / static_cast<double>(lptFrequenz);
    gWecker.wait_for(lk, std::chrono::duration<double>(std::min(s, 1e-3)));
  }
}

}  // namespace

void lptSetNebensignale(const TlptNebensignale& s) {
  gSignale = s;
  gPumpe = {};
  gPwm = {};
  gPumpe.leitung = s.pumpeHz > 0 ? s.pumpe : nullptr;
  gPwm.leitung = s.pwmHz > 0 ? s.pwm : nullptr;
  gEingerichtet.store(gPumpe.leitung != nullptr || gPwm.leitung != nullptr || s.bereit != nullptr,
                      std::memory_order_relaxed);
}

bool lptNebensignaleEingerichtet() { return gEingerichtet.load(std::memory_order_relaxed); }

void lptSetSpindelAnteil(double anteil) {
  if (!(anteil > 0)) anteil = 0;  // NaN too
  gAnteil.store(std::min(anteil, 1.0), std::memory_order_relaxed);
}

double lptSpindelAnteil() { return gAnteil.load(std::memory_order_relaxed); }

void lptNebensignaleHalten() {
  if (!lptNebensignaleEingerichtet() || gGehalten.load(std::memory_order_relaxed) || lptFrequenz <= 0) return;
  {
    std::lock_guard<std::mutex> lk(gSperre);
    const double f = static_cast<double>(lptFrequenz);
    if (gPumpe.leitung != nullptr) {
      gPumpe.periode = f / gSignale.pumpeHz;
      gPumpe.hoch = gPumpe.periode / 2;
    }
    if (gPwm.leitung != nullptr) gPwm.periode = f / gSignale.pwmHz;
    gPumpe.geschrieben = gPwm.geschrieben = false;
    gGestoppt = true;  // the first service switches the enable line on
    gStart = lptZaehlerJetzt();
    gEnde.store(false, std::memory_order_relaxed);
    bedienen(gStart);
  }
  gGehalten.store(true, std::memory_order_relaxed);
  gFaden = std::thread(faden);
}

void lptNebensignaleLoslassen() {
  if (!gGehalten.load(std::memory_order_relaxed)) return;
  gEnde.store(true, std::memory_order_release);
  {
    std::lock_guard<std::mutex> lk(gSperre);  // the thread is reading or waiting
  }
  gWecker.notify_all();
  gFaden.join();
  ruhe();
  bereitSetzen(false);
  gGehalten.store(false, std::memory_order_relaxed);
}

bool lptNebensignaleGehalten() { return gGehalten.load(std::memory_order_relaxed); }

void lptNebensignaleBedienen(int64_t jetzt) {
  if (tFahrt > 0) bedienen(jetzt);
}

int64_t lptNebensignaleBisNaechste(int64_t t) {
  return gGehalten.load(std::memory_order_relaxed) ? bisNaechste(t) : -1;
}

TlptNebenFahrt::TlptNebenFahrt() : aktiv_(gGehalten.load(std::memory_order_relaxed)) {
  if (!aktiv_) return;
  gFahrten.fetch_add(1, std::memory_order_acq_rel);
  // The thread finishes what it writes and waits; from here on the lines
  // are this thread's.
  std::lock_guard<std::mutex> lk(gSperre);
  ++tFahrt;
}

TlptNebenFahrt::~TlptNebenFahrt() {
  if (!aktiv_) return;
  // A move ended by an E-stop or an abort stops the lines here, not at the
  // thread's next look.
  bedienen(lptZaehlerJetzt());
  --tFahrt;
  {
    std::lock_guard<std::mutex> lk(gSperre);
    gFahrten.fetch_sub(1, std::memory_order_acq_rel);
  }
  gWecker.notify_all();
}

TlptPortZugriff::TlptPortZugriff() : aktiv_(tFahrt == 0 && gGehalten.load(std::memory_order_acquire)) {
  if (!aktiv_) return;
  gFahrten.fetch_add(1, std::memory_order_acq_rel);
  gSperre.lock();
}

TlptPortZugriff::~TlptPortZugriff() {
  if (!aktiv_) return;
  gFremdZugriffe.fetch_add(1, std::memory_order_relaxed);
  gFahrten.fetch_sub(1, std::memory_order_acq_rel);
  gSperre.unlock();
  gWecker.notify_all();
}
