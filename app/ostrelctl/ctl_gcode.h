#pragma once
// ostrelctl gcode FILE [--dry-run] [--from-line=N] [--svg=OUT.svg]: a G-code
// program checked whole, then printed (--dry-run) and drawn (--svg). Needs
// no port: it runs before the driver starts.

#include <ostream>
#include <string>

#include "ctl_befehle.h"
#include "gcode_maschine.h"

// TEMPORARY, until the machine profile lands: the machine a program is
// planned for. The profile's axes, travel, rates, arc tolerance, safe Z and
// output pins replace this stand-in.
TGcodeMaschine gcodeMaschineAusProfil();

// The command's check (options, operand) for the command table.
TCtlLauf ctlGcodePruefen(const TCtlAufruf& a, std::string& fehler);

// Runs the checked command without a port. Exit status 0, or 2 with
// "FILE:LINE:COLUMN: message" on err when the program is refused.
int ctlGcodeOhnePort(const TCtlAufruf& a, std::ostream& aus, std::ostream& err);
