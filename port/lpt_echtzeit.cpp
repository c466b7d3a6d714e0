#include "lpt_echtzeit.h"

#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>

#include "lpt_meldung.h"

namespace {

std::atomic<TEchtzeitWahl> gWahl{TEchtzeitWahl::Automatisch};
std::once_flag gGesagt;
std::once_flag gSpeicher;
std::string gSpeicherBericht;
std::mutex gStandSperre;
std::optional<TEchtzeitStand> gStand;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitizer = true;
#else
constexpr bool kSanitizer = false;
#endif
#else
constexpr bool kSanitizer = false;
#endif

// -1 when real-time throttling is off; 0 when unknown.
long rtLaufzeit() {
  std::ifstream f("/proc/sys/kernel/sched_rt_runtime_us");
  long us = 0;
  if (!(f >> us)) return 0;
  return us;
}

// Locks all memory once per process. With MCL_FUTURE every later mapping is
// locked too, so it is taken only where the lock limit cannot run out.
void speicherSperren() {
  if (kSanitizer) {
    gSpeicherBericht = "memory not locked (sanitizer build)";
    return;
  }
  rlimit lim{};
  getrlimit(RLIMIT_MEMLOCK, &lim);
  if (geteuid() != 0 && lim.rlim_cur != RLIM_INFINITY) {
    gSpeicherBericht = "memory not locked (RLIMIT_MEMLOCK is limited)";
    return;
  }
  if (mlockall(MCL_CURRENT | MCL_FUTURE) == 0) {
    gSpeicherBericht = "memory locked";
  } else {
    gSpeicherBericht = std::string("memory not locked (") + std::strerror(errno) + ")";
  }
}

// The first CPU of a kernel CPU list such as "2-3,5", or -1.
int ersteCpu(const std::string& liste) {
  char* ende = nullptr;
  const long n = std::strtol(liste.c_str(), &ende, 10);
  return ende != liste.c_str() && n >= 0 && n < CPU_SETSIZE ? static_cast<int>(n) : -1;
}

// Pins the calling thread to a CPU set aside for it: OSTREL_CPU, else the
// first CPU the kernel keeps out of its own scheduling (isolcpus=). Without
// one the thread stays free to move: pinned to a CPU that other work shares
// it waits there while another CPU idles. Returns the CPU or -1.
int cpuFestlegen() {
  int cpu = -1;
  if (const char* wunsch = std::getenv("OSTREL_CPU")) {
    char* ende = nullptr;
    const long n = std::strtol(wunsch, &ende, 10);
    if (ende != wunsch && *ende == '\0' && n >= 0 && n < CPU_SETSIZE) cpu = static_cast<int>(n);
  } else {
    std::ifstream f("/sys/devices/system/cpu/isolated");
    std::string liste;
    if (std::getline(f, liste)) cpu = ersteCpu(liste);
  }
  if (cpu < 0) return -1;
  cpu_set_t eine;
  CPU_ZERO(&eine);
  CPU_SET(cpu, &eine);
  return sched_setaffinity(0, sizeof eine, &eine) == 0 ? cpu : -1;
}

// With autogroup scheduling (the kernel default) a thread's nice value ranks
// it only inside its own session; other sessions compete as whole groups, so
// a busy desktop halves the worker's share however low its nice value. The
// session's group is lowered too while a move runs, and restored after.
std::mutex gGruppeSperre;
std::optional<int> gGruppeVorher;  // the session group's nice before the move

std::optional<int> gruppenNice() {
  std::ifstream f("/proc/self/autogroup");  // "/autogroup-123 nice 0"
  std::string name, wort;
  int nice = 0;
  if (!(f >> name >> wort >> nice) || wort != "nice") return std::nullopt;
  return nice;
}

bool gruppenNiceSetzen(int nice) {
  std::ofstream f("/proc/self/autogroup");
  f << nice << std::flush;
  return static_cast<bool>(f);
}

// Returns the group's nice value now, or nullopt without autogroup.
std::optional<int> gruppeSenken() {
  std::ifstream an("/proc/sys/kernel/sched_autogroup_enabled");
  int aktiv = 0;
  if (!(an >> aktiv) || aktiv != 1) return std::nullopt;
  const std::optional<int> vorher = gruppenNice();
  if (!vorher) return std::nullopt;
  std::lock_guard<std::mutex> sperre(gGruppeSperre);
  for (int n = -20; n < *vorher; ++n) {
    if (gruppenNiceSetzen(n)) {
      if (!gGruppeVorher) gGruppeVorher = vorher;
      return n;
    }
  }
  return vorher;
}

bool fifoNehmen() {
  sched_param p{};
  p.sched_priority = sched_get_priority_max(SCHED_FIFO);
  return sched_setscheduler(0, SCHED_FIFO, &p) == 0;
}

// The lowest nice value this thread may take (-20 with CAP_SYS_NICE or a
// matching RLIMIT_NICE); returns the value it got.
int niceNehmen() {
  for (int n = -20; n < 0; ++n)
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), n) == 0) return n;
  errno = 0;
  const int jetzt = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
  return errno == 0 ? jetzt : 0;
}

}  // namespace

void lptSetEchtzeitWahl(TEchtzeitWahl wahl) { gWahl.store(wahl); }

TKernelArt lptKernelArt() {
  TKernelArt k;
  utsname u{};
  if (uname(&u) == 0) {
    k.release = u.release;
    k.preemptRt = std::strstr(u.version, "PREEMPT_RT") != nullptr;
  }
  std::ifstream f("/sys/kernel/realtime");
  int rt = 0;
  if (f >> rt && rt == 1) k.preemptRt = true;
  return k;
}

std::string lptKernelBericht() {
  const TKernelArt k = lptKernelArt();
  return "kernel " + (k.release.empty() ? std::string("unknown") : k.release) +
         (k.preemptRt ? " (PREEMPT_RT)" : " (not PREEMPT_RT)");
}

std::string lptEchtzeitEinrichten() {
  const TEchtzeitWahl wahl = gWahl.load();
  std::string bericht = "motion worker: ";
  bool verbesserlich = false;  // worth telling the user how to get better timing
  if (wahl == TEchtzeitWahl::Unveraendert) {
    bericht += "scheduling left as it is";
  } else {
    const long rt = rtLaufzeit();
    const bool preemptRt = lptKernelArt().preemptRt;
    const bool fifoErlaubt =
        wahl == TEchtzeitWahl::Fifo || (wahl == TEchtzeitWahl::Automatisch && (rt == -1 || preemptRt));
    const bool fifo = fifoErlaubt && fifoNehmen();
    verbesserlich = !fifo || rt != -1;
    if (fifo) {
      bericht += "SCHED_FIFO " + std::to_string(sched_get_priority_max(SCHED_FIFO));
      if (rt != -1) bericht += " (real-time throttling is on: expect a pause once a second)";
    } else {
      const int nice = niceNehmen();
      bericht += "normal scheduling at nice " + std::to_string(nice);
      if (const std::optional<int> gruppe = gruppeSenken())
        bericht += ", session group at nice " + std::to_string(*gruppe);
      if (fifoErlaubt)
        bericht += " (SCHED_FIFO refused: no rtprio limit or CAP_SYS_NICE)";
      else if (wahl == TEchtzeitWahl::Automatisch && rt != -1)
        bericht += " (SCHED_FIFO not taken: real-time throttling is on, sched_rt_runtime_us=" +
                   std::to_string(rt) + ")";
    }
    const int cpu = cpuFestlegen();
    bericht += cpu >= 0 ? ", pinned to CPU " + std::to_string(cpu) : ", not pinned (no CPU set aside)";
    std::call_once(gSpeicher, speicherSperren);
    bericht += ", " + gSpeicherBericht;
  }
  {
    std::lock_guard<std::mutex> sperre(gStandSperre);
    gStand = TEchtzeitStand{bericht, verbesserlich};
  }
  // Whether the timing was bad is known only once the moves are done: the
  // command says so then (lptEchtzeitWarnung), once.
  std::call_once(gGesagt, [&bericht] { lptHinweis(bericht, THinweisStufe::Detail); });
  return bericht;
}

std::optional<TEchtzeitStand> lptEchtzeitStand() {
  std::lock_guard<std::mutex> sperre(gStandSperre);
  return gStand;
}

void lptEchtzeitBeenden() {
  std::lock_guard<std::mutex> sperre(gGruppeSperre);
  if (!gGruppeVorher) return;
  gruppenNiceSetzen(*gGruppeVorher);
  gGruppeVorher.reset();
}

namespace {
std::atomic<int64_t> gVerspaetung{0};
}  // namespace

void lptVerspaetungMerken(int64_t ticks) {
  int64_t bisher = gVerspaetung.load(std::memory_order_relaxed);
  while (ticks > bisher && !gVerspaetung.compare_exchange_weak(bisher, ticks, std::memory_order_relaxed)) {
  }
}

int64_t lptVerspaetungHoechst() { return gVerspaetung.load(std::memory_order_relaxed); }

void lptVerspaetungZuruecksetzen() { gVerspaetung.store(0, std::memory_order_relaxed); }

std::optional<std::string> lptEchtzeitWarnung(const std::optional<TEchtzeitStand>& stand, double spaetUs) {
  if (!stand || !stand->verbesserlich || !(spaetUs >= kEchtzeitMerklichUs)) return std::nullopt;
  char zahl[32];
  std::snprintf(zahl, sizeof zahl, "%.0f", spaetUs);
  return std::string("step timing: a step came ") + zahl +
         " us late on this PC; run `ostrelctl latency` and keep the working rates below the highest step rate it "
         "reports (\"Step timing\" in the README tells how to do better)";
}
