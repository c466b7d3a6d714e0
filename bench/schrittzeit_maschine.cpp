/*
 * Gathers the machine's data from /proc, /sys and system calls into one JSON object. Text values
 * come through dateiZeile, which gives an empty string for a file it cannot read, so the report is
 * still built.
 */
#include "schrittzeit_maschine.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

using json = nlohmann::ordered_json;

namespace {

// Without a key the first line is returned whole. With one, the first line starting with it gives
// the text after its colon: "model name : X" gives "X".
std::string dateiZeile(const char* pfad, std::string_view schluessel = {}) {
  std::ifstream f(pfad);
  std::string z;
  while (std::getline(f, z)) {
    if (schluessel.empty()) return z;
    if (z.rfind(schluessel, 0) == 0) {
      const size_t p = z.find(':');
      return p == std::string::npos ? z : z.substr(z.find_first_not_of(" \t", p + 1));
    }
  }
  return "";
}

}  // namespace

json maschine() {
  utsname u{};
  uname(&u);
  const std::string flags = dateiZeile("/proc/cpuinfo", "flags");
  // The zeros stay in the report if the load cannot be read.
  double last[3] = {0, 0, 0};
  getloadavg(last, 3);
  const std::string rt = dateiZeile("/proc/sys/kernel/sched_rt_runtime_us");
  return json{{"cpu", dateiZeile("/proc/cpuinfo", "model name")},
              {"cpus_online", sysconf(_SC_NPROCESSORS_ONLN)},
              {"kernel", std::string(u.release) + " " + u.version},
              {"virtual_machine", flags.find(" hypervisor") != std::string::npos},
              {"clocksource", dateiZeile("/sys/devices/system/clocksource/clocksource0/current_clocksource")},
              {"sched_rt_runtime_us", rt},
              {"auto_scheduling", rt == "-1" ? "fifo" : "nice"},
              {"load_average", {last[0], last[1], last[2]}}};
}
