// Runs one class of the window's tests under the application object of the
// program: ostrel_fenster_tests CLASS [Qt Test options].

#include <QStyleFactory>
#include <QTest>
#include <cstring>
#include <vector>

#include "ostrel_anwendung.h"

// Picks one class of window tests by the first argument, takes that argument out and hands the
// rest to the class's runner. The runner's result becomes the exit code, while a missing or
// unknown class name gives 2.
int widgetsTestsAusfuehren(int argc, char** argv);
int fensterTestsAusfuehren(int argc, char** argv);
int anwendungTestsAusfuehren(int argc, char** argv);
int fahrtTestsAusfuehren(int argc, char** argv);
int fensterMaschineTestsAusfuehren(int argc, char** argv);

int main(int argc, char** argv) {
  // Has to exist before any widget is built, and outlives every runner called below.
  TAnwendung anwendung(argc, argv);
  // A fixed style keeps measured text positions independent of the desktop.
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  if (argc < 2) {
    std::fputs("usage: ostrel_fenster_tests widgets|fenster|anwendung|fahrt|maschine [Qt Test options]\n", stderr);
    return 2;
  }
  const std::string klasse = argv[1];
  std::vector<char*> rest{argv[0]};
  // For "prog fenster tabReihenfolge" this leaves "prog tabReihenfolge"; with the class name alone
  // the range is empty and only the program name remains.
  rest.insert(rest.end(), argv + 2, argv + argc);
  const int n = static_cast<int>(rest.size());
  if (klasse == "widgets") return widgetsTestsAusfuehren(n, rest.data());
  if (klasse == "fenster") return fensterTestsAusfuehren(n, rest.data());
  if (klasse == "anwendung") return anwendungTestsAusfuehren(n, rest.data());
  if (klasse == "fahrt") return fahrtTestsAusfuehren(n, rest.data());
  if (klasse == "maschine") return fensterMaschineTestsAusfuehren(n, rest.data());
  std::fprintf(stderr, "unknown test class '%s'\n", klasse.c_str());
  return 2;
}
