#pragma once
// One whole run of ostrelctl: read the command line, check the command, start
// the driver, select the port, run, report, close the driver.

#include <ostream>
#include <string_view>
#include <vector>

// args without the program name. Returns the exit status.
int ctlHaupt(const std::vector<std::string_view>& args, std::ostream& aus, std::ostream& err);
