#pragma once
// What the G-code interpreter needs to know of the machine. A plain record:
// the machine profile fills it; the tests and the benchmark write it by hand.

#include <array>
#include <string>

struct TGcodeAchse {
  double schritteProMm = 1;      // > 0
  double minMm = 0, maxMm = 0;   // soft limits, machine coordinates
  double maxMmProMin = 0;        // > 0: the rate of a rapid on this axis alone
};

struct TGcodeMaschine {
  std::array<TGcodeAchse, 3> achsen;  // X, Y, Z
  double bogenToleranzMm = 0.01;      // > 0: largest distance of a chord from its arc
  double sichereZMm = 0;              // machine Z that a resume travels across at
  double anlaufS = 0;                 // a resume waits this long after switching the spindle on
  double eintauchMmMin = 0;           // > 0: a resume plunges no faster than this
  // Output pins (1, 14, 16 or 17; 0: the machine has none).
  int spindelPin = 0;
  int spindelRichtungPin = 0;         // M4 needs it
  int flutPin = 0;                    // M8
  int nebelPin = 0;                   // M7
  // The spindle's speed as PWM: S from sMin to sMax maps to 0 to 100 %
  // (clamped). Without it, S words are kept and have no effect.
  bool spindelPwm = false;
  double sMin = 0, sMax = 0;          // sMax > sMin
  bool taster = false;                // a probe input: G38.2-G38.5
};

// Empty when the record is usable, otherwise what is wrong with it.
std::string gcodeMaschineFehler(const TGcodeMaschine& m);
