#pragma once
// Taking a kernel parallel port for this program alone, through its ppdev
// node: open, PPEXCL, PPCLAIM. With PPEXCL a port that anyone else holds (a
// second program, the printer driver lp) is refused at once instead of
// waiting for it, so no caller can hang here.

#include <string>

#include "lpt_geraete.h"

// The open, claimed descriptor; -1 with grund (one German sentence for the
// operator, naming the node) when the port cannot be had.
int ppdevBeanspruchen(const TParportGeraet& geraet, std::string& grund);

// Releases and closes; does nothing for -1.
void ppdevFreigeben(int fd);
