#pragma once
// Back end "ppdev": the kernel's parallel-port driver through /dev/parportN.
// Needs no root: a member of group lp may open the nodes.
//
// Selecting a base opens and claims the node of the port the kernel has at
// that address (lpt_geraete.h); the claim is held until another base is
// chosen or the driver stops. Reads and writes are the ppdev register
// ioctls, one byte each. The status register cannot be written.

#include "lpt_geraete.h"
#include "port_treiber.h"

class TPpdevTreiber final : public TPortTreiber {
 public:
  explicit TPpdevTreiber(TSystemWurzeln wurzeln = {}) : wurzeln_(std::move(wurzeln)) {}
  ~TPpdevTreiber() override;

  const char* name() const override { return "ppdev"; }
  // Fails when the kernel lists no port with a node.
  bool starten(std::string& grund) override;
  void beenden() override { keineBasis(); }
  bool waehleBasis(uint16_t basis, std::string& grund) override;
  void keineBasis() override;
  bool lesen(uint16_t port, uint8_t& wert) override;
  bool schreiben(uint16_t port, uint8_t wert) override;

 private:
  TSystemWurzeln wurzeln_;
  int fd_ = -1;          // the claimed node, -1 when none
  std::string knoten_;   // its path
  uint16_t basis_ = 0;
};

// Why ppdev cannot start here ("" when it can): no port with a node. For the
// driver-choice line, in English.
std::string lptPpdevFehlt(const std::vector<TParportGeraet>& geraete);
