#pragma once
// Work offsets and tools from the command line (machine mode): zero (touch
// off the active work system), offsets (what the offset store holds), tool
// (the tool table, and a tool's length touched off), and the work
// coordinates that where shows.

#include <vector>

#include "ctl_befehle.h"

struct TMaschine;

std::vector<TCtlBefehl> ctlVersatzBefehle();

// where's work coordinates: a line and the JSON fields; false (with the
// reason in the line) when the offset store cannot be read.
bool ctlWerkPosition(const TMaschine& m, TCtlAusgabe& aus);
