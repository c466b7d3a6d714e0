#pragma once
// The tool table: one line a tool in LinuxCNC's format,
//   T1 P1 Z12.5 D3 ;6 mm end mill
// T the tool number (1 or more), P its pocket, Z its length offset in mm,
// D its diameter in mm; X, Y, I, J, Q and the other axis words are kept and
// not used; ';' starts a comment. Blank lines and comment lines are allowed.
// A table with one bad line is refused as a whole, with FILE:LINE:COLUMN.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct TWerkzeug {
  long nummer = 0;
  long tasche = 0;
  double laengeMm = 0;
  double durchmesserMm = 0;
  std::string kommentar;
  // Words kept as written (other than T, P, Z, D), for writing the line back.
  std::vector<std::pair<char, std::string>> andere;
  std::size_t zeile = 0;  // index into TWerkzeugTabelle::zeilen
  bool geaendert = false; // its line is written anew
};

struct TWerkzeugTabelle {
  std::string datei;
  std::vector<TWerkzeug> werkzeuge;
  std::vector<std::string> zeilen;  // the file's lines, for writing it back unchanged but for a changed tool

  const TWerkzeug* finden(long nummer) const;
  TWerkzeug* finden(long nummer);
};

// A tool table is a page of lines; far more is the wrong file.
inline constexpr std::size_t kWerkzeugTabelleHoechstGroesse = 1 << 20;

// Reads a table from text; datei names it in messages. On failure nullopt
// and fehler "FILE:LINE:COLUMN: what is wrong".
std::optional<TWerkzeugTabelle> werkzeugTabelleLesen(std::string_view text, const std::string& datei,
                                                      std::string& fehler);
// Reads the file (a regular file within the cap); a missing file is an
// empty table.
std::optional<TWerkzeugTabelle> werkzeugTabelleLaden(const std::string& pfad, std::string& fehler);
// The table as text: unchanged lines as they were, a tool's line written anew.
std::string werkzeugTabelleText(const TWerkzeugTabelle& t);
// One tool's line: "T3 P3 Z12.5 D6 ;comment".
std::string werkzeugZeile(const TWerkzeug& w);
