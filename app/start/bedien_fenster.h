#pragma once
// The operator window's fixed client size, which the simulator view needs
// as well to open beside it: machine mode adds the program panel below.

inline constexpr int kFensterBreite = 466;
inline constexpr int kFensterHoehe = 351;
inline constexpr int kFensterMaschinenZusatz = 130;
