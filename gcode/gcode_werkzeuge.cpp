/*
 * Reads a tool table into tools and writes it back with as few changes as possible. The reader
 * keeps the text of each line beside the parsed tools, and a tool remembers the index of its line.
 * When writing, only tools marked geaendert replace their line, so comments, blank lines and
 * untouched tools keep their wording. Whoever changes a tool must therefore set that mark, and
 * must not shift the stored lines under the indexes.
 */
#include "gcode_werkzeuge.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "datei_zugang.h"

namespace {

// Six significant digits: 12.5 stays "12.5", 1234.5678 becomes "1234.57".
std::string zahl(double v) {
  char t[40];
  std::snprintf(t, sizeof t, "%.6g", v);
  return t;
}

}  // namespace

const TWerkzeug* TWerkzeugTabelle::finden(long nummer) const {
  for (const TWerkzeug& w : werkzeuge)
    if (w.nummer == nummer) return &w;
  return nullptr;
}

TWerkzeug* TWerkzeugTabelle::finden(long nummer) {
  for (TWerkzeug& w : werkzeuge)
    if (w.nummer == nummer) return &w;
  return nullptr;
}

std::optional<TWerkzeugTabelle> werkzeugTabelleLesen(std::string_view text, const std::string& datei,
                                                      std::string& fehler) {
  TWerkzeugTabelle t;
  t.datei = datei;
  std::size_t anfang = 0;
  while (anfang < text.size()) {
    std::size_t ende = text.find('\n', anfang);
    // A last line without a newline counts as well.
    if (ende == std::string_view::npos) ende = text.size();
    std::string zeile(text.substr(anfang, ende - anfang));
    anfang = ende + 1;
    // CRLF files are accepted; the stored line has no line ending, and writing back ends it with a
    // plain newline.
    if (!zeile.empty() && zeile.back() == '\r') zeile.pop_back();
    t.zeilen.push_back(zeile);
    const std::size_t nr = t.zeilen.size();
    // Takes a column counted from 0 and reports it from 1.
    auto falsch = [&](std::size_t spalte, const std::string& was) {
      fehler = datei + ":" + std::to_string(nr) + ":" + std::to_string(spalte + 1) + ": " + was;
      return std::nullopt;
    };
    TWerkzeug w;
    w.zeile = nr - 1;
    bool hatT = false, hatP = false, hatZ = false, hatD = false;
    std::string gesehen;
    std::size_t i = 0;
    for (;;) {
      while (i < zeile.size() && (zeile[i] == ' ' || zeile[i] == '\t')) ++i;
      if (i >= zeile.size()) break;
      if (zeile[i] == ';') {
        std::size_t k = i + 1;
        while (k < zeile.size() && zeile[k] == ' ') ++k;
        // Spaces after the semicolon are dropped, those at the end stay.
        w.kommentar = zeile.substr(k);
        break;
      }
      // Clearing this bit turns a lower-case letter into its capital, so "t1" reads as T1 and "T1
      // t2" counts as given twice.
      const char c = static_cast<char>(zeile[i] & ~0x20);
      const std::size_t spalte = i;
      if (std::string_view("TPXYZABCUVWDIJQ").find(c) == std::string_view::npos || !(zeile[i] >= 'A'))
        return falsch(spalte, std::string(1, '\'').append(1, zeile[i]) + "' is no word of a tool table (T P Z D ...)");
      if (gesehen.find(c) != std::string::npos) return falsch(spalte, std::string(1, c) + " given twice");
      gesehen += c;
      ++i;
      const std::size_t zahlAnfang = i;
      while (i < zeile.size() && std::string_view("0123456789+-.eE").find(zeile[i]) != std::string_view::npos) ++i;
      const std::string z = zeile.substr(zahlAnfang, i - zahlAnfang);
      char* rest = nullptr;
      const double v = z.empty() ? 0 : std::strtod(z.c_str(), &rest);
      // strtod has to use up all collected characters: "1-2" stops after the 1 and is refused. The
      // limit also keeps the lround calls below in range.
      if (z.empty() || rest != z.c_str() + z.size() || !std::isfinite(v) || std::fabs(v) > 1e6)
        return falsch(zahlAnfang, "number expected after " + std::string(1, c));
      // Words need a blank between them: "T1P1" is refused at the P, while "T1;" is fine.
      if (i < zeile.size() && zeile[i] != ' ' && zeile[i] != '\t' && zeile[i] != ';')
        return falsch(i, "unexpected '" + std::string(1, zeile[i]) + "'");
      // The value decides, not the spelling, so "3.0" passes as a whole number.
      const bool ganz = std::fabs(v - std::round(v)) < 1e-9;
      switch (c) {
        case 'T':
          if (!ganz || v < 1) return falsch(spalte, "tool number must be a whole number of 1 or more");
          w.nummer = std::lround(v);
          hatT = true;
          break;
        case 'P':
          if (!ganz || v < 0) return falsch(spalte, "pocket must be a whole number of 0 or more");
          w.tasche = std::lround(v);
          hatP = true;
          break;
        case 'Z':
          w.laengeMm = v;
          hatZ = true;
          break;
        case 'D':
          if (v < 0) return falsch(spalte, "negative diameter");
          w.durchmesserMm = v;
          hatD = true;
          break;
        default:
          // Kept as text, so "X0.10" does not turn into "X0.1" when the line is written anew.
          w.andere.emplace_back(c, z);
          break;
      }
    }
    (void)hatZ;
    (void)hatD;
    if (gesehen.empty()) continue;  // blank or comment
    if (!hatT) return falsch(0, "tool line without T");
    // Without P the pocket takes the tool's own number.
    if (!hatP) w.tasche = w.nummer;
    // Searched before the tool is added, or it would find itself.
    if (t.finden(w.nummer)) return falsch(0, std::string("T").append(std::to_string(w.nummer)) + " is in the table twice");
    t.werkzeuge.push_back(std::move(w));
  }
  return t;
}

std::optional<TWerkzeugTabelle> werkzeugTabelleLaden(const std::string& pfad, std::string& fehler) {
  struct stat lst {};
  // lstat looks at the name itself, so a link to a missing file is not taken for an empty table.
  // Other errors fall through to the read.
  if (::lstat(pfad.c_str(), &lst) != 0 && errno == ENOENT) {
    TWerkzeugTabelle t;
    t.datei = pfad;
    return t;
  }
  std::string text;
  if (!eingabeGanzLesen(pfad, {"tool table", kWerkzeugTabelleHoechstGroesse, false}, text, fehler))
    return std::nullopt;
  return werkzeugTabelleLesen(text, pfad, fehler);
}

std::string werkzeugZeile(const TWerkzeug& w) {
  // Appended piece by piece: GCC 12 at -O3 warns falsely on "x" + string.
  std::string s = "T";
  s += std::to_string(w.nummer);
  s += " P";
  s += std::to_string(w.tasche);
  // The other words move between P and Z whatever their old place; Z and D are written even if the
  // line had none.
  for (const auto& [c, v] : w.andere) {
    s += ' ';
    s += c;
    s += v;
  }
  s += " Z";
  s += zahl(w.laengeMm);
  s += " D";
  s += zahl(w.durchmesserMm);
  if (!w.kommentar.empty()) {
    s += " ;";
    s += w.kommentar;
  }
  return s;
}

std::string werkzeugTabelleText(const TWerkzeugTabelle& t) {
  std::vector<std::string> zeilen = t.zeilen;
  for (const TWerkzeug& w : t.werkzeuge) {
    if (!w.geaendert) continue;
    // A tool whose index lies past the stored lines has no line yet and goes to the end.
    if (w.zeile < zeilen.size())
      zeilen[w.zeile] = werkzeugZeile(w);
    else
      zeilen.push_back(werkzeugZeile(w));
  }
  std::string s;
  for (const std::string& z : zeilen) s += z + "\n";
  return s;
}
