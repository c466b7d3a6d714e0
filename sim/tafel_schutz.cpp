#include "tafel_schutz.h"

#include <signal.h>
#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <mutex>

namespace sim {
namespace {

// More than any program maps: the writer's Tafel and a view's or two.
constexpr size_t kPlaetze = 16;

struct TBereich {
  std::atomic<uintptr_t> anfang{0};
  std::atomic<size_t> laenge{0};
};

TBereich gBereiche[kPlaetze];
std::atomic<bool> gAbgeschnitten{false};
struct sigaction gVorher {};
std::once_flag gEingerichtet;

void busFehler(int signal, siginfo_t* info, void* kontext) {
  const auto adresse = reinterpret_cast<uintptr_t>(info->si_addr);
  if (info->si_code > 0) {  // raised by the kernel for an access, not sent
    for (TBereich& b : gBereiche) {
      const uintptr_t anfang = b.anfang.load(std::memory_order_acquire);
      const size_t laenge = b.laenge.load(std::memory_order_acquire);
      if (anfang == 0 || adresse < anfang || adresse - anfang >= laenge) continue;
      // mmap is a plain system call: safe here in practice, and the access
      // is retried on the new pages when the handler returns.
      void* p = mmap(reinterpret_cast<void*>(anfang), laenge, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
      if (p != MAP_FAILED) {
        gAbgeschnitten.store(true, std::memory_order_relaxed);
        return;
      }
    }
  }
  // Not ours: whoever handled it before, or the default (the access then
  // faults again and ends the process as it would have).
  if ((gVorher.sa_flags & SA_SIGINFO) != 0 && gVorher.sa_sigaction != nullptr) {
    gVorher.sa_sigaction(signal, info, kontext);
    return;
  }
  if (gVorher.sa_handler != SIG_DFL && gVorher.sa_handler != SIG_IGN && gVorher.sa_handler != nullptr) {
    gVorher.sa_handler(signal);
    return;
  }
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  sigaction(SIGBUS, &standard, nullptr);
  if (info->si_code <= 0) raise(SIGBUS);
}

void einrichten() {
  struct sigaction sa {};
  sa.sa_sigaction = busFehler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_SIGINFO | SA_RESTART;
  sigaction(SIGBUS, &sa, &gVorher);
}

}  // namespace

void tafelSchuetzen(void* anfang, size_t laenge) {
  std::call_once(gEingerichtet, einrichten);
  for (TBereich& b : gBereiche) {
    uintptr_t frei = 0;
    if (b.anfang.load(std::memory_order_relaxed) != 0) continue;
    b.laenge.store(laenge, std::memory_order_release);
    if (b.anfang.compare_exchange_strong(frei, reinterpret_cast<uintptr_t>(anfang), std::memory_order_acq_rel))
      return;
  }
}

void tafelFreigeben(void* anfang) {
  for (TBereich& b : gBereiche) {
    auto a = reinterpret_cast<uintptr_t>(anfang);
    if (b.anfang.compare_exchange_strong(a, 0, std::memory_order_acq_rel)) return;
  }
}

bool tafelAbgeschnitten() { return gAbgeschnitten.load(std::memory_order_relaxed); }

}  // namespace sim
