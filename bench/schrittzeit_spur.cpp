#include "schrittzeit_spur.h"

// The tracer (a back end decorator writing a VCD file) is not in this tree
// yet. Once it is, spurUmlegen wraps innen in it and spurVorhanden says
// true; nothing else in the benchmark changes.

bool spurVorhanden() { return false; }

std::unique_ptr<TPortTreiber> spurUmlegen(std::unique_ptr<TPortTreiber> innen, const std::string&,
                                          std::string& grund) {
  grund = "this build has no tracer (--trace)";
  return innen;
}
