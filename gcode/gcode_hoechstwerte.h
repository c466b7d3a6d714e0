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

}  // namespace gcode
