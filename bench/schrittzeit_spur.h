#pragma once
// Tracing for the benchmark's "trace on" runs: wraps a back end in the
// tracer the programs install with --trace=FILE, so that its cost lands in
// the step loop as it does in a traced move.

#include <memory>
#include <string>

#include "port_treiber.h"

// Whether this build has the tracer.
bool spurVorhanden();

// innen wrapped in the tracer writing to datei; nullptr with grund set when
// the file cannot be opened or this build has no tracer.
std::unique_ptr<TPortTreiber> spurUmlegen(std::unique_ptr<TPortTreiber> innen, const std::string& datei,
                                          std::string& grund);
