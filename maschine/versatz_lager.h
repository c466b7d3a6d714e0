#pragma once
// The offset store: the origins of the work systems, the G92 offset, the
// positions of G28.1 and G30.1, the tool in the spindle and its length
// offset, kept from run to run beside the position store of the same port
// ("sim-0xDF88.offsets.json" beside "sim-0xDF88.json"). Written the way the
// position store is (atomically, under a lock); read like every input. A
// file that is not an offset store of this port is refused, never taken
// for zero offsets: a part cut against the wrong origin is worse than none.
//
// It also keeps where the last program run started (its file, the machine
// position and the offsets then), so that a resume rebuilds the state the
// interrupted run had at its line instead of replaying G92 against wherever
// the machine stands now.

#include <array>
#include <optional>
#include <string>

#include "gcode_versatz.h"

struct TLaufStart {
  std::string programm;                  // the program's file, absolute
  std::array<double, 3> positionMm{};    // machine mm where the run started
  TGcodeVersatz versatz;                 // the offsets it started with
};

struct TVersatzStand {
  TGcodeVersatz versatz;
  std::optional<TLaufStart> laufStart;
};

// The offset store beside the position store lagerDatei.
std::string versatzPfad(const std::string& lagerDatei);

// Reads the store; a missing file is all zero (true). False with fehler
// (one line) when the file cannot be read or is not an offset store of port.
bool versatzLesen(const std::string& pfad, const std::string& port, TVersatzStand& s, std::string& fehler);
// Writes it atomically under its lock.
bool versatzSchreiben(const std::string& pfad, const std::string& port, const TVersatzStand& s, std::string& fehler);

// An offset store is a few kilobytes.
inline constexpr size_t kVersatzHoechstGroesse = 64 * 1024;
