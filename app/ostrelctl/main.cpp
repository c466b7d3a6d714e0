#include <iostream>
#include <string_view>
#include <vector>

#include "ctl_haupt.h"

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  return ctlHaupt(args, std::cout, std::cerr);
}
