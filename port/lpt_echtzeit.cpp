#include "lpt_echtzeit.h"

#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>

namespace {

std::atomic<TEchtzeitWahl> gWahl{TEchtzeitWahl::Automatisch};
std::once_flag gGesagt;
std::once_flag gSpeicher;
std::string gSpeicherBericht;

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

// Pins the calling thread; returns the CPU or -1.
int cpuFestlegen() {
  cpu_set_t erlaubt;
  CPU_ZERO(&erlaubt);
  if (sched_getaffinity(0, sizeof erlaubt, &erlaubt) != 0) return -1;
  int cpu = -1;
  if (const char* wunsch = std::getenv("OSTREL_CPU")) {
    char* ende = nullptr;
    const long n = std::strtol(wunsch, &ende, 10);
    if (ende != wunsch && *ende == '\0' && n >= 0 && n < CPU_SETSIZE &&
        CPU_ISSET(static_cast<int>(n), &erlaubt))
      cpu = static_cast<int>(n);
  }
  for (int i = CPU_SETSIZE - 1; cpu < 0 && i >= 0; --i)
    if (CPU_ISSET(i, &erlaubt)) cpu = i;
  if (cpu < 0) return -1;
  cpu_set_t eine;
  CPU_ZERO(&eine);
  CPU_SET(cpu, &eine);
  return sched_setaffinity(0, sizeof eine, &eine) == 0 ? cpu : -1;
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
TEchtzeitWahl lptEchtzeitWahl() { return gWahl.load(); }

std::string lptEchtzeitEinrichten() {
  const TEchtzeitWahl wahl = gWahl.load();
  std::string bericht = "motion worker: ";
  bool verbesserlich = false;  // worth telling the user how to get better timing
  if (wahl == TEchtzeitWahl::Unveraendert) {
    bericht += "scheduling left as it is";
  } else {
    const long rt = rtLaufzeit();
    const bool fifoErlaubt = wahl == TEchtzeitWahl::Fifo || (wahl == TEchtzeitWahl::Automatisch && rt == -1);
    const bool fifo = fifoErlaubt && fifoNehmen();
    verbesserlich = !fifo || rt != -1;
    if (fifo) {
      bericht += "SCHED_FIFO " + std::to_string(sched_get_priority_max(SCHED_FIFO));
      if (rt != -1) bericht += " (real-time throttling is on: expect a pause once a second)";
    } else {
      const int nice = niceNehmen();
      bericht += "normal scheduling at nice " + std::to_string(nice);
      if (wahl == TEchtzeitWahl::Automatisch && rt != -1)
        bericht += " (SCHED_FIFO not taken: real-time throttling is on, sched_rt_runtime_us=" +
                   std::to_string(rt) + ")";
      else if (fifoErlaubt)
        bericht += " (SCHED_FIFO refused: no rtprio limit or CAP_SYS_NICE)";
    }
    const int cpu = cpuFestlegen();
    bericht += cpu >= 0 ? ", CPU " + std::to_string(cpu) : ", not pinned";
    std::call_once(gSpeicher, speicherSperren);
    bericht += ", " + gSpeicherBericht;
  }
  std::call_once(gGesagt, [&bericht, verbesserlich] {
    std::string zeile = std::string(program_invocation_short_name) + ": " + bericht + "\n";
    if (verbesserlich)
      zeile += std::string(program_invocation_short_name) +
               ": for steadier steps see \"Step timing\" in the README (rtprio limit or CAP_SYS_NICE, "
               "sched_rt_runtime_us=-1, an isolated CPU with OSTREL_CPU)\n";
    std::fputs(zeile.c_str(), stderr);
  });
  return bericht;
}
