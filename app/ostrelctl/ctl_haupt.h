#pragma once
// One whole run of ostrelctl: read the command line, check the command (or
// every line of a run file), start the driver, select the port, run, report,
// close the driver.

#include <ostream>
#include <string_view>
#include <vector>

// args without the program name. terminal: standard output is a terminal,
// so long moves may show their progress on aus. Returns the exit status.
int ctlHaupt(const std::vector<std::string_view>& args, std::ostream& aus, std::ostream& err,
             bool terminal = false);
