#pragma once
// The lateness picture: the runs' data for gnuplot, and the PNG it draws.

#include <string>
#include <vector>

#include "schrittzeit_lauf.h"
#include "schrittzeit_optionen.h"

// gnuplot data: for run i, block 2i is the lateness over time and block
// 2i + 1 its histogram (upper bin edge in us, count).
void datenSchreiben(const std::string& pfad, const std::vector<TLauf>& laeufe);

// The chosen rate (--plot-rate), one curve per scheduling; says where the
// picture went or why there is none.
void bildZeichnen(const TOptionen& o, const std::vector<TLauf>& laeufe, const std::string& daten,
                  const std::string& png);
