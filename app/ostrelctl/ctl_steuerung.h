#pragma once
// Control of a running job from outside it: hold, resume, stop, override
// feed|rapid N and status talk to the control socket of the job that owns
// the profile's port (app/start/steuer_dienst.h), and need no driver. With
// no job running there they say so with kCtlKeinAuftrag.
//
// And the job's side on a terminal: the keys it takes while it runs (space
// hold/resume, s stop, + and - the feed override in 10 % steps, 0 back to
// 100 %) and the status line it shows in place of the progress line.

#include <string>
#include <vector>

#include "ctl_befehle.h"
#include "kern_steuerung.h"

std::vector<TCtlBefehl> ctlSteuerBefehle();

// The control socket a job on the profile's port listens on: the driver
// named in the options (the profile's), or, when that is "auto", each
// driver in turn.
std::vector<std::string> ctlSteuerSocketPfade(const TCtlAufruf& a);

// What one key does to the control block: true when it was one of the
// job's keys. Feed override steps of 10 % stay within 10 and 200 %.
bool ctlSteuerTaste(TKernSteuerung& s, char taste);

// The status line: state (and hold), line, work and machine position in mm,
// feed and overrides, the planned time done; at most breite characters.
std::string ctlStatusZeile(const TKernSchnappschuss& s, double geplantS, size_t breite);
