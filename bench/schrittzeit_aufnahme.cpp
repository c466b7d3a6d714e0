/*
 * Sits between the step loop and a real port back end, stamping the X clock's edges on the way
 * through. A write to the data register is compared with the previous one; a change of the clock
 * bit puts a counter reading into one of two preallocated arrays, and the write then goes on to
 * the wrapped back end. Room has to be reserved before recording, since edges that find none are
 * only counted.
 */
#include "schrittzeit_aufnahme.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

#include "lpt_zaehler.h"
#include "zeko_lpt.h"

namespace {

TThreadLage lageJetzt() {
  TThreadLage l;
  // Asked of the kernel: pthread_getschedparam may answer from a cache that
  // a thread inherits from its creator and that sched_setscheduler leaves
  // stale.
  l.politik = sched_getscheduler(0);
  sched_param p{};
  if (sched_getparam(0, &p) == 0) l.prioritaet = p.sched_priority;
  // getpriority may return -1 as a valid nice value, so only errno, cleared beforehand, tells an
  // error apart.
  errno = 0;
  const int n = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
  l.nice = errno == 0 ? n : 0;
  l.cpu = sched_getcpu();
  cpu_set_t erlaubt;
  CPU_ZERO(&erlaubt);
  l.gepinnt = sched_getaffinity(0, sizeof erlaubt, &erlaubt) == 0 && CPU_COUNT(&erlaubt) == 1;
  return l;
}

}  // namespace

std::string TThreadLage::text() const {
  std::string s;
  switch (politik) {
    case SCHED_FIFO:
      s = "SCHED_FIFO " + std::to_string(prioritaet);
      break;
    case SCHED_RR:
      s = "SCHED_RR " + std::to_string(prioritaet);
      break;
    case SCHED_OTHER:
      s = "normal, nice " + std::to_string(nice);
      break;
    default:
      s = "policy " + std::to_string(politik);
      break;
  }
  s += gepinnt ? ", pinned to CPU " + std::to_string(cpu) : ", not pinned";
  return s;
}

void TAufnahmeTreiber::reservieren(size_t kanten) {
  // Exactly this room, written once now so that no page fault lands in a
  // cycle.
  std::vector<int64_t>(kanten).swap(steigend_);
  std::vector<int64_t>(kanten).swap(fallend_);
  leeren();
}

// clear() keeps the capacity, so the room from reservieren serves the next recording too.
void TAufnahmeTreiber::leeren() {
  steigend_.clear();
  fallend_.clear();
  zugriffe_ = 0;
  verworfen_ = 0;
  lageOffen_ = true;
}

bool TAufnahmeTreiber::waehleBasis(uint16_t basis, std::string& grund) {
  daten_ = basis;
  return innen_->waehleBasis(basis, grund);
}

bool TAufnahmeTreiber::lesen(uint16_t port, uint8_t& wert) {
  ++zugriffe_;
  return innen_->lesen(port, wert);
}

void TAufnahmeTreiber::merken(std::vector<int64_t>& ziel) {
  // size() < capacity(): push_back never allocates here.
  if (ziel.size() < ziel.capacity())
    ziel.push_back(lptZaehlerStempel());
  else
    ++verworfen_;
}

bool TAufnahmeTreiber::schreiben(uint16_t port, uint8_t wert) {
  ++zugriffe_;
  // Queried once per recording, on the writing thread itself and before any edge is stamped, so
  // the system calls fall outside the first pulse.
  if (lageOffen_) {
    lage_ = lageJetzt();
    lageOffen_ = false;
  }
  if (port == daten_) {
    const uint8_t takt = static_cast<uint8_t>(lptBitBelegung.xTakt);
    // Only a change of the bit counts: writes that alter other lines while the clock stays high
    // record nothing.
    if ((wert & takt) != 0 && (letzterWert_ & takt) == 0) merken(steigend_);
    if ((wert & takt) == 0 && (letzterWert_ & takt) != 0) merken(fallend_);
    letzterWert_ = wert;
  }
  return innen_->schreiben(port, wert);
}
