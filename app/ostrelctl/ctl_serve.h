#pragma once
// ostrelctl serve [--link=PATH]: the machine of the profile as a grbl 1.1
// board on a pseudo-terminal, for G-code senders (docs/sender.md). Resident:
// it owns the port for its whole life, so no other command moves the
// machine meanwhile, and ends on SIGINT or SIGTERM, removing its link.

#include <string>

#include "ctl_befehle.h"

TCtlLauf ctlServePruefen(const TCtlAufruf& a, std::string& fehler);

// The link's default: $XDG_RUNTIME_DIR/ostrel/grbl-DRIVER-ADDRESS; "" without
// XDG_RUNTIME_DIR.
std::string ctlServeStandardLink(const std::string& treiber, uint16_t adresse);
