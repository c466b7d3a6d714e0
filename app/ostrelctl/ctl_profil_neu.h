#pragma once
// "ostrelctl profile new FILE": a profile for a first real machine, from
// answers: on a terminal it asks for each (the default in brackets, Enter
// takes it), and every answer can be given as an option instead, for
// scripts (no question is asked without a terminal: the defaults hold).
// The profile is written through the one output function, commented, and
// loaded back with the profile check before it is called written.

#include <istream>
#include <ostream>

#include "ctl_aufruf.h"

// ein: where the answers come from, nullptr without a terminal.
int ctlProfilNeu(const TCtlAufruf& a, std::istream* ein, std::ostream& aus, std::ostream& err);

// The help text of profile (check and new, with new's options).
extern const char* const kCtlProfilNeuHilfe;
