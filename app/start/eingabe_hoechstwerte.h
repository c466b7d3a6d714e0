#pragma once
// How much of an input file the programs read: a run file now, a program
// of moves later. A machine's job fits well inside; past the caps lies a
// mistake (the wrong file, /dev/zero), which is refused before it eats the
// memory, instead of read on.

#include <cstddef>

// The whole file, in bytes.
inline constexpr size_t kEingabeHoechstGroesse = size_t{16} << 20;  // 16 MiB
// One line, in bytes without its line end.
inline constexpr size_t kEingabeHoechstZeile = 4096;
