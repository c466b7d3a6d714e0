#pragma once
// The drilling cycles G73, G81, G82, G83, G85 and G89 as moves and dwells,
// expanded the way RS274/NGC and LinuxCNC's interpreter expand them.
//
// Everything here is in the program's coordinates and units, along the
// selected plane: `a` and `b` span it, `n` (the drill axis) is its normal
// (G17: X Y Z, G18: Z X Y, G19: Y Z X). The interpreter turns the points
// into machine coordinates and checks them like any move.
//
// A cycle is a motion mode (modal group 1): a later block with only axis
// words drills again, taking R, Z, P and Q from the block before where it
// gives none. In G91, X and Y are increments of the position, R an increment
// of the initial level and Z an increment of R; L repeats the cycle (in G90
// in the same place).

#include <array>
#include <functional>
#include <string>

struct TGcodeWort;

// What a series of cycle blocks carries from block to block.
struct TGcodeZyklusGedaechtnis {
  double r = 0, n = 0;   // R and the drill axis word as last written
  double p = 0, q = 0;   // dwell (G82, G89) and peck (G73, G83)
  // The initial level: where the drill axis stood when the series began.
  // A move that is no cycle ends the series.
  bool anfangGilt = false;
  double anfang = 0;
};

// The block as the cycle sees it.
struct TGcodeZyklusBlock {
  int code = 0;                       // 730, 810, 820, 830, 850, 890
  int vorher = -1;                    // the motion mode in force before this block
  int spalte = 1;                     // column of the cycle's G word, or of the first axis word
  std::array<const TGcodeWort*, 3> achse{};  // a, b, n
  const TGcodeWort *r = nullptr, *p = nullptr, *q = nullptr, *l = nullptr;
  // Polar coordinates (G17 only): the radius and angle (degrees) of the hole
  // about the origin in G90, added to those of the position at each repeat
  // in G91 (L holes on a circle).
  const TGcodeWort *polarRadius = nullptr, *polarWinkel = nullptr;
  std::array<double, 3> position{};   // a, b, n where the tool stands, program units
  bool inkrementell = false;          // G91
  bool rEbene = false;                // G99: back to R; G98: back to the initial level
  double mmProEinheit = 1;            // 25.4 in G20
  char achsName[3] = {'X', 'Y', 'Z'}; // the letters of a, b, n
};

struct TGcodeZyklusSchritt {
  enum class Art { Eilgang, Vorschub, Verweilen } art;
  std::array<double, 3> punkt{};  // a, b, n (moves)
  double sekunden = 0;            // (dwells)
};

struct TGcodeZyklusFehler {
  int spalte = 0;
  std::string text;  // empty: no fault
};

// Largest number of moves one cycle block may make (its repeats and pecks):
// a drilling block makes a handful; millions are a mistake in the program
// that would keep the check busy for minutes.
inline constexpr long kZyklusHoechstSchritte = 1000000;

// Checks the block's words and, when they are sound, hands every move and
// dwell of the cycle to `schritt` in order and updates `g`. On a fault
// nothing is handed on and `g` is left as it was.
TGcodeZyklusFehler gcodeZyklus(const TGcodeZyklusBlock& b, TGcodeZyklusGedaechtnis& g,
                               const std::function<void(const TGcodeZyklusSchritt&)>& schritt);

// Whether a motion code (in tenths) is one of the drilling cycles.
bool gcodeIstZyklus(int code);
