#pragma once
// Back end "direct": the processor's in/out instructions on the port, after
// the kernel granted the program access to the three registers (ioperm, or
// iopl(3) where ioperm cannot reach the address). Needs root or
// CAP_SYS_RAWIO; x86 only.
//
// The kernel grants port access per thread, and an in or out without it
// kills the process. So every thread asks for the grant itself before its
// first access to a newly selected base, whether it was started before or
// after the selection; a thread whose grant fails gets failing accesses,
// never an unguarded instruction.
//
// When the kernel drives the port at the selected base and its ppdev node
// exists, the port is also claimed exclusively through that node, as the
// ppdev back end does, so that neither the kernel's printer driver nor a
// second program works the same port at the same time.

#include <atomic>
#include <cstdint>
#include <optional>

#include "lpt_geraete.h"
#include "lpt_register.h"
#include "port_treiber.h"

// The processor's port access. Programs use the real one; tests a fake that
// checks the rule the real one enforces with SIGSEGV.
class TPortZugang {
 public:
  virtual ~TPortZugang() = default;
  // Grants (an) or drops the calling thread's access to anzahl ports from
  // von. Returns 0 or an errno value.
  virtual int erlauben(uint16_t von, uint16_t anzahl, bool an) = 0;
  virtual uint8_t inb(uint16_t port) = 0;
  virtual void outb(uint16_t port, uint8_t wert) = 0;
};

// The real one. On processors without port I/O, erlauben fails with ENOSYS.
TPortZugang& lptProzessorPorts();

// Whether port access can be granted here at all: 0, or the errno value of
// the attempt (EPERM: no privilege; ENOSYS: no port I/O in this kernel). The
// attempt grants and drops again on the calling thread and touches no port.
int lptDirektErlaubt(TPortZugang& zugang);

// The errno value of a failed grant, in words for the driver-choice line.
std::string lptDirektFehlt(int fehler);

class TDirektTreiber final : public TPortTreiber {
 public:
  explicit TDirektTreiber(TPortZugang& zugang = lptProzessorPorts(), TSystemWurzeln wurzeln = {})
      : zugang_(zugang), wurzeln_(std::move(wurzeln)) {}
  ~TDirektTreiber() override;

  const char* name() const override { return "direct"; }
  bool starten(std::string& grund) override;
  void beenden() override { keineBasis(); }
  // Refuses bases below 0x100 (the system's own devices; never a parallel
  // port) and addresses where all three registers read 0xFF (nothing
  // answers: an open bus).
  bool waehleBasis(uint16_t basis, std::string& grund) override;
  void keineBasis() override;
  // Any thread may call these.
  bool lesen(uint16_t port, uint8_t& wert) override;
  bool schreiben(uint16_t port, uint8_t wert) override;

 private:
  // 0 when the calling thread may access the selected base (asking for the
  // grant on its first access), else the errno value of the refusal.
  int fadenErlauben(uint64_t generation, uint16_t basis);
  void fadenEntziehen();
  // The register an access to port reaches, once the calling thread holds
  // the grant; nullopt when the access must not happen.
  std::optional<TlptRegister> zugriffErlaubt(uint16_t port);

  TPortZugang& zugang_;
  TSystemWurzeln wurzeln_;
  int anspruch_ = -1;  // ppdev claim on the kernel's port at the base, -1 when none
  // The base in force and the number of its grant (0: no base). A new
  // number on every selection tells each thread to ask again.
  std::atomic<uint16_t> basis_{0};
  std::atomic<uint64_t> generation_{0};
};

// Bases below this are refused by the direct back end.
inline constexpr uint16_t kDirektKleinsteBasis = 0x100;
