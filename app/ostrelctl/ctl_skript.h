#pragma once
// Run files: one command a line, as on the command line but without the
// global options; '#' starts a comment, blank lines are skipped. The whole
// file is read and checked before the first command runs; it is read within
// the caps of eingabe_hoechstwerte.h, and a signal ends the wait for it.

#include <string>
#include <vector>

#include "ctl_aufruf.h"
#include "ctl_befehle.h"

// global: the run's command line; its global settings hold for every line.
// On false fehler is one line naming the file and line ("job.run:3: unknown command ...").
bool ctlSkriptLesen(const std::string& pfad, const TCtlAufruf& global, std::vector<TCtlSchritt>& schritte,
                    std::string& fehler);
