#pragma once
// The parallel ports the Linux kernel drives (parport_pc and its kind) and
// their ppdev device nodes. A port address maps to its device through
// <proc>/sys/dev/parport/parportN/base-addr, which holds two decimal numbers,
// the base and the high base ("888 1912" for 0x378 on a PC); the node is
// <dev>/parportN. The roots are parameters so that tests can lay out a
// system of their own.

#include <cstdint>
#include <string>
#include <vector>

struct TSystemWurzeln {
  std::string proc = "/proc";
  std::string dev = "/dev";
};

struct TParportGeraet {
  int nummer = 0;        // N of parportN
  uint16_t basis = 0;    // I/O address of the data register
  std::string knoten;    // <dev>/parportN
  bool knotenDa = false; // the node exists (the ppdev module is loaded)
};

// Every port the kernel lists with an I/O base address, by number. Entries
// that are not parportN or whose base-addr does not read as an I/O address
// are left out.
std::vector<TParportGeraet> lptParportGeraete(const TSystemWurzeln& w);

// The port whose base address is basis, or nullptr.
const TParportGeraet* lptGeraetBei(const std::vector<TParportGeraet>& geraete, uint16_t basis);

// "/dev/parport0 at 0x0378, /dev/parport1 at 0xDF88", with bei between node
// and address ("at", "bei").
std::string lptGeraeteListe(const std::vector<TParportGeraet>& geraete, const char* bei);

