#include "treiber_direkt.h"

#include "hex.h"

#include <cerrno>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#define OSTREL_PORT_IO 1
#endif

#include "lpt_register.h"
#include "ppdev_anspruch.h"
#include "lpt_meldung.h"

namespace {

class TProzessorPorts final : public TPortZugang {
 public:
#ifdef OSTREL_PORT_IO
  int erlauben(uint16_t von, uint16_t anzahl, bool an) override {
    if (::ioperm(von, anzahl, an ? 1 : 0) == 0) return 0;
    const int fehler = errno;
    // Kernels whose ioperm reaches only the first 0x400 ports: the I/O
    // privilege level opens all of them.
    if (fehler == EINVAL) return ::iopl(an ? 3 : 0) == 0 ? 0 : errno;
    return fehler;
  }
  uint8_t inb(uint16_t port) override { return ::inb(port); }
  void outb(uint16_t port, uint8_t wert) override { ::outb(wert, port); }
#else
  int erlauben(uint16_t, uint16_t, bool) override { return ENOSYS; }
  uint8_t inb(uint16_t) override { return 0xFF; }
  void outb(uint16_t, uint8_t) override {}
#endif
};

// Granting touches no port; the probe uses the first printer port's range.
constexpr uint16_t kProbeBasis = 0x378;

// Numbers of grants, unique in the process, so that a thread's record never
// matches a grant of another back end object.
std::atomic<uint64_t> gGenerationen{0};

// What the calling thread was granted.
struct TFadenErlaubnis {
  uint64_t generation = 0;
  uint16_t basis = 0;
  bool erteilt = false;
};
thread_local TFadenErlaubnis tErlaubnis;

std::string errnoText(int fehler) { return std::strerror(fehler); }

}  // namespace

TPortZugang& lptProzessorPorts() {
  static TProzessorPorts ports;
  return ports;
}

int lptDirektErlaubt(TPortZugang& zugang) {
  const int fehler = zugang.erlauben(kProbeBasis, kLptRegisterAnzahl, true);
  if (fehler == 0) zugang.erlauben(kProbeBasis, kLptRegisterAnzahl, false);
  // Dropping the probe range may have dropped part of a grant this thread
  // holds: its next access asks again.
  tErlaubnis.generation = 0;
  return fehler;
}

std::string lptDirektFehlt(int fehler) {
  std::string text = "port I/O not permitted (ioperm: " + errnoText(fehler);
  if (fehler == EPERM) text += "; needs root or CAP_SYS_RAWIO";
  if (fehler == ENOSYS) text += "; this kernel or processor has no port I/O";
  return text + ")";
}

TDirektTreiber::~TDirektTreiber() { keineBasis(); }

bool TDirektTreiber::starten(std::string& grund) {
  const int fehler = lptDirektErlaubt(zugang_);
  if (fehler == 0) return true;
  grund = lptDirektFehlt(fehler);
  return false;
}

bool TDirektTreiber::waehleBasis(uint16_t basis, std::string& grund) {
  keineBasis();
  if (basis < kDirektKleinsteBasis) {
    grund = lptText(TMeldungId::DirektUnterGrenze, {hex4(basis)});
    return false;
  }
  if (basis > kLptHoechsteBasis) {
    grund = lptText(TMeldungId::DirektUeberGrenze, {hex4(basis)});
    return false;
  }
  const std::vector<TParportGeraet> geraete = lptParportGeraete(wurzeln_);
  if (const TParportGeraet* g = lptGeraetBei(geraete, basis); g != nullptr && g->knotenDa) {
    anspruch_ = ppdevBeanspruchen(*g, grund);
    if (anspruch_ < 0) return false;
  }

  basis_.store(basis, std::memory_order_relaxed);
  const uint64_t generation = ++gGenerationen;
  generation_.store(generation, std::memory_order_release);
  if (const int fehler = fadenErlauben(generation, basis); fehler != 0) {
    grund = lptText(fehler == EPERM ? TMeldungId::DirektVerbotenRoot : TMeldungId::DirektVerboten,
                    {hex4(basis), errnoText(fehler)});
    keineBasis();
    return false;
  }

  // An address nothing decodes reads 0xFF in every register; a parallel
  // port's data and control registers read what was last written.
  bool alleFF = true;
  for (uint16_t i = 0; i < kLptRegisterAnzahl; ++i)
    alleFF = alleFF && zugang_.inb(static_cast<uint16_t>(basis + i)) == 0xFF;
  if (alleFF) {
    grund = lptText(TMeldungId::DirektAlleFF, {hex4(basis)});
    keineBasis();
    return false;
  }
  return true;
}

void TDirektTreiber::keineBasis() {
  generation_.store(0, std::memory_order_release);
  fadenEntziehen();
  ppdevFreigeben(anspruch_);
  anspruch_ = -1;
}

int TDirektTreiber::fadenErlauben(uint64_t generation, uint16_t basis) {
  if (tErlaubnis.generation == generation) return 0;
  fadenEntziehen();
  const int fehler = zugang_.erlauben(basis, kLptRegisterAnzahl, true);
  if (fehler == 0) tErlaubnis = {generation, basis, true};
  return fehler;
}

void TDirektTreiber::fadenEntziehen() {
  if (tErlaubnis.erteilt) zugang_.erlauben(tErlaubnis.basis, kLptRegisterAnzahl, false);
  tErlaubnis = {};
}

std::optional<TlptRegister> TDirektTreiber::zugriffErlaubt(uint16_t port) {
  const uint64_t generation = generation_.load(std::memory_order_acquire);
  if (generation == 0) return std::nullopt;
  const uint16_t basis = basis_.load(std::memory_order_relaxed);
  const std::optional<TlptRegister> reg = lptRegisterVon(basis, port);
  if (!reg || fadenErlauben(generation, basis) != 0) return std::nullopt;
  return reg;
}

bool TDirektTreiber::lesen(uint16_t port, uint8_t& wert) {
  if (!zugriffErlaubt(port)) return false;
  wert = zugang_.inb(port);
  return true;
}

bool TDirektTreiber::schreiben(uint16_t port, uint8_t wert) {
  const std::optional<TlptRegister> reg = zugriffErlaubt(port);
  if (!reg || *reg == TlptRegister::Status) return false;
  zugang_.outb(port, wert);
  return true;
}
