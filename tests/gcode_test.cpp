// The G-code interpreter on its own: what it refuses and where, what it
// makes of a program (actions, steps, limits), the dry run's output and the
// resume. Agreement with a peer interpreter is gcode_peer_test's.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "gcode_hoechstwerte.h"
#include "gcode_programm.h"
#include "gcode_trockenlauf.h"

namespace {

TGcodeMaschine maschine() {
  TGcodeMaschine m;
  m.achsen[0] = {100, 0, 200, 3000};
  m.achsen[1] = {100, 0, 100, 3000};
  m.achsen[2] = {400, -50, 10, 600};
  m.bogenToleranzMm = 0.01;
  m.sichereZMm = 5;
  m.spindelPin = 1;
  m.flutPin = 14;
  return m;
}

// Every action as one line of text, to compare whole runs.
class Protokoll : public TGcodeSenke {
 public:
  std::vector<std::string> z;
  std::vector<TGcodeSegment> segmente;
  void aktion(const TGcodeAktion& a) override {
    std::visit(TUeberladen{
                   [&](const TGcodeSegment& s) {
                     segmente.push_back(s);
                     char t[200];
                     std::snprintf(t, sizeof t, "%ld %s %.4f %.4f %.4f", s.zeile, s.eilgang ? "rapid" : "feed",
                                   s.zielMm[0], s.zielMm[1], s.zielMm[2]);
                     z.push_back(t);
                   },
                   [&](const TGcodeVerweilen& v) {
                     z.push_back(std::to_string(v.zeile) + " dwell " + std::to_string(v.sekunden));
                   },
                   [&](const TGcodeAusgang& o) {
                     z.push_back(std::to_string(o.zeile) + " pin " + std::to_string(o.pin) + (o.an ? " on" : " off"));
                   },
                   [&](const TGcodePause& p) {
                     z.push_back(std::to_string(p.zeile) + " pause " + p.text + (p.optional ? " optional" : ""));
                   },
                   [&](const TGcodeWartenE1& w) {
                     z.push_back(std::to_string(w.zeile) + " wait " + std::to_string(w.zeitlimitS));
                   },
                   [&](const TGcodeHinweis& h) { z.push_back(std::to_string(h.zeile) + " note"); },
                   [&](const TGcodeEnde& e) { z.push_back(std::to_string(e.zeile) + " end"); },
                   [&](const TGcodeVersatzAktion& v) {
                     versaetze.push_back(v.versatz);
                     z.push_back(std::to_string(v.zeile) + " offsets " + gcodeSystemName(v.versatz.aktiv) + " T" +
                                 std::to_string(v.versatz.werkzeug));
                   },
                   [&](const TGcodeDrehzahl& d) {
                     z.push_back(std::to_string(d.zeile) + " speed " + std::to_string(std::lround(d.anteil * 100)) +
                                 "%");
                   },
                   [&](const TGcodeAntasten& t) {
                     char x[200];
                     std::snprintf(x, sizeof x, "%ld probe %.4f %.4f %.4f at %.1f%s%s", t.zeile, t.bahn.zielMm[0],
                                   t.bahn.zielMm[1], t.bahn.zielMm[2], t.bahn.bahnMmMin,
                                   t.bisKontakt ? " contact" : " loss", t.mussAusloesen ? " must" : "");
                     z.push_back(x);
                   },
               },
               a);
  }
  // A machine's answer to probing moves, when set: the input changes at
  // tastBei (machine mm; none: never), and the machine comes to rest
  // bremsMm further along Z.
  std::optional<std::optional<std::array<double, 3>>> tastBei;
  double bremsMm = 0;
  TGcodeTastErgebnis antasten(const TGcodeAntasten& t) override {
    aktion(t);
    if (!tastBei) return gcodeTastAnnahme(t);
    TGcodeTastErgebnis e;
    e.ausgeloest = tastBei->has_value();
    e.tastMm = e.endeMm = e.ausgeloest ? **tastBei : t.bahn.zielMm;
    if (e.ausgeloest) e.endeMm[2] -= bremsMm;
    for (size_t i = 0; i < 3; ++i) e.endeSchritte[i] = std::llround(e.endeMm[i] * 100);
    return e;
  }
  std::vector<TGcodeVersatz> versaetze;
};

TGcodeErgebnis lauf(const std::string& programm, Protokoll& p, TGcodeOptionen o = {},
                    const TGcodeMaschine& m = maschine()) {
  TGcodeLeser l = TGcodeLeser::text(programm, "p.ngc");
  return gcodeLauf(l, m, o, p);
}

struct Fehlerfall {
  const char* programm;
  const char* meldung;  // "p.ngc:LINE:COLUMN: message"
};

// Every refusal names its line and the column of the word at fault.
TEST(GcodeFehler, JederFehlerMitZeileUndSpalte) {
  const Fehlerfall faelle[] = {
      // Lexical
      {"G0 X1 (open", "p.ngc:1:7: comment not closed: ')' missing"},
      {"G0 (a (b) c)", "p.ngc:1:7: comment inside a comment"},
      {"G0 X1.2.3", "p.ngc:1:8: second decimal point in a number"},
      {"G0 X", "p.ngc:1:4: number expected after X"},
      {"G0 X-", "p.ngc:1:4: number expected after X"},
      {"G0 X1 & Y2", "p.ngc:1:7: unexpected '&'"},
      {"%x", "p.ngc:1:2: nothing may follow '%' on its line"},
      {"G0 A5", "p.ngc:1:4: A5 is not supported"},
      {"G0 X1 H2", "p.ngc:1:7: H word with no code that uses it"},
      {"G1.25 X1", "p.ngc:1:1: G1.25 is not supported"},
      // Codes outside the language
      {"G43 H1", "p.ngc:1:5: G43: no tool table (tools.tbl in the config folder) to take T1's length from"},
      {"G43.2 H1", "p.ngc:1:1: G43.2 (added tool length offset) is not supported"},
      {"G43.1 X1 Z1", "p.ngc:1:7: G43.1 takes Z only"},
      {"G43.1 G0 Z1", "p.ngc:1:7: G43.1 and G0 in one block both use the axis words"},
      // Cutter radius compensation
      {"G41 D1", "p.ngc:1:5: G41: no tool table (tools.tbl in the config folder) to take T1's diameter from"},
      {"G41 D1.5", "p.ngc:1:5: G41 needs D to be a tool number, a whole number of 0 or more"},
      {"G41.1", "p.ngc:1:1: G41.1 with no D word: D is the tool's diameter"},
      {"G0 X1 D2", "p.ngc:1:7: D word with no G41 or G42 to use it"},
      {"G19\nG42.1 D2", "p.ngc:2:1: G42.1: cutter radius compensation only in the XY and XZ planes (G17, G18)"},
      {"G41.1 D2\nG42.1 D2", "p.ngc:2:1: G42.1: cutter radius compensation is on already: G40 first"},
      {"G41.1 D2\nG18", "p.ngc:2:1: cannot change the plane with cutter radius compensation on"},
      {"G41.1 D2\nG55", "p.ngc:2:1: cannot change the work system with cutter radius compensation on (G55): G40 first"},
      {"G41.1 D2\nG0 X5\nG28", "p.ngc:3:1: cannot use G28 or G30 with cutter radius compensation on (G28): G40 first"},
      {"G41.1 D2\nG53 G0 X5", "p.ngc:2:1: cannot move in machine coordinates (G53) with cutter radius compensation on (G53): G40 first"},
      {"G41.1 D2\nG1 X1 F10", "p.ngc:2:4: the entry move of cutter compensation is not longer than the tool radius (1.0000 mm)"},
      {"G41.1 D2\nG1 X5 F10\nG81 X6 R1 Z-1", "p.ngc:3:1: canned cycles cannot run with cutter radius compensation on"},
      {"G41.1 D4\nG1 X10 F10\nG3 X10 Y2 I0 J1",
       "p.ngc:3:1: the tool radius (2.0000 mm) is not less than the arc's radius"},
      {"G41.1 D4\nG1 X10 F10\nG40\nG2 X0 Y0 I-5", "p.ngc:4:1: the move just after G40 must be straight, not an arc"},
      // The travel holds for the tool's path, not the programmed one.
      {"G42.1 D4 G1 X10 F600\nX20", "p.ngc:2:1: Y -2.0000 mm (machine) is outside the travel 0.0000 to 100.0000 mm"},
      // Inverse time feed
      {"G93\nG1 X1", "p.ngc:2:1: feed move in inverse time feed (G93) with no F word: each move gives its own"},
      {"G93 G1 X1 F0", "p.ngc:1:11: inverse time feed F0: the move would never end"},
      {"G93\nG81 X1 R1 Z-1 F1", "p.ngc:2:1: canned cycles cannot run in inverse time feed (G93)"},
      {"F100\nG93\nG94 G1 X1", "p.ngc:3:5: feed move with no feed rate: set F first"},
      {"G0 Z1\nG84 X1 Y1 R1 Z-1", "p.ngc:2:1: G84 (canned cycle) is not supported"},
      {"G86", "p.ngc:1:1: G86 (canned cycle) is not supported"},
      // Offsets
      {"G10 L1 P1 Z1", "p.ngc:1:5: G10 needs L2 or L20 (set a work system's origin)"},
      {"G10 L2 X1", "p.ngc:1:1: G10 needs P0 to P9: the work system (P0: the active one)"},
      {"G10 L2 P10 X1", "p.ngc:1:8: G10 needs P0 to P9: the work system (P0: the active one)"},
      {"G10 L2 P1 G1 X1", "p.ngc:1:11: G10 and G1 in one block both use the axis words"},
      {"G0 X0\nG28.1 X1", "p.ngc:2:7: G28.1 takes no axis words"},
      {"G92.1 G92.2", "p.ngc:1:7: G92.1 and G92.2 in one block: both belong to one modal group"},
      {"G12", "p.ngc:1:1: G12 is not supported"},
      {"M98 P100", "p.ngc:1:1: M98 is not supported"},
      // Modal rules
      {"G0 G1 X1", "p.ngc:1:4: G0 and G1 in one block: both belong to one modal group"},
      {"G20 G21", "p.ngc:1:5: G20 and G21 in one block: both belong to one modal group"},
      {"M3 M5", "p.ngc:1:4: M3 and M5 in one block: both belong to one modal group"},
      {"M7 M8", "p.ngc:1:4: M7 and M8 in one block: both belong to one modal group"},
      {"G0 X1 X2", "p.ngc:1:7: X word twice in one block"},
      {"G1 X1", "p.ngc:1:1: feed move with no feed rate: set F first"},
      {"G0 X1\nY5 G1", "p.ngc:2:4: feed move with no feed rate: set F first"},
      {"G1 F0 X1", "p.ngc:1:1: feed move with feed rate F0"},
      {"G1 F-5 X1", "p.ngc:1:4: negative feed rate"},
      {"X1", "p.ngc:1:1: axis words with no motion mode (G0 to G3, a cycle) in force"},
      {"G21\n  Y2 Z1", "p.ngc:2:3: axis words with no motion mode (G0 to G3, a cycle) in force"},
      {"G0 X1\nG80\nX2", "p.ngc:3:1: axis words with no motion mode (G0 to G3, a cycle) in force"},
      {"G80 X1", "p.ngc:1:5: axis words with G80 in one block"},
      {"G92 G0 X1", "p.ngc:1:5: G92 and G0 in one block both use the axis words"},
      {"G92", "p.ngc:1:1: G92 with no axis words"},
      {"G53 G2 X1 Y1 R5 F100", "p.ngc:1:1: G53 needs a G0 or G1 move in its block"},
      {"G53 G1 F100", "p.ngc:1:1: G53 needs a G0 or G1 move in its block"},
      {"G91 G53 G0 X1", "p.ngc:1:5: G53 in incremental mode (G91)"},
      {"G4", "p.ngc:1:1: G4 needs P, the dwell in seconds, 0 or more"},
      {"G4 P-1", "p.ngc:1:1: G4 needs P, the dwell in seconds, 0 or more"},
      {"G0 X1 P2", "p.ngc:1:7: P word with no code that uses it"},
      {"G4 P1 M62", "p.ngc:1:4: P word used by two codes in one block"},
      {"G0 X1 Q2", "p.ngc:1:7: Q word with no code that uses it"},
      {"G0 X1 I2", "p.ngc:1:7: I word with no arc (G2, G3) in the block"},
      {"G0 X1 R2", "p.ngc:1:7: R word with no arc (G2, G3) or cycle in the block"},
      {"G0 X1 L2", "p.ngc:1:7: L word with no code that uses it"},
      {"G64 P-1", "p.ngc:1:5: negative path tolerance"},
      // Arcs
      {"F100 G2 X10 Y0 I5 K1", "p.ngc:1:19: K word in an arc in the G17 plane"},
      {"F100 G18 G2 X10 J1", "p.ngc:1:17: J word in an arc in the G18 plane"},
      {"F100 G2 X10 Y0 I5 R5", "p.ngc:1:19: arc with both R and I, J, K: give one form"},
      {"F100 G2 X10 Y0", "p.ngc:1:6: arc with neither R nor I, J, K"},
      {"F100 G2 X10 Y0 I5.1",
       "p.ngc:1:6: end of the arc is not on its circle: radius 5.1000 mm at the start, 4.9000 mm at the end"},
      {"F100 G2 X10 Y0 R4.99", "p.ngc:1:6: radius R4.9900 mm is too small to reach the end of the arc"},
      {"F100 G2 X0 Y0 R5", "p.ngc:1:6: arc in radius form (R) ends where it starts: give a full circle with I, J, K"},
      {"F100 G2 I0 J0", "p.ngc:1:6: arc of radius zero"},
      {"F100 G90.1 G3 X0 Y10 J0", "p.ngc:1:12: I word missing: with G90.1 an arc gives its centre whole"},
      // Drilling cycles
      {"F100 G81 X1 Y1 Z-1", "p.ngc:1:6: R word missing: the first block of a cycle (G81) gives its R plane"},
      {"F100 G0 Z5\nG81 X1 Y1 R1", "p.ngc:2:1: Z word missing: the first block of a cycle (G81) gives its bottom"},
      {"F100 G18 G0 Y5\nG81 X1 Z1 R1", "p.ngc:2:1: Y word missing: the first block of a cycle (G81) gives its bottom"},
      {"F100 G0 Z5\nG81 X1 Y1 Z-1 R1\nG82 X2 Z-1 P1",
       "p.ngc:3:1: R word missing: the first block of a cycle (G82) gives its R plane"},
      {"F100 G0 Z5\nG83 X1 Y1 Z-1 R1", "p.ngc:2:1: G83 needs Q, the peck depth, above 0"},
      {"F100 G0 Z5\nG73 X1 Y1 Z-1 R1 Q0", "p.ngc:2:18: G73 needs Q, the peck depth, above 0"},
      {"F100 G0 Z5\nG82 X1 Y1 Z-1 R1", "p.ngc:2:1: G82 needs P, the dwell in seconds, 0 or more"},
      {"F100 G0 Z5\nG89 X1 Y1 Z-1 R1 P-1", "p.ngc:2:18: G89 needs P, the dwell in seconds, 0 or more"},
      {"F100 G0 Z5\nG81 X1 Y1 Z-1 R-2", "p.ngc:2:15: R plane below the bottom of the cycle: R must not be less than Z"},
      {"F100 G0 Z5\nG81 X1 Y1 Z-1 R1 L0", "p.ngc:2:18: L must be a whole number of 1 or more: the repeats of the cycle"},
      {"F100 G0 Z5\nG81 X1 Y1 Z-1 R1 L2.5", "p.ngc:2:18: L must be a whole number of 1 or more: the repeats of the cycle"},
      {"F100 G0 Z5\nG81 X1 Y1 Z-1 R1 L2000000", "p.ngc:2:18: cycle makes more than 1000000 moves"},
      {"F100 G0 Z5\nG83 X1 Y1 Z-1 R1 Q0.000001", "p.ngc:2:18: cycle makes more than 1000000 moves"},
      {"G0 Z5\nG81 X1 Y1 Z-1 R1", "p.ngc:2:1: feed move with no feed rate: set F first"},
      {"F100 G0 Z5\nG81 X1 Y1 Z-1 R1 P1", "p.ngc:2:18: P word with no code that uses it"},
      {"F100 G0 Z5\nG81 X1 Y1 Z-1 R1 Q1", "p.ngc:2:18: Q word with no code that uses it"},
      {"F100 G0 Z5\nG81 X1 Y1 Z-1 R1\nR2", "p.ngc:3:1: R word with no arc (G2, G3) or cycle in the block"},
      {"F100 G0 Z5\nG81 X1 Y1 Z-1 R1\nG80 X2", "p.ngc:3:5: axis words with G80 in one block"},
      {"F100 G0 Z5\nG81 X1 Y1 Z-60 R1", "p.ngc:2:11: Z -60.0000 mm (machine) is outside the travel -50.0000 to 10.0000 mm"},
      {"F100 G0 Z5\nG98 G99", "p.ngc:2:5: G98 and G99 in one block: both belong to one modal group"},
      // Machine
      {"G0 X201", "p.ngc:1:4: X 201.0000 mm (machine) is outside the travel 0.0000 to 200.0000 mm"},
      {"G0 X10\nG91 G0 X-20", "p.ngc:2:8: X -10.0000 mm (machine) is outside the travel 0.0000 to 200.0000 mm"},
      {"G0 X1 Z20", "p.ngc:1:7: Z 20.0000 mm (machine) is outside the travel -50.0000 to 10.0000 mm"},
      {"G20 G0 X8", "p.ngc:1:8: X 203.2000 mm (machine) is outside the travel 0.0000 to 200.0000 mm"},
      {"G0 X150\nG92 X0\nG0 X60", "p.ngc:3:4: X 210.0000 mm (machine) is outside the travel 0.0000 to 200.0000 mm"},
      {"M4", "p.ngc:1:1: M4: the machine has no spindle direction output"},
      {"M7", "p.ngc:1:1: M7: the machine has no mist coolant output"},
      {"M6", "p.ngc:1:1: M6 with no tool selected: give T"},
      {"T1.5", "p.ngc:1:1: tool number must be a whole number of 0 or more"},
      {"M62", "p.ngc:1:1: M62 needs P0, P1, P2 or P3"},
      {"M64 P4", "p.ngc:1:5: M64 needs P0, P1, P2 or P3"},
      {"M66 P1 L3 Q1", "p.ngc:1:5: M66 waits only for input P0 (E1)"},
      {"M66 P0 L1 Q1", "p.ngc:1:8: M66 waits only with L3 (input high)"},
      {"M66 P0 L3", "p.ngc:1:1: M66 needs Q, its time limit in seconds, above 0"},
      {"S-5", "p.ngc:1:1: negative spindle speed"},
  };
  for (const Fehlerfall& f : faelle) {
    Protokoll p;
    const TGcodeErgebnis e = lauf(f.programm, p);
    EXPECT_FALSE(e.ok) << f.programm;
    EXPECT_EQ(e.meldung("p.ngc"), f.meldung) << f.programm;
  }
  // Every chord is checked: this arc's ends lie inside, its bottom does not.
  Protokoll p;
  const std::string m = lauf("G0 X10 Y5\nF100 G3 X30 Y5 I10 J0", p).meldung("p.ngc");
  EXPECT_EQ(m.rfind("p.ngc:2:13: Y -", 0), 0u) << m;
}

// Everything the error names lies in the program: nothing before the faulty
// line reaches the machine when the check comes first.
TEST(GcodeFehler, PruefungSchicktNichts) {
  TGcodeLeser l = TGcodeLeser::text("G0 X10\nG0 X20\nG0 X999\n", "p.ngc");
  std::ostringstream aus, svg;
  const TGcodeErgebnis e =
      gcodeTrockenlauf(l, maschine(), {}, &aus, TGcodeTrockenlauf::Format::Json, &svg);
  EXPECT_EQ(e.meldung("p.ngc"), "p.ngc:3:4: X 999.0000 mm (machine) is outside the travel 0.0000 to 200.0000 mm");
  EXPECT_EQ(aus.str(), "");
  EXPECT_EQ(svg.str(), "");
}

TEST(GcodeLeser, ZeilenlaengeDateigroesseUndDatei) {
  Protokoll p;
  const std::string lang(gcode::kMaxZeichenProZeile, ' ');
  EXPECT_TRUE(lauf("G0 X1\n" + lang + "\r\nG0 X2\n", p).ok);
  EXPECT_EQ(lauf("G0 X1\n" + lang + " \n", p).meldung("p.ngc"), "p.ngc:2:1: line longer than 4096 characters");
  // Without a line end the last line counts all the same.
  EXPECT_EQ(lauf("G0 X1\n" + lang + "X", p).meldung("p.ngc"), "p.ngc:2:1: line longer than 4096 characters");
  // A file of any size: past the cap a program once had (64 MiB; standard
  // input keeps it), made of block-deleted lines that cost nothing to check.
  const auto grossPfad = std::filesystem::temp_directory_path() / "ostrel_gcode_gross.ngc";
  long grossZeilen = 0;
  {
    std::ofstream f(grossPfad, std::ios::binary);
    const std::string zeile = "/" + std::string(gcode::kMaxZeichenProZeile - 1, 'x') + "\n";
    for (std::size_t n = 0; n <= (std::size_t{65} << 20); n += zeile.size(), ++grossZeilen) f << zeile;
    f << "G0 X1\n";
  }
  TGcodeLeser gl = TGcodeLeser::datei(grossPfad.string());
  Protokoll g;
  const TGcodeErgebnis ge = gcodeLauf(gl, maschine(), {}, g);
  std::filesystem::remove(grossPfad);
  ASSERT_TRUE(ge.ok) << ge.meldung("gross.ngc");
  EXPECT_EQ(g.z.front(), std::to_string(grossZeilen + 1) + " rapid 1.0000 0.0000 0.0000");

  // From a file: lines that straddle the reader's buffer, twice over.
  const auto pfad = std::filesystem::temp_directory_path() / "ostrel_gcode_leser.ngc";
  {
    std::ofstream f(pfad, std::ios::binary);
    f << "G21 G90 F1000\r\n";
    for (int i = 0; i < 40000; ++i) f << "G1 X" << (i % 100) << "." << (i % 7) << " Y" << (i % 50) << "\r\n";
    f << "M2";
  }
  TGcodeLeser l = TGcodeLeser::datei(pfad.string());
  for (int pass = 0; pass < 2; ++pass) {
    Protokoll q;
    const TGcodeErgebnis r = gcodeLauf(l, maschine(), {}, q);
    ASSERT_TRUE(r.ok) << r.meldung(l.name());
    EXPECT_EQ(r.zeilen, 40002);
    EXPECT_EQ(q.z.back(), "40002 end");
    EXPECT_EQ(q.z[q.z.size() - 2], "40001 feed 99.1000 49.0000 0.0000");
  }
  std::filesystem::remove(pfad);
  TGcodeLeser fehlt = TGcodeLeser::datei("/nonexistent/p.ngc");
  EXPECT_EQ(gcodePruefen(fehlt, maschine(), {}).meldung("/nonexistent/p.ngc"),
            "/nonexistent/p.ngc: cannot open the program: No such file or directory");
}

// What the lexical rules accept, and what a program asks for in what order.
TEST(GcodeLauf, AktionenInDerReihenfolgeDesBlocks) {
  Protokoll p;
  const TGcodeErgebnis e = lauf(
      "%\n"
      "( header )\n"
      "/G0 X150 (block delete: skipped)\n"
      "N10 g21 G90 g0 x 1 0 . 5 Y+2. ; comment\n"
      "n20 M03 S1000 G01 Z-.5 F100\n"
      "T2 M6 M8 G4 P0.25\n"
      "M62 P3 M0 X12\n"
      "M1\n"
      "M66 P0 L3 Q1.5 M5 M9\n"
      "M30\n"
      "G0 X999 (after the end: not read)\n"
      "%\n",
      p);
  ASSERT_TRUE(e.ok) << e.meldung("p.ngc");
  const std::vector<std::string> soll = {
      "4 rapid 10.5000 2.0000 0.0000",
      "5 note", "5 pin 1 on", "5 feed 10.5000 2.0000 -0.5000",
      "6 pause change tool to T2", "6 offsets G54 T2", "6 pin 14 on", "6 dwell 0.250000",
      "7 pin 17 on", "7 feed 12.0000 2.0000 -0.5000", "7 pause program paused (M0)",
      "8 pause optional stop (M1) optional",
      "9 pin 1 off", "9 pin 14 off", "9 wait 1.500000",
      "10 end"};
  EXPECT_EQ(p.z, soll);
}

// Steps are rounded from the absolute target: small moves and chords never
// gather rounding, and every block ends exactly where it says.
TEST(GcodeLauf, SchritteOhneAufsummierteRundung) {
  TGcodeMaschine m = maschine();
  m.achsen[0].schritteProMm = 3;  // 0.1 mm is 0.3 steps
  std::string prog = "G21 G91 F500\n";
  for (int i = 0; i < 10; ++i) prog += "G1 X0.1\n";
  prog += "G90 G0 X10 Y10\nG2 X10 Y10 I5 J0\n";
  Protokoll p;
  ASSERT_TRUE(lauf(prog, p, {}, m).ok);
  EXPECT_EQ(p.segmente[0].zielSchritte[0], 0);   // 0.3 -> 0
  EXPECT_EQ(p.segmente[1].zielSchritte[0], 1);   // 0.6 -> 1
  EXPECT_EQ(p.segmente[9].zielSchritte[0], 3);   // 3.0, not 10 x 0
  const TGcodeSegment& letzte = p.segmente.back();
  EXPECT_EQ(letzte.zielMm, (std::array<double, 3>{10, 10, 0}));
  EXPECT_EQ(letzte.zielSchritte, (std::array<std::int64_t, 3>{30, 1000, 0}));
  // A full circle of radius 5 within 0.01 mm: 2 pi / (2 acos(1 - 0.01 / 5)) -> 50 chords.
  EXPECT_EQ(p.segmente.size(), 10u + 1u + 50u);
  EXPECT_TRUE(letzte.bogen);
}

// Rates: a rapid at the slowest axis's share, a feed at F or less.
TEST(GcodeLauf, BahnRatenAusAchsGrenzen) {
  Protokoll p;
  ASSERT_TRUE(lauf("G0 X30 Y40\nG1 X60 Y80 F99999\nG1 X61 F100\nG0 Z-30\nG64 P0.05 G1 X62\n", p).ok);
  EXPECT_DOUBLE_EQ(p.segmente[0].bahnMmMin, 3000.0 * 50 / 40);   // Y takes longest
  EXPECT_DOUBLE_EQ(p.segmente[1].bahnMmMin, 3000.0 * 50 / 40);   // F above what the axes allow
  EXPECT_DOUBLE_EQ(p.segmente[1].vorschubMmMin, 99999);
  EXPECT_DOUBLE_EQ(p.segmente[2].bahnMmMin, 100);
  EXPECT_DOUBLE_EQ(p.segmente[3].bahnMmMin, 600);
  EXPECT_EQ(p.segmente[2].modus, TBahnModus::Genau);
  EXPECT_EQ(p.segmente[4].modus, TBahnModus::Ueberschleifen);
  EXPECT_DOUBLE_EQ(p.segmente[4].toleranzMm, 0.05);
}

TEST(GcodeTrockenlauf, JsonLinesUndZusammenfassung) {
  TGcodeLeser l = TGcodeLeser::text("G21 G90\nG0 X10 Y5\nG92 X0\nG1 X2 F600 M3\nG4 P1\nM0\nM2\n", "p.ngc");
  std::ostringstream aus;
  const TGcodeErgebnis e = gcodeTrockenlauf(l, maschine(), {}, &aus, TGcodeTrockenlauf::Format::Json, nullptr);
  ASSERT_TRUE(e.ok) << e.meldung("p.ngc");
  EXPECT_EQ(aus.str(),
            "{\"line\": 2, \"move\": \"rapid\", \"to_mm\": {\"x\": 10, \"y\": 5, \"z\": 0}, \"to_steps\": {\"x\": 1000, "
            "\"y\": 500, \"z\": 0}, \"feed_mm_min\": 3354.102}\n"
            "{\"line\": 4, \"output\": {\"pin\": 1, \"on\": true}}\n"
            "{\"line\": 4, \"move\": \"feed\", \"to_mm\": {\"x\": 2, \"y\": 5, \"z\": 0}, \"to_steps\": {\"x\": 1200, "
            "\"y\": 500, \"z\": 0}, \"feed_mm_min\": 600}\n"
            "{\"line\": 5, \"dwell_s\": 1}\n"
            "{\"line\": 6, \"pause\": \"program paused (M0)\"}\n"
            "{\"line\": 7, \"end\": true}\n"
            "{\"summary\": {\"segments\": 2, \"length_mm\": 13.1803, \"estimated_s\": 1.4, \"bounds_mm\": {\"x\": [2, "
            "10], \"y\": [5, 5], \"z\": [0, 0]}}}\n");
}

TEST(GcodeTrockenlauf, SvgMitRahmenEilgangGestrichelt) {
  TGcodeLeser l = TGcodeLeser::text("G0 X10 Y10\nG1 X20 F100\nY20\nG0 X0 Y0\n", "p.ngc");
  std::ostringstream svg;
  ASSERT_TRUE(gcodeTrockenlauf(l, maschine(), {}, nullptr, TGcodeTrockenlauf::Format::Text, &svg).ok);
  const std::string s = svg.str();
  EXPECT_NE(s.find("<rect x=\"0\" y=\"0\" width=\"200\" height=\"100\""), std::string::npos) << s;
  EXPECT_NE(s.find("stroke-dasharray=\"1.3333 1\" d=\"M0 100 L10 90\"/>"), std::string::npos) << s;
  EXPECT_NE(s.find("<path stroke=\"#1a5fb4\" d=\"M10 90 L20 90 L20 80\"/>"), std::string::npos) << s;
  EXPECT_NE(s.find("d=\"M20 80 L0 100\"/>"), std::string::npos) << s;
  EXPECT_EQ(s.substr(s.size() - 12), "</g>\n</svg>\n");
}

// Resume at a line: the state of the lines before it, outputs sent again,
// the approach over the safe Z, then the program from that line on.
TEST(GcodeFortsetzen, ZustandAnfahrtUndRest) {
  const std::string prog =
      "G21 G90 M3\n"          // 1
      "G0 X10 Y10 Z2\n"       // 2
      "G1 Z-1 F200\n"         // 3
      "G91 X5 M8\n"           // 4
      "Y5\n"                  // 5
      "G90 G0 Z2\n"           // 6
      "M2\n";                 // 7
  TGcodeOptionen o;
  o.startMm = {100, 50, -10};
  o.abZeile = 5;
  Protokoll p;
  const TGcodeErgebnis e = lauf(prog, p, o);
  ASSERT_TRUE(e.ok) << e.meldung("p.ngc");
  const std::vector<std::string> soll = {
      "5 rapid 100.0000 50.0000 5.0000",    // up to the safe Z
      "5 rapid 15.0000 10.0000 5.0000",     // across
      "5 pin 1 on", "5 pin 14 on",          // spindle and coolant only there
      "5 feed 15.0000 10.0000 -1.0000",     // down at the feed in force
      "5 offsets G54 T0",                   // the state there, for the store
      "5 feed 15.0000 15.0000 -1.0000",     // G91 carried over
      "6 rapid 15.0000 15.0000 2.0000",
      "7 end"};
  EXPECT_EQ(p.z, soll);

  o.abZeile = 9;
  EXPECT_EQ(lauf(prog, p, o).meldung("p.ngc"), "p.ngc:7:1: the program ends in line 7, before line 9");
  o.abZeile = 3;
  EXPECT_EQ(lauf("G0 X1\nG0 X2", p, o).meldung("p.ngc"), "p.ngc:2:1: line 3 is past the end of the program");
  // Inside cutter compensation, and at its exit move, the tool is not where
  // the program's point is: no resume there (before it and after it, yes).
  const std::string korrektur = "G1 X10 Y10 F100\nG41.1 D2\nG1 X20\nY20\nG40\nG1 X30\nX40\n";
  for (long ab : {3, 4, 5, 6}) {
    o.abZeile = ab;
    EXPECT_NE(lauf(korrektur, p, o).meldung("p.ngc").find("is inside cutter radius compensation"), std::string::npos)
        << ab;
  }
  for (long ab : {2, 7}) {
    o.abZeile = ab;
    EXPECT_TRUE(lauf(korrektur, p, o).ok) << ab;
  }
  // The approach is checked against the travel like every move.
  TGcodeMaschine m = maschine();
  m.sichereZMm = 20;
  o.abZeile = 2;
  o.startMm = {0, 0, 0};
  EXPECT_EQ(lauf(prog, p, o, m).meldung("p.ngc"),
            "p.ngc:2:1: Z 20.0000 mm (machine) is outside the travel -50.0000 to 10.0000 mm");
}

// Work systems, G10, the G92 family, stored positions and tool lengths:
// where the machine goes (machine mm) and what the store hears. The meaning
// is rs274's (gcode_peer_test checks it against rs274 itself).
TEST(GcodeVersatz, WerkstueckSystemeG10G92UndWerkzeuge) {
  auto tabelle = std::make_shared<TWerkzeugTabelle>();
  std::string fehler;
  *tabelle = *werkzeugTabelleLesen("T1 P1 Z10 D3 ;one\nT2 P2 Z-2.5 D6\n", "t.tbl", fehler);
  TGcodeOptionen o;
  o.versatz.systeme[0] = {10, 20, -5};  // G54
  o.versatz.systeme[1] = {50, 5, -10};  // G55
  o.werkzeuge = tabelle;
  const struct {
    const char* programm;
    std::array<double, 3> ende;  // machine mm of the last move
  } faelle[] = {
      {"G0 X1 Y1 Z1", {11, 21, -4}},
      {"G55 G0 X1 Y1 Z1", {51, 6, -9}},
      {"G10 L2 P2 X7\nG55 G0 X1 Y0", {8, 5, 0}},
      {"G0 X30 Y30 Z0\nG10 L20 P0 X5\nG0 X0", {35, 50, -5}},
      {"G0 X30 Y30 Z0\nG10 L20 P2 Y0\nG55 G0 Y1", {40, 51, -5}},
      {"G0 X30\nG92 X0\nG0 X1", {41, 0, 0}},
      {"G0 X30\nG92 X0\nG92.2\nG0 X1", {11, 0, 0}},
      {"G0 X30\nG92 X0\nG92.2\nG92.3\nG0 X1", {41, 0, 0}},
      {"G0 X30\nG92 X0\nG92.1\nG0 X1", {11, 0, 0}},
      {"G43 H1\nG0 Z0", {0, 0, 5}},
      {"T2 M6\nG43\nG0 Z0", {0, 0, -7.5}},
      {"G43.1 Z3\nG0 Z1", {0, 0, -1}},
      {"G43 H1\nG49\nG0 Z0", {0, 0, -5}},
      {"G43 H1\nG53 G0 Z-3", {0, 0, -3}},
      {"G43 H1\nG0 Z0\nG92 Z0\nG0 Z1", {0, 0, 6}},
      {"G0 X5 Y5 Z5\nG28", {0, 0, 0}},
      {"G0 X5 Y5 Z5\nG28.1\nG0 X0 Y0 Z0\nG28 Z2", {10, 20, 0}},
      {"G0 X5 Y5\nG30.1\nG0 X0 Y0\nG30", {15, 25, 0}},
  };
  for (const auto& f : faelle) {
    Protokoll p;
    TGcodeMaschine m = maschine();
    m.achsen[2].maxMm = 50;
    const TGcodeErgebnis e = lauf(f.programm, p, o, m);
    ASSERT_TRUE(e.ok) << f.programm << ": " << e.meldung("p.ngc");
    ASSERT_FALSE(p.segmente.empty()) << f.programm;
    const auto& z = p.segmente.back().zielMm;
    for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(z[i], f.ende[i], 1e-9) << f.programm << " axis " << i;
  }

  // The store hears each change once, after the block; M6 after its pause;
  // M2 brings back G54.
  Protokoll p;
  ASSERT_TRUE(lauf("G55\nG0 X1\nT2 M6\nG0 X2\nM2", p, o).ok);
  const std::vector<std::string> soll = {"1 offsets G55 T0", "2 rapid 51.0000 0.0000 0.0000",
                                         "3 pause change tool to T2", "3 offsets G55 T2",
                                         "4 rapid 52.0000 0.0000 0.0000", "5 offsets G54 T2", "5 end"};
  EXPECT_EQ(p.z, soll);
  // A tool the table does not know is refused where it is named.
  EXPECT_EQ(lauf("T7 M6", p, o).meldung("p.ngc"), "p.ngc:1:1: T7 is not in the tool table t.tbl");
  EXPECT_EQ(lauf("G43 H7", p, o).meldung("p.ngc"), "p.ngc:1:5: G43: T7 is not in the tool table t.tbl");
}

// A resume rebuilds the state the uninterrupted run had at its line: from
// the run's recorded start, never by replaying G92 against where the machine
// stands now. Its moves from that line on are the uninterrupted run's.
TEST(GcodeVersatz, FortsetzenBautDenVersatzAusDemLaufStart) {
  const std::string prog =
      "G21 G90 G92 X0 Y0 Z0\n"   // 1: here is the work zero
      "M3\n"                      // 2
      "G0 Z2\n"                   // 3
      "G0 X10 Y5\n"               // 4
      "G1 Z-1 F150\n"             // 5
      "G1 X20 F400\n"             // 6
      "G1 Y15\n"                  // 7
      "G0 Z2\n"                   // 8
      "M2\n";                     // 9
  TGcodeMaschine m = maschine();
  m.sichereZMm = 8;
  m.anlaufS = 2;
  m.eintauchMmMin = 100;
  TGcodeOptionen ganz;
  ganz.startMm = {30, 40, 0};
  Protokoll ohne;
  ASSERT_TRUE(lauf(prog, ohne, ganz, m).ok);

  TGcodeOptionen o = ganz;
  o.startMm = {80, 60, -3};  // where an abort left the machine
  o.abZeile = 7;
  o.laufStartMm = ganz.startMm;
  o.gespeichert = ohne.versaetze.empty() ? TGcodeVersatz{} : ohne.versaetze.front();
  Protokoll mit;
  ASSERT_TRUE(lauf(prog, mit, o, m).ok) << lauf(prog, mit, o, m).meldung("p.ngc");
  std::vector<std::string> abLinie7, vorher;
  for (const std::string& z : ohne.z)
    if (z.rfind("7 ", 0) == 0 || z.rfind("8 ", 0) == 0 || z.rfind("9 ", 0) == 0) abLinie7.push_back(z);
  // Up, across, spindle, its spin-up, down at the plunge feed (lower than
  // F400), then line 7 on exactly as the uninterrupted run.
  std::vector<std::string> soll = {"7 rapid 80.0000 60.0000 8.0000", "7 rapid 50.0000 45.0000 8.0000",
                                   "7 pin 1 on", "7 dwell 2.000000", "7 feed 50.0000 45.0000 -1.0000",
                                   "7 offsets G54 T0"};
  soll.insert(soll.end(), abLinie7.begin(), abLinie7.end());
  EXPECT_EQ(mit.z, soll);
  EXPECT_DOUBLE_EQ(mit.segmente[2].vorschubMmMin, 100);

  // Without the run's start on record, G92 before the line is refused:
  // replayed against where the machine stands it would shift the part.
  o.laufStartMm.reset();
  EXPECT_EQ(lauf(prog, mit, o, m).meldung("p.ngc"),
            "p.ngc:1:9: G92 before line 7 sets an offset from the position, and where the interrupted run started "
            "is not on record: run the program from its start");
  // Offsets stored now that differ from the program's are said.
  o.laufStartMm = ganz.startMm;
  o.gespeichert->systeme[0][0] = 1;
  Protokoll warnung;
  ASSERT_TRUE(lauf(prog, warnung, o, m).ok);
  EXPECT_EQ(warnung.z.front(), "7 note");
}

// How far an arc's end may miss its circle, as rs274: 0.02 mm x sqrt 2 (or
// 0.002 inch x sqrt 2 in G20), or more within 0.1 % of the radius, never more
// than 100 times that; R may fall 0.00005 inch short of half the chord.
TEST(GcodeBogen, EndpunktToleranzWieRs274) {
  TGcodeMaschine weit = maschine();
  weit.achsen[0] = {100, 0, 10100, 3000};
  weit.achsen[1] = {100, -10000, 10000, 3000};
  const struct {
    const char* programm;
    bool ok;
  } faelle[] = {
      {"G0 X10 Y50\nF100 G2 X20.028 Y50 I5 J0", true},     // 0.028 mm off a 5 mm circle
      {"G0 X10 Y50\nF100 G2 X20.029 Y50 I5 J0", false},
      {"G0 X10 Y50\nF100 G3 X190.08 Y50 I90 J0", true},    // 0.08 mm: 0.089 % of 90 mm
      {"G0 X10 Y50\nF100 G3 X190.1 Y50 I90 J0", false},    // 0.11 %
      {"G0 X0 Y50\nF100 G2 X10002.8 Y50 I5000 J0", true},  // 2.8 mm: under the cap
      {"G0 X0 Y50\nF100 G2 X10002.9 Y50 I5000 J0", false}, // over 2.83 mm though 0.058 %
      {"G20 G0 X0.4 Y2\nF10 G2 X1.2028 Y2 I0.4 J0", true}, // 0.0028 inch (0.071 mm)
      {"G20 G0 X0.4 Y2\nF10 G2 X1.2029 Y2 I0.4 J0", false},
      {"G0 X10 Y50\nF100 G2 X20 Y50 R4.9988", true},       // 0.0012 mm short
      {"G0 X10 Y50\nF100 G2 X20 Y50 R4.9987", false},
      {"G0 X10 Y50\nF100 G2 X10.001 Y50 I0.0012 J0", false},  // a radius of nothing
  };
  for (const auto& f : faelle) {
    Protokoll p;
    const TGcodeErgebnis e = lauf(f.programm, p, {}, weit);
    EXPECT_EQ(e.ok, f.ok) << f.programm << ": " << e.meldung("p.ngc");
  }
}

// A drilling cycle runs on the exact path and gives the program's path mode
// back after it; its dwells are dwells; a resume inside a series of cycles
// rebuilds the series and drills on from its line.
TEST(GcodeZyklus, GenauhaltVerweilenUndFortsetzen) {
  const std::string prog =
      "G21 G90 G64 P0.1 F100\n"
      "G0 X10 Y10 Z8\n"
      "G82 X20 Y20 Z-2 R2 P0.5\n"
      "G98 X30\n"
      "G1 X40\n"
      "M2\n";
  Protokoll p;
  const TGcodeErgebnis e = lauf(prog, p);
  ASSERT_TRUE(e.ok) << e.meldung("p.ngc");
  const std::vector<std::string> soll = {
      "2 rapid 10.0000 10.0000 8.0000",
      "3 rapid 20.0000 20.0000 8.0000", "3 rapid 20.0000 20.0000 2.0000", "3 feed 20.0000 20.0000 -2.0000",
      "3 dwell 0.500000", "3 rapid 20.0000 20.0000 2.0000",
      // G98: over the initial level Z8, where the series began, and back to it.
      "4 rapid 30.0000 20.0000 8.0000", "4 rapid 30.0000 20.0000 2.0000", "4 feed 30.0000 20.0000 -2.0000",
      "4 dwell 0.500000", "4 rapid 30.0000 20.0000 8.0000",
      "5 feed 40.0000 20.0000 8.0000", "6 end"};
  EXPECT_EQ(p.z, soll);
  for (const TGcodeSegment& s : p.segmente) {
    const bool imZyklus = s.zeile == 3 || s.zeile == 4;
    EXPECT_EQ(s.modus, imZyklus ? TBahnModus::Genau : TBahnModus::Ueberschleifen) << s.zeile;
    EXPECT_EQ(s.toleranzMm, imZyklus ? 0 : 0.1) << s.zeile;
  }
  // From line 4: the series (R, Z, P, the initial level) is rebuilt from the
  // lines before it; the tool comes over the safe Z to where line 4 starts.
  Protokoll r;
  TGcodeOptionen o;
  o.abZeile = 4;
  ASSERT_TRUE(lauf(prog, r, o).ok);
  const std::vector<std::string> rest(p.z.begin() + 6, p.z.end());
  ASSERT_GE(r.z.size(), 3 + rest.size());
  EXPECT_EQ(std::vector<std::string>(r.z.end() - static_cast<long>(rest.size()), r.z.end()), rest);
}

TEST(GcodeMaschine, UnbrauchbareBeschreibung) {
  TGcodeMaschine m = maschine();
  m.achsen[1].maxMmProMin = 0;
  Protokoll p;
  EXPECT_EQ(lauf("G0 X1", p, {}, m).meldung("p.ngc"), "p.ngc: machine: Y: maximum rate must be above 0");
  m = maschine();
  m.flutPin = 2;
  EXPECT_EQ(gcodeMaschineFehler(m), "output pin 2 is not one of 1, 14, 16, 17");
}

}  // namespace

// G93: each feed move runs at its programmed length times F per minute,
// an arc by its length along the arc, a compensated move (longer here, on
// the outside) at the rate of its programmed length; the rate stays the
// block's for the corner arc too.
TEST(GcodeLauf, InverseZeitGibtJedemSegmentSeineRate) {
  Protokoll p;
  ASSERT_TRUE(lauf("G0 X10 Y10\nG93 G1 X40 Y50 F10\nG3 X30 Y60 R10 F2\nG0 X50 Y50\n"
                   "G42.1 D4 G1 X60 Y50 F6\nG1 X60 Y70 F5\nG40 G0 X70\nM2\n",
                   p)
                  .ok);
  auto rate = [&](long zeile) {
    std::vector<double> r;
    for (const TGcodeSegment& s : p.segmente)
      if (s.zeile == zeile && !s.eilgang) r.push_back(s.bahnMmMin);
    return r;
  };
  EXPECT_EQ(rate(2), std::vector<double>{500});
  const std::vector<double> bogen = rate(3);
  ASSERT_FALSE(bogen.empty());
  for (double r : bogen) EXPECT_NEAR(r, 2 * 10 * std::numbers::pi / 2, 1e-9);
  EXPECT_EQ(rate(5), std::vector<double>{60});
  const std::vector<double> ecke = rate(6);  // the arc around the corner, then the side
  ASSERT_GT(ecke.size(), 1u);
  for (double r : ecke) EXPECT_DOUBLE_EQ(r, 100);
}

// Compensation holds one move back: a line's move goes out with the next
// line that has a move, and what comes between waits behind it. A refused
// line keeps the held move as it was.
TEST(GcodeZeilenLauf, RadiusKorrekturHaeltEinenZugZurueck) {
  Protokoll p;
  TGcodeZeilenLauf lauf(maschine(), {}, p);
  const struct {
    const char* zeile;
    bool ok;
    std::vector<std::string> neu;  // what the sink has heard after it
  } faelle[] = {
      {"G21 G90 G41.1 D4 G1 X10 F600", true, {}},
      {"G3 X10 Y2 I0 J1", false, {}},                     // too small for the tool inside it
      {"G1 Y10", true, {"1 feed 8.0000 2.0000 0.0000"}},  // the entry, short of the inside corner
      {"G4 P1", true, {}},
      {"G40 G1 X0", true, {"3 feed 8.0000 10.0000 0.0000", "4 dwell 1.000000", "5 feed 0.0000 10.0000 0.0000"}},
      {"M2", true, {"6 end"}},
  };
  long nr = 0;
  std::size_t gehoert = 0;
  for (const auto& f : faelle) {
    EXPECT_EQ(lauf.zeile(++nr, f.zeile).ok, f.ok) << f.zeile;
    EXPECT_EQ(std::vector<std::string>(p.z.begin() + static_cast<std::ptrdiff_t>(gehoert), p.z.end()), f.neu)
        << f.zeile;
    gehoert = p.z.size();
  }
}

TEST(GcodeZeilenLauf, AbgelehnteZeileAendertNichts) {
  // Lines one at a time: a refused line sends none of its actions (the
  // dwell before its error either) and leaves the modal state as it was
  // (its G20 does not stick); the lines after it run on; after M2 every
  // line is refused. A probing move goes to the sink at once, with what its
  // line held before it (the note), since its result decides the line.
  Protokoll p;
  TGcodeMaschine m = maschine();
  m.taster = true;
  TGcodeZeilenLauf lauf(m, {}, p);
  const struct {
    const char* zeile;
    std::string fehler;  // empty: accepted
  } faelle[] = {
      {"G21 G90 G1 X10 F600", ""},
      {"G20 G4 P1 G1 X300", "X 7620.0000 mm (machine) is outside the travel 0.0000 to 200.0000 mm"},
      {"G1 X20", ""},
      {"G38.2 Z-5 F100", ""},
      {"G1 Q", "number expected after Q"},
      {"M62 P0", ""},
      {"M2", ""},
      {"G1 X30", "the program has ended"},
  };
  long nr = 0;
  for (const auto& f : faelle) {
    const TGcodeErgebnis e = lauf.zeile(++nr, f.zeile);
    EXPECT_EQ(e.ok, f.fehler.empty()) << f.zeile;
    if (!f.fehler.empty()) {
      EXPECT_EQ(e.fehler.text, f.fehler) << f.zeile;
    }
  }
  EXPECT_TRUE(lauf.beendet());
  EXPECT_EQ(p.z, (std::vector<std::string>{"1 feed 10.0000 0.0000 0.0000", "3 feed 20.0000 0.0000 0.0000",
                                           "4 note", "4 probe 20.0000 0.0000 -5.0000 at 100.0 contact must",
                                           "6 pin 1 on", "7 end"}));
}

// Probing: what rs274 refuses, refused in the same words' sense; the move
// goes at F to the target; the program goes on from where the machine came
// to rest (not from the target), the probed point is kept in the program's
// coordinates; G38.2 and G38.4 that do not trip stop the program, G38.3
// and G38.5 go on from the target. A pass before motion assumes the target
// reached in contact, and says so once.
TEST(GcodeAntasten, RefusalsTheMoveAndWhereTheProgramGoesOn) {
  TGcodeMaschine m = maschine();
  m.taster = true;
  const Fehlerfall faelle[] = {
      {"G38.2 Z-5 F0", "p.ngc:1:1: cannot probe with zero feed rate (G38.2)"},
      {"G38.3 Z-5", "p.ngc:1:1: cannot probe with zero feed rate (G38.3)"},
      {"G38.2 Z0 F10", "p.ngc:1:1: start point too close to probe point: G38.2 would make no step"},
      {"G38.2 F10", "p.ngc:1:1: all axes missing with G38.2"},
      {"G38.4 Z-5 F10 R1", "p.ngc:1:15: R word with no arc (G2, G3) or cycle in the block"},
      {"G38.2 Z-60 F10", "p.ngc:1:7: Z -60.0000 mm (machine) is outside the travel -50.0000 to 10.0000 mm"},
      {"G38.6 Z-5 F10", "p.ngc:1:1: G38.6 is not supported"},
  };
  for (const Fehlerfall& f : faelle) {
    Protokoll p;
    EXPECT_EQ(lauf(f.programm, p, {}, m).meldung("p.ngc"), f.meldung) << f.programm;
  }
  Protokoll ohne;
  EXPECT_EQ(lauf("G38.2 Z-5 F10", ohne).meldung("p.ngc"),
            "p.ngc:1:1: G38.2: the machine has no probe input ([probe] in the profile)");

  const std::string prog = "G21 G90 G92 Z10\nG38.2 Z-10 F100\nG91 G0 Z2\nM2\n";
  // Before motion: to the target, and on from it.
  Protokoll vorher;
  ASSERT_TRUE(lauf(prog, vorher, {}, m).ok);
  EXPECT_EQ(vorher.z, (std::vector<std::string>{"1 offsets G54 T0", "2 note", "2 probe 0.0000 0.0000 -20.0000 at 100.0 contact must",
                                                "3 rapid 0.0000 0.0000 -18.0000", "4 end"}));
  // On the machine: touched at Z -7 (machine), at rest 0.5 below.
  Protokoll lauf1;
  lauf1.tastBei = std::array<double, 3>{0, 0, -7};
  lauf1.bremsMm = 0.5;
  ASSERT_TRUE(lauf(prog, lauf1, {}, m).ok);
  EXPECT_EQ(lauf1.z[3], "3 rapid 0.0000 0.0000 -5.5000") << "on from where the machine stands";
  // No contact: G38.2 stops the program there, G38.3 goes on from the target.
  Protokoll keiner;
  keiner.tastBei = std::optional<std::array<double, 3>>{};
  EXPECT_EQ(lauf(prog, keiner, {}, m).meldung("p.ngc"),
            "p.ngc:2:1: G38.2: the probe input did not make contact before the target");
  EXPECT_EQ(keiner.z.back().rfind("2 probe", 0), 0u) << "nothing after it";
  Protokoll weiter;
  weiter.tastBei = std::optional<std::array<double, 3>>{};
  std::string g383 = prog;
  g383.replace(g383.find("G38.2"), 5, "G38.5");
  ASSERT_TRUE(lauf(g383, weiter, {}, m).ok);
  EXPECT_EQ(weiter.z[2], "2 probe 0.0000 0.0000 -20.0000 at 100.0 loss");
  EXPECT_EQ(weiter.z[3], "3 rapid 0.0000 0.0000 -18.0000");
  // A resume cannot replay a probe before its line.
  TGcodeOptionen o;
  o.abZeile = 3;
  o.laufStartMm = std::array<double, 3>{};
  Protokoll fort;
  EXPECT_EQ(lauf(prog, fort, o, m).meldung("p.ngc"),
            "p.ngc:2:1: G38.2 before line 3: where the probe touched is not on record: run the program from its "
            "start");
}

// A PWM spindle: S maps onto the duty (clamped to the range), only while the
// spindle turns; M5 takes it to 0; only changes are handed on. A resume
// and M72 bring the speed in force back with the spindle.
TEST(GcodeDrehzahl, SFolgtDemBereichNurBeiLaufenderSpindel) {
  TGcodeMaschine m = maschine();
  m.spindelPwm = true;
  m.sMin = 1000;
  m.sMax = 11000;
  m.spindelRichtungPin = 16;
  Protokoll p;
  const char* prog =
      "S6000\n"         // 1: kept, the spindle is off
      "M3\n"            // 2: on at 50 %
      "S6000\n"         // 3: no change
      "S20000\n"        // 4: clamped to 100 %
      "S500 M4\n"       // 5: below the range: 0 %, direction reversed
      "S3500\n"         // 6: 25 %
      "M5\n"            // 7: off
      "S8000 M3\n"      // 8: 70 %
      "M2\n";
  const TGcodeErgebnis e = lauf(prog, p, {}, m);
  ASSERT_TRUE(e.ok) << e.meldung("p.ngc");
  EXPECT_EQ(p.z, (std::vector<std::string>{"2 pin 16 off", "2 pin 1 on", "2 speed 50%", "4 speed 100%",
                                           "5 pin 16 on", "5 pin 1 on", "5 speed 0%", "6 speed 25%", "7 pin 1 off",
                                           "7 speed 0%", "8 pin 16 off", "8 pin 1 on", "8 speed 70%", "9 end"}));

  // No spindle pin, only PWM: M3 is allowed and sets the speed.
  m.spindelPin = 0;
  Protokoll q;
  ASSERT_TRUE(lauf("S11000 M3\nM5\n", q, {}, m).ok);
  EXPECT_EQ(q.z, (std::vector<std::string>{"1 pin 16 off", "1 speed 100%", "2 speed 0%", "2 end"}));

  // Resumed at line 4: the speed in force comes on with the spindle.
  m.spindelPin = 1;
  TGcodeOptionen o;
  o.startMm = {0, 0, 0};
  o.abZeile = 3;
  Protokoll r;
  ASSERT_TRUE(lauf("S6000 M3\nG0 X1\nG0 X2\n", r, o, m).ok);
  EXPECT_EQ(r.z, (std::vector<std::string>{"3 rapid 0.0000 0.0000 5.0000", "3 rapid 1.0000 0.0000 5.0000",
                                           "3 pin 1 on", "3 pin 16 off", "3 speed 50%",
                                           "3 rapid 1.0000 0.0000 0.0000", "3 offsets G54 T0",
                                           "3 rapid 2.0000 0.0000 0.0000", "3 end"}));

  // M72 brings back the speed saved by M70 and the spindle's state with it.
  Protokoll s;
  ASSERT_TRUE(lauf("S6000 M3\nM70\nS8000 M5\nM72\nM2\n", s, {}, m).ok);
  EXPECT_EQ(s.z, (std::vector<std::string>{"1 pin 16 off", "1 pin 1 on", "1 speed 50%", "3 pin 1 off", "3 speed 0%",
                                           "4 pin 1 on", "4 speed 50%", "5 end"}));
}

// When a probe's result is not what the pass before motion assumed, the rest
// of the program is checked again from the probing move's line with the
// real value before anything after it is sent: a branch the check never saw
// that leaves the travel (or never ends) is refused with its own line, and
// nothing of it reaches the sink. The copy of the flow carries its loops,
// calls and subroutine files: a later probe of the same loop is assumed
// again, so a rest that is fine for each result runs through.
TEST(GcodeAntasten, DerRestWirdMitDemGemessenenWertNeuGeprueft) {
  const std::string ordner = ::testing::TempDir() + "ostrel_nachpruefen_" + std::to_string(::getpid());
  std::filesystem::create_directories(ordner);
  std::ofstream(ordner + "/tasten.ngc") << "o<tasten> sub\nG0 X#1 Z0\nG38.2 Z-20 F100\no<tasten> endsub\n";
  TGcodeMaschine m = maschine();
  m.taster = true;
  TGcodeOptionen o;
  o.subSuchpfad = {ordner};
  o.wiederholteZeilenHoechstens = 1000;
  const std::string schleife = "#<_n>=0\no1 repeat [3]\no<tasten> call [#<_n>*10+10]\n#<_n>=[#<_n>+1]\n";
  const struct {
    std::string programm;
    const char* meldung;  // empty: runs to its end
    const char* letzte;   // the last action the sink got
  } faelle[] = {
      {"G21 G90\nG38.2 Z-20 F100\no1 if [#5063 GT -10]\nG0 X50\nG0 Y[150 + #5063]\no1 endif\nG0 X10\nM2\n",
       "p.ngc:5:4: Y 143.0000 mm (machine) is outside the travel 0.0000 to 100.0000 mm (the rest of the program, "
       "checked again after the probing move in line 2)",
       "2 probe 0.0000 0.0000 -20.0000 at 100.0 contact must"},
      {"G21 G90\nG38.3 Z-20 F100\no1 if [#5070 EQ 0]\nG0 X50\n(ABORT,no contact)\no1 endif\nM2\n",
       "p.ngc:5:1: the program aborts: no contact (the rest of the program, checked again after the probing move in "
       "line 2)",
       "2 probe 0.0000 0.0000 -20.0000 at 100.0 contact"},
      {"G21 G90\nG38.2 Z-20 F100\no1 if [#5063 GT -10]\no2 while [1]\nG0 X1\no2 endwhile\no1 endif\nM2\n",
       "p.ngc:5:1: the program runs more than 1000 lines again in loops and calls: a loop that does not end? (the "
       "rest of the program, checked again after the probing move in line 2)",
       "2 probe 0.0000 0.0000 -20.0000 at 100.0 contact must"},
      // Only the third probe's real result takes the branch: the first two
      // re-checks assume it and pass.
      {schleife + "o2 if [#5063 GT -10 AND #<_n> EQ 3]\nG0 X5\nG0 Y200\no2 endif\no1 endrepeat\nM2\n",
       "p.ngc:7:4: Y 200.0000 mm (machine) is outside the travel 0.0000 to 100.0000 mm (the rest of the program, "
       "checked again after the probing move in line 3)",
       "3 probe 30.0000 0.0000 -20.0000 at 100.0 contact must"},
      {schleife + "o2 if [#5063 GT -10]\nG0 Z[#5063 + 5]\no2 endif\no1 endrepeat\nG0 X0\nM2\n", "", "10 end"},
  };
  for (const auto& f : faelle) {
    Protokoll vorher;
    ASSERT_TRUE(lauf(f.programm, vorher, o, m).ok) << f.programm << "\n" << lauf(f.programm, vorher, o, m).meldung("p.ngc");
    Protokoll p;
    p.tastBei = f.programm.find("G38.3") != std::string::npos ? std::optional<std::array<double, 3>>{}
                                                               : std::optional(std::array<double, 3>{0, 0, -7});
    EXPECT_EQ(lauf(f.programm, p, o, m).meldung("p.ngc"), f.meldung) << f.programm;
    EXPECT_EQ(p.z.back(), f.letzte) << f.programm;
  }
  std::filesystem::remove_all(ordner);
}
