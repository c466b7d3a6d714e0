#pragma once
// How a path runs through the end of a segment: the one path mode of the
// whole program. G-code sets it (G61 and G61.1: Genau; G64:
// Ueberschleifen), the machine profile gives the one a program starts in
// (path_mode "exact" or "blend"), the planner and the path move obey it.

#include <cstdint>

enum class TBahnModus : uint8_t {
  Genau,           // exact stop: the machine comes to rest at the end of the segment
  Ueberschleifen,  // blending: into the next segment as fast as its corner allows
};
