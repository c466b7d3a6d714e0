// The language beyond words: parameters, expressions, O-word subroutines and
// control flow, messages, the saved modal state. Values are observed through
// (DEBUG,...) notes and the moves a program makes; the expected values are
// what LinuxCNC's rs274 gives for the same lines.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gcode_hoechstwerte.h"
#include "gcode_programm.h"

namespace {

namespace fs = std::filesystem;

// Built afresh for each run that takes it, so no setting leaks from one program into the next. The
// axes all get the same four values, so a case may move X, Y or Z without minding which one it
// picked.
TGcodeMaschine maschine() {
  TGcodeMaschine m;
  for (auto& a : m.achsen) a = {100, -1000, 1000, 3000};
  m.bogenToleranzMm = 0.01;
  m.spindelPin = 1;
  m.flutPin = 14;
  return m;
}

// Notes as their text, moves as "X Y Z" of their end (program mm).
class Sammler : public TGcodeNullSenke {
 public:
  std::vector<std::string> notizen, ziele;
  std::vector<long> zeilen;
  std::vector<std::string> pins;
  // An action holds one alternative at a time, so at most one of the three tests matches, and
  // other kinds of action pass by unrecorded. Notes, pins and moves go to separate lists: the
  // order within a list is the program's, but the order between a note and a move is not kept.
  void aktion(const TGcodeAktion& a) override {
    if (const auto* h = std::get_if<TGcodeHinweis>(&a)) notizen.push_back(h->text);
    // Pin number and new state in one text: pin 14 switched on is recorded as "14+", switched off
    // as "14-".
    if (const auto* o = std::get_if<TGcodeAusgang>(&a)) pins.push_back(std::to_string(o->pin) + (o->an ? "+" : "-"));
    if (const auto* s = std::get_if<TGcodeSegment>(&a)) {
      char t[96];
      // Three decimals hide rounding noise in the coordinates but keep the sign of a tiny negative
      // value, which prints as -0.000. Expected texts must therefore spell that sign out, as the
      // polar cycle case does.
      std::snprintf(t, sizeof t, "%.3f %.3f %.3f", s->programmMm[0], s->programmMm[1], s->programmMm[2]);
      ziele.push_back(t);
      // Pushed together with the end of the move, so zeilen[i] is the program line of ziele[i].
      // Tests rely on the two lists having the same length and order.
      zeilen.push_back(s->zeile);
    }
  }
  // Joins the notes with '|' so that one string comparison checks their number, order and text at
  // once. With no notes the result is empty.
  std::string alle() const {
    std::string s;
    for (const auto& n : notizen) s += (s.empty() ? "" : "|") + n;
    return s;
  }
};

// Runs a program held in memory from start to end under the name p.ngc, the name the expected
// messages begin with. The collector is only appended to: a test that looks at its lists needs a
// fresh one for each program, or it sees the earlier program's entries too.
TGcodeErgebnis lauf(const std::string& programm, Sammler& s, TGcodeOptionen o = {}) {
  TGcodeLeser l = TGcodeLeser::text(programm, "p.ngc");
  return gcodeLauf(l, maschine(), o, s);
}

// Compared as text, so a result has to agree to six decimals and in its sign: 0.000000 and
// -0.000000 are different here.
struct Wertfall {
  const char* ausdruck;
  const char* wert;  // as (DEBUG,#1) writes it
};

// Each expression is assigned to #1 and read back by a note, so the reader, the evaluator and the
// number format are all in the path.
TEST(GcodeAusdruck, OperatorenFunktionenUndRangWieRs274) {
  // Several rows differ from common habit. [2**3**2] is (2**3)**2 = 64 and not 2**9 = 512; in
  // [-2**2] the sign belongs to the number, so (-2)**2 = 4. FIX goes down and not towards zero, so
  // -2.5 gives -3, while ROUND takes halves away from zero. #2 is unset and reads 0, so its
  // negation prints as -0.000000.
  const Wertfall faelle[] = {
      // Precedence: ** over * / MOD over + - over comparisons over logic; all bind to the left.
      {"[1 + 2 * 3 - 4 / 8]", "6.500000"},
      {"[2**3**2]", "64.000000"},
      {"[-2**2]", "4.000000"},
      {"[2 * 3 ** 2]", "18.000000"},
      {"[10 - 2 - 3]", "5.000000"},
      {"[12 / 2 / 3]", "2.000000"},
      {"[1 + 1 EQ 2]", "1.000000"},
      {"[1 LT 2 AND 3 GT 4 OR 1]", "1.000000"},
      {"[1 XOR 1]", "0.000000"},
      {"[0 OR 0]", "0.000000"},
      {"[2 and 0.5]", "1.000000"},
      // MOD is never negative.
      {"[-7 MOD 3]", "2.000000"},
      {"[7 MOD -3]", "1.000000"},
      {"[1.5 MOD 1]", "0.500000"},
      // EQ and NE within 0.0001, the others exact.
      {"[1 EQ 1.00001]", "1.000000"},
      {"[1 NE 1.00001]", "0.000000"},
      {"[3 GE 3.00001]", "0.000000"},
      {"[3 LE 3]", "1.000000"},
      {"[2 GT 1]", "1.000000"},
      // Functions, angles in degrees.
      {"[ROUND[-2.5]]", "-3.000000"},
      {"[FIX[-2.5]]", "-3.000000"},
      {"[FUP[-2.5]]", "-2.000000"},
      {"[ATAN[1]/[-1]]", "135.000000"},
      {"[SIN[30]]", "0.500000"},
      {"[COS[60]]", "0.500000"},
      {"[TAN[45]]", "1.000000"},
      {"[ASIN[1]]", "90.000000"},
      {"[ACOS[0]]", "90.000000"},
      {"[LN[0.5]]", "-0.693147"},
      {"[EXP[1]]", "2.718282"},
      {"[ABS[-3] + SQRT[16]]", "7.000000"},
      {"[2 ** 0.5]", "1.414214"},
      {"[0 ** 0]", "1.000000"},
      {"-[2]", "-2.000000"},
      {"[ - #2]", "-0.000000"},
      {"[exists[#<_x>]]", "1.000000"},
      {"[EXISTS[#<nie>]]", "0.000000"},
      {"[ sin [ 30 ] * 2 ]", "1.000000"},
      {"[[1+2]*[3+4]]", "21.000000"},
      // A parameter by number from a value, and of a parameter.
      {"#[1+1]", "0.000000"},
  };
  for (const Wertfall& f : faelle) {
    Sammler s;
    // The note needs a line of its own: an assignment takes effect only at the end of its line, so
    // a note has to come after that to show the new #1.
    const TGcodeErgebnis e = lauf(std::string("#1=") + f.ausdruck + "\n(DEBUG,#1)\n", s);
    // Stops the whole test at the first expression that is refused, as there is no value to
    // compare. A wrong value below is only noted, and the loop goes on.
    ASSERT_TRUE(e.ok) << f.ausdruck << ": " << e.meldung("p.ngc");
    EXPECT_EQ(s.alle(), f.wert) << f.ausdruck;
  }
}

// The program is a std::string and not a char pointer because the nesting case puts its brackets
// together at run time; a pointer into that temporary would dangle.
struct Fehlerfall {
  std::string programm;
  std::string meldung;  // "p.ngc:LINE:COLUMN: message"
};

// Columns count from 1 and include spaces: in "#1=[1 MOD 0]" the M stands in column 7. An
// operator's fault is reported at the operator, a function's at its name, and an unclosed bracket
// at the bracket that opened it.
TEST(GcodeAusdruck, FehlerMitZeileUndSpalte) {
  // The nesting case opens 70 brackets from column 4 on. The first 64 are allowed, so the error
  // falls on the 65th, in column 4 + 64 = 68. The result of 10**400 is refused because a double
  // ends near 1.8e308.
  const Fehlerfall faelle[] = {
      {"G0 X0\n#1=[1/0]", "p.ngc:2:6: division by zero"},
      {"#1=[1 MOD 0]", "p.ngc:1:7: MOD by zero"},
      {"#1=[SQRT[-1]]", "p.ngc:1:5: SQRT of a negative value"},
      {"#1=[LN[0]]", "p.ngc:1:5: LN of zero or a negative value"},
      {"#1=[ACOS[2]]", "p.ngc:1:5: ACOS of a value outside -1 to 1"},
      {"#1=[ASIN[-1.5]]", "p.ngc:1:5: ASIN of a value outside -1 to 1"},
      {"#1=[-2**0.5]", "p.ngc:1:7: negative value to a power that is not whole"},
      {"#1=[0**-1]", "p.ngc:1:6: zero to a negative power"},
      {"#1=[10**400]", "p.ngc:1:7: the result is out of range"},
      {"#1=[EXP[1000]]", "p.ngc:1:5: EXP gives a value out of range"},
      {"G0 X#<nie>", "p.ngc:1:5: parameter #<nie> is not set"},
      {"#1=[FOO[1]]", "p.ngc:1:5: unknown function or word 'foo' in a value"},
      {"#1=[1 +]", "p.ngc:1:8: value expected"},
      {"#1=[1", "p.ngc:1:4: expression not closed: ']' missing"},
      {"#1=[1 2 3 X]", "p.ngc:1:11: operator or ']' expected"},
      {"#1=[1 X]", "p.ngc:1:7: operator or ']' expected"},
      {"#1=[ATAN[1]]", "p.ngc:1:5: ATAN needs two arguments: ATAN[y]/[x]"},
      {"#1=[SIN 30]", "p.ngc:1:5: SIN needs its argument in [ ]"},
      {"#1=[EXISTS[#1]]", "p.ngc:1:12: EXISTS needs a named parameter: #<name>"},
      {"#0=1", "p.ngc:1:1: parameter number out of range (1 to 5601)"},
      {"#5602=1", "p.ngc:1:1: parameter number out of range (1 to 5601)"},
      {"#1.5=1", "p.ngc:1:1: parameter number is not a whole number"},
      {"#1 G0 X1", "p.ngc:1:1: '=' expected: a parameter on its own sets it"},
      {"#<a=1", "p.ngc:1:1: parameter name not closed: '>' missing"},
      {"G0 X[1] ]", "p.ngc:1:9: expression ([ ]) outside a word"},
      {"#1=" + std::string(70, '[') + "1" + std::string(70, ']'),
       "p.ngc:1:68: expression nested deeper than 64 levels"},
  };
  for (const Fehlerfall& f : faelle) {
    Sammler s;
    const TGcodeErgebnis e = lauf(f.programm, s);
    EXPECT_FALSE(e.ok) << f.programm;
    // The whole text is compared, so rewording a message or moving the column it points at breaks
    // the case, even if the program is still refused.
    EXPECT_EQ(e.meldung("p.ngc"), f.meldung) << f.programm;
  }
}

// The field was labels a failure, since the programs are long and several look alike. The notes
// are written as Sammler::alle() joins them.
struct Ablauffall {
  const char* was;
  const char* programm;
  const char* notizen;  // the DEBUG notes, '|' between them
};

TEST(GcodeParameter, ZuweisungenNamenUndVordefinierte) {
  const Ablauffall faelle[] = {
      {"set at the end of the line, in order", "#1=2 #2=#1\n#3=#1 #1=5 #4=#1\n(DEBUG,#1 #2 #3 #4)",
       "5.000000 0.000000 2.000000 2.000000"},
      {"unset numbered ones are 0", "(DEBUG,#5000)", "0.000000"},
      {"a name the line sets reads 0 in it, as in rs274", "#<d> = 2 #<d> = [#<d> + 1] #<e> = #<d>\n(DEBUG,#<d> #<e>)",
       "1.000000 0.000000"},
      {"S for #<_rpm>, a return without value", "S1200\no1 sub\no1 endsub\no2 sub\no2 endsub [5]\no2 call\no1 call\n"
                                                "(DEBUG,#<_rpm> #<_value> #<_value_returned>)",
       "S words are kept and have no effect: the spindle speed is not set by this machine|1200.000000 0.000000 0.000000"},
      {"names without case or spaces", "#<Tiefe Eins>=3\n(DEBUG,#<tiefeeins>)", "3.000000"},
      {"parameter of a parameter", "#1=7 #7=9\n#2=##1\n(DEBUG,#2)", "9.000000"},
      {"MSG keeps its text as written", "#1=2\n(MSG,#1 is two)\n(PRINT,p#1)", "#1 is two|p2.000000"},
      {"an unset name in a message", "(DEBUG,#<nie> #<_x> #9999)", "###### 0.000000 #9999"},
      {"work offsets in mm, read and written", "G10 L2 P2 X1.5 Y-2\n(DEBUG,#5241 #5242 #5220)\nG55\n(DEBUG,#5220 #<_coord_system>)",
       "1.500000 -2.000000 1.000000|2.000000 550.000000"},
      {"position in program units", "G0 X2 Y3 Z4\nG10 L2 P1 X1\n(DEBUG,#<_x> #5420 #<_y> #<_z>)\nG20\n(DEBUG,#<_y> #<_metric>)",
       "1.000000 1.000000 3.000000 4.000000|0.118110 0.000000"},
      {"G28 and G92 stored positions", "G0 X5\nG28.1\nG92 X1\n(DEBUG,#5161 #5211)\nG92.2\n(DEBUG,#5211)",
       "5.000000 4.000000|4.000000"},
      {"modal state", "G91 G18 G1 F200\n(DEBUG,#<_incremental> #<_plane> #<_motion_mode> #<_feed>)",
       "1.000000 180.000000 10.000000 200.000000"},
      {"M66 leaves 1 in #5399", "M66 P0 L3 Q1\n(DEBUG,#5399)", "1.000000"},
  };
  for (const Ablauffall& f : faelle) {
    Sammler s;
    const TGcodeErgebnis e = lauf(f.programm, s);
    ASSERT_TRUE(e.ok) << f.was << ": " << e.meldung("p.ngc");
    EXPECT_EQ(s.alle(), f.notizen) << f.was;
  }
  // A written origin moves the next move at once.
  Sammler s;
  // Writing #5221 and #5223 shifts the origin of the first work system, as G10 L2 P1 would. The
  // recorded end is in program coordinates, so X1 reads 1.000 and the shift of 10 does not appear
  // in it.
  ASSERT_TRUE(lauf("#5221=10 #5223=-1\nG0 X1 Z0\n", s).ok);
  ASSERT_EQ(s.ziele.size(), 1u);
  EXPECT_EQ(s.ziele[0], "1.000 0.000 0.000");
  // Parameters that mirror the machine's state refuse a write, and where another command makes the
  // change the message names it. The ABORT row also shows that its text has parameters filled in:
  // the unset #1 appears as 0.000000.
  const Fehlerfall fehler[] = {
      {"#<_x>=1", "p.ngc:1:1: #<_x> is read-only"},
      {"#<_value>=1", "p.ngc:1:1: #<_value> is read-only"},
      {"G0 X0\n#5220=2", "p.ngc:2:1: #5220 is read-only: select the work system with G54 to G59.3"},
      {"#5400=2", "p.ngc:1:1: #5400 is read-only: the tool changes with M6, its length with G43"},
      {"#5421=2", "p.ngc:1:1: #5421 is read-only: the position changes by moving"},
      {"G0 X0\n(ABORT,stop at #1)", "p.ngc:2:1: the program aborts: stop at 0.000000"},
  };
  for (const Fehlerfall& f : fehler) {
    Sammler t;
    const TGcodeErgebnis e = lauf(f.programm, t);
    EXPECT_FALSE(e.ok) << f.programm;
    EXPECT_EQ(e.meldung("p.ngc"), f.meldung) << f.programm;
  }
}

TEST(GcodeOWort, JedeForm) {
  // In the sum case the call has its own #1 to #3: 1, 2 and an unset 0. The caller's #1=100 and
  // #<t>=7 are back afterwards, and the result comes through #<_value>. In the recursion #<_r> is
  // shared by all depths, which works because each level sets it only after its inner call has
  // returned: 1, 2, 6, 24, 120.
  const Ablauffall faelle[] = {
      {"if, elseif, else", "#1=2\no1 if [#1 EQ 1]\n(DEBUG,a)\no1 elseif [#1 EQ 2]\n(DEBUG,b)\no1 else\n(DEBUG,c)\no1 endif\n"
                           "o2 if [0]\n(DEBUG,d)\no2 else\n(DEBUG,e)\no2 endif\no3 if [1]\n(DEBUG,f)\no3 elseif [1]\n(DEBUG,g)\no3 endif",
       "b|e|f"},
      {"while", "#1=0\no1 while [#1 LT 3]\n(DEBUG,#1)\n#1=[#1+1]\no1 endwhile\no2 while [0]\n(DEBUG,never)\no2 endwhile",
       "0.000000|1.000000|2.000000"},
      {"do while runs once at least", "#1=5\no1 do\n(DEBUG,#1)\n#1=[#1+1]\no1 while [#1 LT 3]", "5.000000"},
      {"repeat", "o1 repeat [3]\n(DEBUG,r)\no1 endrepeat\no2 repeat [0]\n(DEBUG,never)\no2 endrepeat", "r|r|r"},
      {"break and continue", "#1=0\no1 while [1]\n#1=[#1+1]\no2 if [#1 EQ 2]\no1 continue\no2 endif\n(DEBUG,#1)\n"
                             "o3 if [#1 GE 4]\no1 break\no3 endif\no1 endwhile\n(DEBUG,out)",
       "1.000000|3.000000|4.000000|out"},
      {"break and continue in do", "#1=0\no2 do\n#1=[#1+1]\no2 if [#1 LT 3]\no2 continue\no2 endif\no2 break\n"
                                   "o2 while [1]\n(DEBUG,#1)",
       "3.000000"},
      {"nested loops", "#1=0\no1 repeat [2]\no2 repeat [2]\n#1=[#1+1]\no2 endrepeat\no1 endrepeat\n(DEBUG,#1)", "4.000000"},
      {"sub with arguments, locals and a return value",
       "o<sum> sub\n#<t>=[#1+#2]\n(DEBUG,#3 #<t>)\no<sum> return [#<t>*2]\no<sum> endsub\n#1=100 #<t>=7\n"
       "o<sum> call [1] [2]\n(DEBUG,#1 #<t> #<_value> #<_value_returned>)",
       "0.000000 3.000000|100.000000 7.000000 6.000000 1.000000"},
      {"sub defined after its call", "o100 call [4]\n(DEBUG,#<_value>)\nM2\no100 sub\no100 endsub [#1+1]",
       "5.000000"},
      {"globals are shared, recursion", "o<f> sub\no1 if [#1 LE 1]\no<f> return [1]\no1 endif\no<f> call [#1-1]\n"
                                        "#<_r>=[#<_value>*#1]\no<f> endsub [#<_r>]\no<f> call [5]\n(DEBUG,#<_value>)",
       "120.000000"},
      {"a sub is skipped where defined", "o1 sub\n(DEBUG,in)\no1 endsub\n(DEBUG,main)", "main"},
      {"M73 comes back on return, M70 and M72 by hand",
       "o1 sub\nM73\nG20 G91\no1 endsub\nG21 G90\no1 call\n(DEBUG,#<_metric> #<_absolute>)\nM70\nG20\nM72\n(DEBUG,#<_metric>)",
       "1.000000 1.000000|1.000000"},
  };
  for (const Ablauffall& f : faelle) {
    Sammler s;
    const TGcodeErgebnis e = lauf(f.programm, s);
    ASSERT_TRUE(e.ok) << f.was << ": " << e.meldung("p.ngc");
    EXPECT_EQ(s.alle(), f.notizen) << f.was;
  }
}

TEST(GcodeOWort, FehlerMitZeileUndSpalte) {
  // A missing end is reported at the line that opened the block, whether the branch was taken
  // ([1]) or skipped ([0]). In the argument case "o1 call " fills 8 columns, [1] to [9] take 27
  // and [10] to [30] take 84, so the 31st argument begins in column 120. In the last row the
  // caller's #<lokal> is not visible inside the subroutine.
  const Fehlerfall faelle[] = {
      {"o1 if [1]\nG0 X1", "p.ngc:1:1: o1 if is not closed at the end of the file"},
      {"o1 if [0]\nG0 X1", "p.ngc:1:1: o1 if has no endif"},
      {"G0 X1\n  o2 while [0]", "p.ngc:2:3: o2 while has no endwhile"},
      {"o1 sub\nG0 X1", "p.ngc:1:1: o1 sub has no endsub"},
      {"o1 endif", "p.ngc:1:1: o1 endif with no open if of that name"},
      {"o1 if [1]\no2 endif", "p.ngc:2:1: o2 endif with no open if of that name"},
      {"o1 endwhile", "p.ngc:1:1: o1 endwhile with no open while of that name"},
      {"o1 break", "p.ngc:1:1: o1 break with no loop of that name around it"},
      {"o1 repeat [2]\no1 break\no1 endrepeat", "p.ngc:2:1: o1 break works in while and do loops only, not in repeat"},
      {"o1 return", "p.ngc:1:1: o1 return outside a subroutine call"},
      {"o1 call", "p.ngc:1:1: o1 is not defined: no sub of that name in the program"},
      {"o<x> call", "p.ngc:1:1: o<x> is not defined: no sub of that name in the program nor a file x.ngc on the "
                    "subroutine path (the profile names none: subroutine_path)"},
      {"o1 sub\no1 call\no1 endsub\no1 call",
       "p.ngc:2:1: subroutine calls nested deeper than 64: a recursion that does not end?"},
      {"o1 sub\no2 endsub\no1 endsub\no1 call", "p.ngc:2:1: o2 endsub inside o1"},
      {"o1 if 1\no1 endif", "p.ngc:1:7: o1 if needs its value in [ ]"},
      {"o1 if [1] G0\no1 endif", "p.ngc:1:11: nothing but a comment may follow this O-word"},
      {"o1 if [1/0]\no1 endif", "p.ngc:1:9: division by zero"},
      {"o1 frob", "p.ngc:1:4: unknown O-word keyword 'frob'"},
      {"o sub", "p.ngc:1:1: O-word needs a number or a <name>"},
      {"G0 X1 o1 sub", "p.ngc:1:7: an O-word must begin its line (after an N word at most)"},
      {"o1 sub\no1 endsub\no1 call [1][2][3][4][5][6][7][8][9][10][11][12][13][14][15][16][17][18][19][20][21][22][23]"
       "[24][25][26][27][28][29][30][31]",
       "p.ngc:3:120: more than 30 arguments in a call"},
      {"o1 sub\nG0 X#<lokal>\no1 endsub\n#<lokal>=1\no1 call", "p.ngc:2:5: parameter #<lokal> is not set"},
  };
  for (const Fehlerfall& f : faelle) {
    Sammler s;
    const TGcodeErgebnis e = lauf(f.programm, s);
    EXPECT_FALSE(e.ok) << f.programm;
    EXPECT_EQ(e.meldung("p.ngc"), f.meldung) << f.programm;
  }
}

// A word left out keeps its value from the current point: at (3,4) the radius is 5, so @10 alone
// doubles it along the same angle to (6,8). In G91 both words add: from (2,0), ^90 turns to (0,2)
// and @1 lengthens that to (0,3).
TEST(GcodePolar, RadiusUndWinkelUmDenUrsprung) {
  struct Fall {
    const char* programm;
    std::vector<std::string> ziele;
  };
  // The cycle turns by 90 degrees four times and so ends where it began. Each hole gives three
  // ends: above it at Z1, at the bottom at Z0 and back at Z1, as R0 and Z-1 are incremental from
  // Z1. The -0.000 entries come from sines and cosines that are not exactly zero.
  const Fall faelle[] = {
      {"G0 @2 ^90", {"0.000 2.000 0.000"}},
      {"G0 X3 Y4\nG0 @10", {"3.000 4.000 0.000", "6.000 8.000 0.000"}},
      {"G0 X2 Y0\nG0 ^180 Z1", {"2.000 0.000 0.000", "-2.000 0.000 1.000"}},
      {"G0 X2 Y0\nG91 G0 ^90\nG0 @1", {"2.000 0.000 0.000", "0.000 2.000 0.000", "0.000 3.000 0.000"}},
      {"G10 L2 P1 X10\nG0 @1 ^0", {"1.000 0.000 0.000"}},  // about the program's origin
      {"G20 G0 @1 ^0", {"25.400 0.000 0.000"}},
      // A cycle's L holes on a circle in G91.
      {"G0 X1 Y0 Z1\nG91 G81 ^90 R0 Z-1 L4 F100",
       {"0.000 1.000 1.000", "0.000 1.000 0.000", "0.000 1.000 1.000", "-1.000 0.000 1.000", "-1.000 0.000 0.000",
        "-1.000 0.000 1.000", "-0.000 -1.000 1.000", "-0.000 -1.000 0.000", "-0.000 -1.000 1.000",
        "1.000 -0.000 1.000", "1.000 -0.000 0.000", "1.000 -0.000 1.000"}},
  };
  for (const Fall& f : faelle) {
    Sammler s;
    const TGcodeErgebnis e = lauf(f.programm, s);
    ASSERT_TRUE(e.ok) << f.programm << ": " << e.meldung("p.ngc");
    std::vector<std::string> ziele = s.ziele;
    // Compares only the last moves, as many as the case lists, so approach moves such as the one
    // before the cycle may be left out of the table. The minimum keeps the erase in range if fewer
    // moves were recorded than expected; the comparison then fails on the length.
    ziele.erase(ziele.begin(), ziele.end() - static_cast<long>(std::min(ziele.size(), f.ziele.size())));
    EXPECT_EQ(ziele, f.ziele) << f.programm;
  }
  // In the last row the first hole takes radius 1 down to 0, which still works; the second then
  // starts at the origin, where an angle cannot be derived from the position.
  const Fehlerfall fehler[] = {
      {"G18 G0 @1 ^2", "p.ngc:1:8: polar coordinates (@, ^) only in the G17 plane"},
      {"G0 X1 @1", "p.ngc:1:7: polar coordinates (@, ^) and an X or Y word in one block"},
      {"G53 G0 @1 ^0", "p.ngc:1:8: polar coordinates (@, ^) with G53"},
      {"G92 @1 ^0", "p.ngc:1:5: polar coordinates (@, ^) give the end of a move, not of G92"},
      {"G0 @1", "p.ngc:1:4: polar coordinates at the origin need ^, the angle"},
      {"G91 G0 ^10", "p.ngc:1:8: incremental polar coordinates (G91) at the origin have no direction"},
      {"G0 X1 Y0 Z1\nG91 G81 @-1 R0 Z-1 L2 F100",
       "p.ngc:2:9: incremental polar coordinates (G91) at the origin have no direction"},
  };
  for (const Fehlerfall& f : fehler) {
    Sammler s;
    const TGcodeErgebnis e = lauf(f.programm, s);
    EXPECT_EQ(e.meldung("p.ngc"), f.meldung) << f.programm;
  }
}

// A scratch directory that lasts as long as the object, so the files are removed even when an
// ASSERT leaves the test early. The process id keeps test processes running side by side apart,
// but within one process the path is the same for each object: keep only one alive at a time.
class Ordner {
 public:
  Ordner() : pfad_(fs::path(::testing::TempDir()) / ("ostrel_sprache_" + std::to_string(::getpid()))) {
    fs::create_directories(pfad_);
  }
  ~Ordner() { fs::remove_all(pfad_); }
  // The stream is a temporary and closes at the end of its statement, so the contents are written
  // out before the caller gets the path. An existing file of that name is overwritten.
  std::string datei(const std::string& name, const std::string& inhalt) const {
    const std::string p = (pfad_ / name).string();
    std::ofstream(p) << inhalt;
    return p;
  }
  std::string pfad() const { return pfad_.string(); }

 private:
  fs::path pfad_;
};

// A named subroutine that the program does not define is looked up as NAME.ngc on the search path.
// One file is good, one has a broken line, and one defines a subroutine of another name.
TEST(GcodeOWort, SubroutinenInEigenenDateien) {
  Ordner o;
  o.datei("kreis.ngc", "(a file of its own)\no<kreis> sub\nG0 X#1\n(DEBUG,in #1)\no<kreis> endsub [#1*2]\n");
  o.datei("kaputt.ngc", "o<kaputt> sub\nG0 X1\nG0 Q\no<kaputt> endsub\n");
  o.datei("falsch.ngc", "o<anders> sub\no<anders> endsub\n");
  TGcodeOptionen opt;
  // The first directory does not exist: the search has to pass over it and go on to the second.
  opt.subSuchpfad = {o.pfad() + "/nicht-da", o.pfad()};
  Sammler s;
  TGcodeErgebnis e = lauf("G0 Y1\no<kreis> call [3]\no<kreis> call [4]\n(DEBUG,#<_value>)\nG0 Z1\n", s, opt);
  ASSERT_TRUE(e.ok) << e.meldung("p.ngc");
  EXPECT_EQ(s.alle(), "in 3.000000|in 4.000000|8.000000");
  // A move in the file belongs to the program line that called it.
  EXPECT_EQ(s.zeilen, (std::vector<long>{1, 2, 3, 5}));
  // An error in the file names that file and its line.
  Sammler t;
  e = lauf("G0 Y1\no<kaputt> call\n", t, opt);
  EXPECT_EQ(e.meldung("p.ngc"), o.pfad() + "/kaputt.ngc:3:4: number expected after Q");
  // The file is found but lacks the subroutine, so the error belongs to the call: position 1:1 of
  // the calling program, with the file named in the text.
  e = lauf("o<falsch> call\n", t, opt);
  EXPECT_EQ(e.meldung("p.ngc"), "p.ngc:1:1: " + o.pfad() + "/falsch.ngc does not define o<falsch> sub");
}

TEST(GcodeOWort, SchleifeUeberDenPufferHinausInEinerDatei) {
  // The loop's body is longer than the reader's buffer: the jump back reads
  // the file again from the loop's line.
  Ordner o;
  std::string p = "#100=0\no1 repeat [3]\n#100=[#100+1]\n";
  // Each line is 50 bytes with its newline, so one pass covers about 2 MB. The two repeated passes
  // run some 80000 lines again, so the default cap on repeated lines has to stay above that for
  // this test.
  for (int i = 0; i < 40000; ++i) p += "G1 X1 F100 (a comment that makes the line longer)\n";
  p += "G0 X#100\no1 endrepeat\no2 call\nM2\no2 sub\n(DEBUG,#100)\no2 endsub\n";
  TGcodeLeser l = TGcodeLeser::datei(o.datei("lang.ngc", p));
  Sammler s;
  const TGcodeErgebnis e = gcodeLauf(l, maschine(), {}, s);
  ASSERT_TRUE(e.ok) << e.meldung("lang.ngc");
  EXPECT_EQ(s.alle(), "3.000000");
  // Pass 1 to X1, pass 2 to X2, pass 3 back to X1 and on to X3.
  ASSERT_EQ(s.ziele.size(), 4u);
  EXPECT_EQ(s.ziele[1], "2.000 0.000 0.000");
  EXPECT_EQ(s.ziele[2], "1.000 0.000 0.000");
  EXPECT_EQ(s.ziele[3], "3.000 0.000 0.000");
  EXPECT_EQ(s.zeilen[3], 40004);
}

TEST(GcodeOWort, EndloseSchleifeWirdAbgelehnt) {
  // The cap counts the lines run again, never the program's own: a long
  // plain program is not refused, a loop past the cap is.
  TGcodeOptionen o;
  o.wiederholteZeilenHoechstens = 1000;
  std::string lang;
  for (int i = 0; i < 3000; ++i) lang += "G1 X1 F100\n";
  Sammler s;
  EXPECT_TRUE(lauf(lang, s, o).ok);
  EXPECT_TRUE(lauf("o1 repeat [501]\nG0 X1\no1 endrepeat\n", s, o).ok);  // 1000 lines again
  TGcodeErgebnis e = lauf("o1 repeat [502]\nG0 X1\no1 endrepeat\n", s, o);
  EXPECT_EQ(e.meldung("p.ngc"),
            "p.ngc:2:1: the program runs more than 1000 lines again in loops and calls: a loop that does not end?");
  // A loop with an empty body makes no move but still uses up the cap, so it is stopped as well.
  e = lauf("G0 X0\no1 while [1]\no1 endwhile\n", s, o);
  EXPECT_EQ(e.fehler.zeile, 2);
}

// Feeding line by line keeps the state between calls: #1 is set to 6 by the first line and read by
// the second. A loop would need lines that have already gone by, so the O-word is refused with the
// line number passed in, and the move made before it stays recorded.
TEST(GcodeOWort, ZeilenweiseNurOhneOWorte) {
  Sammler s;
  TGcodeZeilenLauf z(maschine(), {}, s);
  EXPECT_TRUE(z.zeile(1, "#1=[2*3]").ok);
  EXPECT_TRUE(z.zeile(2, "G0 X#1").ok);
  const TGcodeErgebnis e = z.zeile(3, "o1 repeat [2]");
  EXPECT_FALSE(e.ok);
  EXPECT_EQ(e.meldung("-"), "-:3:1: O-words (subroutines, loops) need the whole program: run it as a file");
  ASSERT_EQ(s.ziele.size(), 1u);
  EXPECT_EQ(s.ziele[0], "6.000 0.000 0.000");
}

}  // namespace
