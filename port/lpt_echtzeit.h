#pragma once
// How the motion worker gets its processor. Busy-waited step timing is only
// as good as the scheduling behind it, and on Linux "highest priority" has a
// catch: a SCHED_FIFO thread that busy-waits is stopped by real-time
// throttling for about 50 ms once a second (sched_rt_runtime_us = 950000 on
// stock kernels), which leaves a 50 ms hole in every move longer than a
// second. So the worker
//   - locks the process's memory (no page faults mid-move) where the limits
//     allow it without starving later allocations,
//   - pins itself to a CPU set aside for it (OSTREL_CPU=n, else the first
//     CPU isolated with isolcpus=), and stays free to move where none is:
//     measured, a thread pinned to a CPU that other work shares loses more
//     than it gains,
//   - takes SCHED_FIFO at the top priority on a PREEMPT_RT kernel (made for
//     it: interrupts run as threads below it) and where throttling is off
//     (sched_rt_runtime_us = -1), else the normal policy at the lowest nice
//     value permitted, and with autogroup scheduling lowers its session's
//     group to that value as well while the move runs (a thread's own nice
//     value counts only inside its session), else runs as it is,
// and tells once per process, through the message seam (lpt_meldung.h),
// what it got (a detail) and, where this PC allows better, where to read how
// (a note the user must see).

#include <optional>
#include <string>
#include <string_view>

enum class TEchtzeitWahl {
  Automatisch,  // as above
  Fifo,         // SCHED_FIFO at the top priority even where throttled
  Nice,         // normal policy at the lowest nice value permitted
  Unveraendert  // leave the thread as it is (memory and CPU too)
};

// Applies to workers started from now on.
void lptSetEchtzeitWahl(TEchtzeitWahl wahl);

// The kernel this runs on: its release, and whether it is a PREEMPT_RT
// kernel (/sys/kernel/realtime is 1, or its version names PREEMPT_RT).
struct TKernelArt {
  std::string release;    // uname -r
  bool preemptRt = false;
};
TKernelArt lptKernelArt();
// One line for reports: "kernel 6.1.0-28-rt-amd64 (PREEMPT_RT)" or
// "kernel 6.1.0-28-amd64 (not PREEMPT_RT)".
std::string lptKernelBericht();

// Sets up the calling thread as chosen and returns what it got, one line.
// The first call in a process also sends that line and the hint below as
// notes.
std::string lptEchtzeitEinrichten();

struct TEchtzeitStand {
  std::string bericht;  // what the last set-up got, one line
  bool verbesserlich;   // this PC allows better step timing
};
// What the last set-up in this process got; nothing before the first.
std::optional<TEchtzeitStand> lptEchtzeitStand();
// Undoes what outlives the thread (the session group's nice value); call it
// when the work is done.
void lptEchtzeitBeenden();

// How late the steps came: both step loops record the lateness of each
// late cycle (counter ticks past its planned time); the highest since the
// last reset is kept. Any thread.
void lptVerspaetungMerken(int64_t ticks);
int64_t lptVerspaetungHoechst();
void lptVerspaetungZuruecksetzen();

// A step this much later than planned is worth telling the user about.
inline constexpr double kEchtzeitMerklichUs = 100;

// The one note a command gives when its steps came late and this PC allows
// better timing: the measured figure and the one thing to do. nullopt
// when there is nothing to say (no worker ran, nothing late enough, or the
// scheduling is as good as this PC allows). spaetUs: the highest lateness.
std::optional<std::string> lptEchtzeitWarnung(const std::optional<TEchtzeitStand>& stand, double spaetUs);
