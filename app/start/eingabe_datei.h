#pragma once
// Reads an input file whole, line by line, within the caps of
// eingabe_hoechstwerte.h. Anything that can be opened by name will do: a file, a
// pipe (FIFO) whose writer is yet to come, a terminal. Waiting for data
// stays interruptible: a signal taken through the abort path (lptAbbrechen)
// ends the wait, whereas a plain read() would be restarted and block on.
// Data already there is read on (the caps bound it).

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

// Hands each line to zeile with its number (from 1), line end taken off
// ("\n"; a '\r' stays), as it comes: nothing but the line at hand is kept
// here. zeile returns false to stop, having said why in fehler. art names
// the kind of file in messages ("run file"). On false fehler is one line:
// "cannot read run file 'F': ..." or, past a cap, "F:LINE: ...".
using TEingabeZeile = std::function<bool(std::string_view zeile, size_t nummer)>;
bool eingabeLesen(const std::string& pfad, std::string_view art, const TEingabeZeile& zeile, std::string& fehler);
