#pragma once
// Caps (Hoechstwerte) on what a G-code program may be. A program beyond
// them is refused with its line, never read in part.

#include <cstddef>

namespace gcode {

// Longest line, without its line end. CAM tools write lines of a few dozen
// characters; a longer one is almost always a file that is not a program.
inline constexpr std::size_t kMaxZeichenProZeile = 4096;

// Largest program. Checking and running stream through the file, so this caps
// the time a check takes, not the memory.
inline constexpr std::size_t kMaxProgrammBytes = std::size_t{64} * 1024 * 1024;

}  // namespace gcode
