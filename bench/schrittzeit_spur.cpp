#include "schrittzeit_spur.h"

// The tracer is the back end decorator that --trace=FILE installs
// (treiber_spur.h). Built where it exists; until then the runs with tracing
// are skipped and say why.
#if __has_include("treiber_spur.h")
#include "treiber_spur.h"

bool spurVorhanden() { return true; }

std::unique_ptr<TPortTreiber> spurUmlegen(std::unique_ptr<TPortTreiber> innen, const std::string& datei,
                                          std::string& grund) {
  return TSpurTreiber::oeffnen(std::move(innen), datei, "ostrel_schrittzeit", grund);
}

#else

bool spurVorhanden() { return false; }

std::unique_ptr<TPortTreiber> spurUmlegen(std::unique_ptr<TPortTreiber>, const std::string&, std::string& grund) {
  grund = "this build has no tracer (--trace)";
  return nullptr;
}

#endif
