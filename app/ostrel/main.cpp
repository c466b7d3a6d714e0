// ostrel: the operator window. Reads its options before any window exists,
// installs the port driver, then runs the window.

#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "abbruch_signale.h"
#include "ostrel_anwendung.h"
#include "ostrel_optionen.h"

int main(int argc, char** argv) {
  // Copied first: QApplication takes its own options out of argv.
  const std::vector<std::string> argumente(argv, argv + argc);
  const std::vector<std::string_view> args(argumente.begin() + (argumente.empty() ? 0 : 1), argumente.end());

  TOstrelOptionen o;
  if (auto fehler = ostrelOptionenLesen(args, o)) {
    std::cerr << "ostrel: " << *fehler << " (try --help)\n";
    return 2;
  }
  if (o.hilfe) {
    std::cout << ostrelHilfe();
    return 0;
  }

  abbruchSignaleEinrichten();
  const TEingerichtet treiber = treiberEinrichten(o.start);
  if (!treiber.fehler.empty()) {
    std::cerr << "ostrel: " << treiber.fehler << "\n";
    return 2;
  }
  std::cerr << "ostrel: driver " << treiber.grund << "\n";

  TAnwendung anwendung(argc, argv);
  return ostrelAusfuehren(argumente);
}
