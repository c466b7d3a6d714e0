#pragma once
// ostrelctl gcode FILE [--dry-run] [--from-line=N] [--svg=OUT.svg]
// [--optional-stop]: a G-code program checked whole, then printed
// (--dry-run, no port) and drawn (--svg), or run on the machine of the
// profile. Needs machine mode (a profile).

#include <ostream>
#include <string>

#include "ctl_befehle.h"

// The command's check (options, operand, a profile) for the command table.
TCtlLauf ctlGcodePruefen(const TCtlAufruf& a, std::string& fehler);

// The dry run, before any driver starts. Exit status 0, or 2 with
// "FILE:LINE:COLUMN: message" on err when the program is refused; a run on
// the machine returns kCtlMitPort and runs as the checked command.
int ctlGcodeOhnePort(const TCtlAufruf& a, std::ostream& aus, std::ostream& err);
