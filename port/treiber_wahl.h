#pragma once
// The choice of back end, made once at start (--driver=auto|sim|ppdev|direct).
// "auto" picks real hardware only; the simulated machine runs only when it is
// asked for by name.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "port_treiber.h"
#include "sim_karte.h"

enum class TTreiberArt { Auto, Sim, Ppdev, Direkt };

std::optional<TTreiberArt> lptTreiberArt(std::string_view name);  // "auto", "sim", ...
const char* lptTreiberName(TTreiberArt art);

struct TTreiberWahl {
  std::unique_ptr<TPortTreiber> treiber;
  std::string grund;  // one line: what was chosen and why
};

// karte is used only for TTreiberArt::Sim.
TTreiberWahl lptWaehleTreiber(TTreiberArt art, std::shared_ptr<sim::SimKarte> karte);
