#pragma once
// ostrelctl run in the test's own process: its exit status and what it wrote
// to standard output and standard error.

#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "ctl_haupt.h"

struct Lauf {
  int status;
  std::string aus, err;
};

inline Lauf ctl(std::vector<std::string_view> args, bool terminal = false) {
  std::ostringstream aus, err;
  const int status = ctlHaupt(args, aus, err, terminal);
  return {status, aus.str(), err.str()};
}
