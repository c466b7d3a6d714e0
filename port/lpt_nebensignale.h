#pragma once
// The breakout board's own signals beside the step lines, each optional:
//   - a charge pump: a square wave on one line that the board must see
//     before it enables its outputs, so that a crashed or absent program
//     cannot leave a motor or spindle running;
//   - an enable line, active while the signals are held and no E-stop has
//     tripped;
//   - the spindle speed as PWM on one line, its duty set by the program.
// None is set up unless a machine profile names it: step mode writes
// nothing more than it always did.
//
// They run while the port is held (lptNebensignaleHalten .. Loslassen).
// During a move the step loops run them: every wait of a step loop on the
// counter calls lptNebensignaleBedienen, which writes a line only when its
// next edge is due, so a cycle costs one comparison unless an edge falls
// into it. Between moves a small thread of this module does the same. The
// two never write at once: a step loop takes the signals over for its run
// (TlptNebenFahrt), and the thread waits meanwhile.
//
// Any other thread's register access waits for the thread too
// (TlptPortZugriff, in the driver operations).
//
// Edges are placed on the counter from one start, never from the last
// edge, so a late write shortens one half period without shifting the
// ones after it: frequency and duty hold over any stretch of time.
//
// An E-stop (the latch of lpt_not_halt) or an abort request stops them at
// once: the pump and the PWM line low, the enable line inactive. The pump
// needs no further write to stop: its absence disables the board.

#include <cstdint>

#include "lpt_pins.h"

struct TlptNebensignale {
  const TlptLeitung* pumpe = nullptr;     // charge pump line; nullptr: none
  double pumpeHz = 0;                     // its frequency, > 0
  const TlptLeitung* bereit = nullptr;    // enable line; nullptr: none
  bool bereitAktivHigh = true;          // the level that enables
  const TlptLeitung* pwm = nullptr;       // spindle PWM line; nullptr: none
  double pwmHz = 0;                       // its frequency, > 0
};

// Sets the signals up (lines of the pin map: data lines or outputs); an
// empty record switches them off. Set it while nothing is held.
void lptSetNebensignale(const TlptNebensignale& s);
bool lptNebensignaleEingerichtet();

// The spindle's PWM duty, 0 to 1 (clamped); 0 until set. Any thread.
void lptSetSpindelAnteil(double anteil);
double lptSpindelAnteil();

// The port is held: the enable line goes active, pump and PWM start, and
// the thread keeps them running between moves. Loslassen stops them (all
// lines low, the enable line inactive) and ends the thread; the counter,
// the driver and the port must stay as they are in between.
void lptNebensignaleHalten();
void lptNebensignaleLoslassen();
bool lptNebensignaleGehalten();

// Writes whatever edge is due at counter reading jetzt. Only the holder of
// the signals calls it: a step loop inside its TlptNebenFahrt, or the
// module's own thread.
void lptNebensignaleBedienen(int64_t jetzt);

// A step loop's run: while one lives, the step loop's thread writes the
// signals and the thread between moves waits. Nests.
class TlptNebenFahrt {
 public:
  TlptNebenFahrt();
  ~TlptNebenFahrt();
  TlptNebenFahrt(const TlptNebenFahrt&) = delete;
  TlptNebenFahrt& operator=(const TlptNebenFahrt&) = delete;

 private:
  bool aktiv_;
};

// One register access of any other thread while the signals are held (the
// driver operations take one for every access): the thread between moves
// stands still for it, and writes its lines afresh afterwards, so that a
// read-modify-write of either side never undoes the other's. Costs nothing
// inside a step loop or while nothing is held.
class TlptPortZugriff {
 public:
  TlptPortZugriff();
  ~TlptPortZugriff();
  TlptPortZugriff(const TlptPortZugriff&) = delete;
  TlptPortZugriff& operator=(const TlptPortZugriff&) = delete;

 private:
  bool aktiv_;
};

// The counter ticks from t until the next edge is due after it (for a wait
// that may sleep); -1 when no signal runs.
int64_t lptNebensignaleBisNaechste(int64_t t);
