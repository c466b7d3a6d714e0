#pragma once
// The choice of back end, made once at start (--driver=auto|sim|ppdev|direct).
// "auto" picks real hardware only; the simulated machine runs only when it is
// asked for by name.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "lpt_geraete.h"
#include "port_treiber.h"
#include "sim_karte.h"
#include "treiber_direkt.h"

enum class TTreiberArt { Auto, Sim, Ppdev, Direkt };

std::optional<TTreiberArt> lptTreiberArt(std::string_view name);  // "auto", "sim", ...
const char* lptTreiberName(TTreiberArt art);

struct TTreiberWahl {
  std::unique_ptr<TPortTreiber> treiber;
  std::string grund;  // one line: what was chosen and why
};

// What the choice looks at: the kernel's parallel ports and whether port I/O
// may be granted. Tests put in a system of their own.
struct TTreiberUmgebung {
  TSystemWurzeln wurzeln;
  TPortZugang* ports = nullptr;  // nullptr: the processor's
};

// "auto": ppdev when the kernel has a parallel port with a ppdev node, else
// direct when port I/O may be granted, else a driver that never starts
// (InitializeWinIo reports false). karte is used only for TTreiberArt::Sim.
TTreiberWahl lptWaehleTreiber(TTreiberArt art, std::shared_ptr<sim::TSimKarte> karte,
                              const TTreiberUmgebung& umgebung = {});
