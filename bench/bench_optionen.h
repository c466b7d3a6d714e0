#pragma once
// How a benchmark reads its command line: every argument through the shared
// option reader (util/optionen), anything else refused with the usage line.
// Only main decides the exit status: false means "exit 2".

#include <cstdio>
#include <string>
#include <vector>

#include "optionen.h"
#include "zahlen.h"
#include "zitat.h"

inline bool benchOptionenLesen(const char* programm, const char* gebrauch, const std::vector<TOption>& optionen,
                               int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string fehler;
    switch (optionLesen(optionen, argv[i], fehler)) {
      case TOptionErgebnis::Gelesen:
        continue;
      case TOptionErgebnis::Fehler:
        std::fprintf(stderr, "%s: %s\n", programm, fehler.c_str());
        return false;
      case TOptionErgebnis::Fremd:
        std::fprintf(stderr, "usage: %s %s\n", programm, gebrauch);
        return false;
    }
  }
  return true;
}

// An option with a positive decimal number: "--name=S".
inline TOption benchPositivOption(std::string_view name, double& ziel) {
  return wertOption(name, [name, &ziel](std::string_view w) -> std::optional<std::string> {
    const auto z = kommazahlLesen(w);
    if (!z || !(*z > 0.0)) return std::string(name) + " needs a number above 0, not " + zitat(w);
    ziel = *z;
    return std::nullopt;
  });
}

// An option with a whole number from min to max: "--name=N".
inline TOption benchZahlOption(std::string_view name, long min, long max, long& ziel) {
  return wertOption(name, [name, min, max, &ziel](std::string_view w) -> std::optional<std::string> {
    const auto z = ganzzahlLesen(w);
    if (!z || *z < min || *z > max)
      return std::string(name) + " needs a whole number from " + std::to_string(min) + " to " +
             std::to_string(max) + ", not " + zitat(w);
    ziel = *z;
    return std::nullopt;
  });
}
