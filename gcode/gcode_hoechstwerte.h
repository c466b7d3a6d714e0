#pragma once
// Caps (Hoechstwerte) on what a G-code program may be. A program beyond
// them is refused with its line, never read in part.

#include <cstddef>

namespace gcode {

// Longest line, without its line end. CAM tools write lines of a few dozen
// characters; a longer one is almost always a file that is not a program.
inline constexpr std::size_t kMaxZeichenProZeile = 4096;

// A program in a regular file may be of any size: checking and running
// stream through it, so memory does not grow with it. A program on standard
// input cannot be read twice: it is held whole, and capped at this.
inline constexpr std::size_t kMaxStandardeingabeBytes = std::size_t{64} * 1024 * 1024;

// Numbered parameters run from #1 to this one (#0 and above it are refused).
inline constexpr long kMaxParameterNummer = 5601;

// Brackets and functions nested deeper than this in one value are refused:
// no expression needs it, and the reading recurses once per level.
inline constexpr int kMaxAusdruckTiefe = 64;

// Subroutine calls nested deeper than this (a recursion that does not end)
// are refused at the call.
inline constexpr int kMaxAufrufTiefe = 64;

// The lines a pass may execute beyond the program's own length: every line
// run again by a loop or a call counts. A program beyond it (one that never
// ends) is refused by the check pass at the line it has reached, rather than
// checked for ever. At a few million lines a second this is a few seconds.
inline constexpr long kMaxWiederholteZeilen = 20'000'000;

// A program on standard input that jumps back (a loop, a call) is held in
// memory whole anyway (kMaxStandardeingabeBytes): the jump is a position in it.

}  // namespace gcode
