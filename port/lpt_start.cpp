// Launching a motion command: a fresh worker per command, the caller sleeping
// until it is done, its observer called every 10 ms. While the worker runs, the calling thread
// touches nothing of the port library.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "lpt_bahn.h"
#include "lpt_fortschritt.h"
#include "lpt_pruefnaht.h"
#include "zeko_lpt.h"
#include "zeko_lptT.h"

namespace {

std::atomic<int64_t> gPollUs{kLptPollIntervall.count()};
std::function<void()> gBeobachter;

// The caller looks for the end every millisecond, so that the next command
// (the next chain of a program) follows within one; the observer still runs
// once per poll interval.
constexpr std::chrono::microseconds kEndeBlick{1000};

void ausfuehren(const std::unique_ptr<TlptT>& t) {
  using Uhr = std::chrono::steady_clock;
  t->Resume();
  const std::chrono::microseconds intervall(gPollUs.load());
  Uhr::time_point beobachten = Uhr::now() + intervall;
  while (!t->FahrtAuftrag.fertig.load()) {
    std::this_thread::sleep_for(std::min(intervall, kEndeBlick));
    if (Uhr::now() < beobachten || t->FahrtAuftrag.fertig.load()) continue;
    beobachten += intervall;
    if (gBeobachter) gBeobachter();
  }
  // Releasing the worker joins its thread, which is about to return.
}

std::unique_ptr<TlptT> neuerWorker() {
  auto t = std::make_unique<TlptT>();
  t->SetPriority(TThreadPrioritaet::Normal);
  t->SetPriority(TThreadPrioritaet::Hoechste);
  t->SetPriority(TThreadPrioritaet::Zeitkritisch);
  return t;
}

}  // namespace

std::atomic<uint64_t> lptZyklen{0};

void lptSetBeobachter(std::function<void()> beobachter) { gBeobachter = std::move(beobachter); }

void lptSetPollIntervall(std::chrono::microseconds intervall) { gPollUs.store(intervall.count()); }

bool lptStartVektorfahrt(int32_t x, int32_t y, int32_t z, int32_t startFreq, int32_t arbeitsFreq,
                         int32_t rampenLaenge) {
  const auto t = neuerWorker();
  TFahrtAuftrag& a = t->FahrtAuftrag;
  a.xSchritte = x;
  a.ySchritte = y;
  a.zSchritte = z;
  a.startFreq = startFreq;
  a.arbeitsFreq = arbeitsFreq;
  a.rampenLaenge = rampenLaenge;
  a.istVektorfahrt = true;
  ausfuehren(t);
  return true;
}

void lptStartReferenzfahrt(char achse, int32_t offset, int32_t startFreq, int32_t refFreq,
                           int32_t rampenLaenge) {
  const auto t = neuerWorker();
  TFahrtAuftrag& a = t->FahrtAuftrag;
  a.achse = achse;
  a.offset = offset;
  a.startFreq = startFreq;
  a.arbeitsFreq = refFreq;
  a.rampenLaenge = rampenLaenge;
  a.istVektorfahrt = false;
  ausfuehren(t);
}

TlptBahnErgebnis lptStartBahnGeplant(TlptBahnElementQuelle quelle, const TBahnGrenzen& g, const TlptBahnTakt& takt) {
  TlptBahnAuftrag auftrag{std::move(quelle), g, takt, {}};
  const auto t = neuerWorker();
  t->FahrtAuftrag.bahn = &auftrag;
  ausfuehren(t);
  return auftrag.ergebnis;
}
