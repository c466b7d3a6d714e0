#pragma once
// O-words: subroutines (sub, endsub, call, return) and control flow (if,
// elseif, else, endif, while, endwhile, do, repeat, endrepeat, break,
// continue). The flow (TGcodeAblauf) hands the interpreter the lines to
// execute one at a time, in the order the program runs them: it jumps back
// in the file for a loop or a return (the reader remembers byte offsets, so
// files of any size still stream), skips what a condition leaves out, and
// finds a subroutine defined later in the file, or in a file NAME.ngc on the
// subroutine search path, when it is called.

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "gcode_ausdruck.h"
#include "gcode_block.h"
#include "gcode_leser.h"
#include "gcode_parameter.h"

struct TGcodeOWort {
  enum class Art { Sub, Endsub, Call, Return, If, Elseif, Else, Endif, While, Endwhile, Do, Repeat, Endrepeat, Break,
                   Continue };
  Art art = Art::Sub;
  std::string name;       // "100" or "<name>" (lower case): the label that pairs the lines
  std::size_t rest = 0;   // index in the line after the keyword
  int spalte = 0;         // of the O
};

enum class TGcodeOErgebnis { Keins, OWort, Fehler };

// Whether `zeile` is an O-word line (an N word may come first); a line
// starting with '/' is not. Cheap for a line that is not.
TGcodeOErgebnis gcodeOWortLesen(std::string_view zeile, TGcodeOWort& ow, TGcodeLexFehler& fehler);

struct TGcodeAblaufFehler {
  std::string datei;  // "" : the program itself
  long zeile = 0;
  int spalte = 0;
  std::string text;
};

class TGcodeAblauf {
 public:
  // `werte` reads the values of conditions and arguments; `parameter` takes a
  // call's arguments and its return value (#<_value>, #<_value_returned>).
  TGcodeAblauf(TGcodeLeser& programm, std::vector<std::string> suchpfad, TGcodeParameter& parameter,
               TGcodeWerte& werte, long wiederholtHoechstens);
  ~TGcodeAblauf();

  enum class Ergebnis { Zeile, Ende, Fehler };
  // The next line to execute (never an O-word line). On Fehler, `fehler` is set.
  Ergebnis naechste(std::string_view& zeile, TGcodeAblaufFehler& fehler);

  // The line last handed out: its file ("" : the program), its number there,
  // and the line of the program it runs for (the outermost call's line when
  // it is in another file).
  const std::string& datei() const { return datei_; }
  long zeile() const;
  long programmZeile() const;

  // Called after a return, with the call depth returned to.
  std::function<void(int)> beimZurueck;

  // A copy standing where this one stands, to read the rest of the program
  // without moving this one: its blocks, calls, subroutines found and
  // counters the same, its readers second passes over the same files (the
  // program's is `programm`, from TGcodeLeser::zweiter; `parameter` and
  // `werte` those of a copy of the interpreter). beimZurueck is not copied.
  // Null with `fehler` set when a subroutine file cannot be opened again.
  std::unique_ptr<TGcodeAblauf> kopie(TGcodeLeser& programm, TGcodeParameter& parameter, TGcodeWerte& werte,
                                      std::string& fehler) const;

 private:
  struct TBlock;
  struct TOrt {
    TGcodeLeser* leser = nullptr;
    std::string datei;
    TGcodeLeser::TMarke nachSub;
  };
  [[noreturn]] void fehler(int spalte, std::string text) const;
  [[noreturn]] void fehlerBei(long zeile, int spalte, std::string text) const;
  Ergebnis lesen(std::string_view& zeile, bool ausgefuehrt);
  void owort(const TGcodeOWort& ow, std::string_view zeile, const TGcodeLeser::TMarke& vor);
  double bedingung(const TGcodeOWort& ow, std::string_view zeile);
  void zeilenEnde(std::string_view zeile, std::size_t i) const;
  // Reads on to the O-word line of `name` whose kind is one of `arten`.
  TGcodeOWort ueberspringen(const std::string& name, std::initializer_list<TGcodeOWort::Art> arten, long abZeile,
                            int abSpalte, const char* fehlt);
  void aufrufen(const TGcodeOWort& ow, std::string_view zeile);
  void zurueck(const TGcodeOWort& ow, std::string_view zeile);
  bool subFinden(const std::string& name, TOrt& ort);

  TGcodeLeser& programm_;
  std::vector<std::string> suchpfad_;
  TGcodeParameter& parameter_;
  TGcodeWerte& werte_;
  TGcodeLeser* akt_;
  std::string datei_;
  std::map<std::string, std::unique_ptr<TGcodeLeser>> dateien_;  // subroutine files, by path
  std::map<TGcodeLeser*, std::size_t> weitest_;                   // how far each file's lines have run
  std::size_t weitProgramm_ = 0;                                  // and the program's
  std::map<std::string, TOrt> subs_;
  std::vector<TBlock> bloecke_;
  long wiederholt_ = 0;
  long wiederholtHoechstens_;
  long aufrufZeile_ = 0;  // the program line of the outermost call into another file
  int aufrufe_ = 0;
  std::string zeilenText_;  // a copy of an O-word line that is read on after a jump
};
