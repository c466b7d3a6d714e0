#pragma once
// The path move: a program of segments run as one blended motion. The
// planner (ostrel_planer) looks ahead over a window of segments; the step
// times of each planned segment are worked out ahead of the step loop into
// a bounded buffer, while the loop waits for a step with time to spare. The
// loop itself only waits for the next step's time and writes the lines,
// through the same signal functions as the vector move: direction lines
// first, then the clock lines of the axes that step in the cycle, the
// reference check, and the clocks cleared after their high time.
//
// Timing follows the vector move's rule: each step comes its planned
// interval after the previous step as it actually happened. A late cycle
// delays the rest; nothing crowds to make it up, so no axis steps sooner
// after its previous step than its maximum rate allows. "As it happened" is
// the first counter reading after the clock write: the clock line's high
// time and the next interval both count from there, so a delay between the
// wait and the write never shortens a pulse or an interval.
//
// The executor takes its segments planned (their speeds fixed by the one
// plan stage of the caller), and stop points between them: an output is
// written, a dwell timed on the counter, a mark passed, each at the moment
// the motion reaches it, without ending the move. A source that has nothing
// yet is a planned situation: the caller's plan ends what it handed over at
// rest, and the loop waits there, at rest, for more.
//
// Live requests (TlptBahnLenkung: hold, stop, overrides; and lptStoppen)
// change the times of the steps not yet worked out, never the steps: the
// loop works step times out at most kLptBahnVorlaufS ahead, so a request
// shows that soon.
//
// The vector move stays as it is; this is a second way to move.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "bahn_grenzen.h"
#include "bahn_planer.h"

// Gives the next segment of the program; false at its end. Called on the
// motion worker while the move runs. lptBahn plans these itself.
using TlptBahnQuelle = std::function<bool(TBahnSegment&)>;

// One element of a planned path program.
struct TlptBahnElement {
  enum class Art : uint8_t {
    Segment,    // a planned segment: runs as planned
    Ausgang,    // a stop point: pin set or reset once the motion before it is done
    Verweilen,  // a stop point: stays at rest for ticks counter ticks
    Marke,      // nothing happens; counts as done when the motion reaches it
  };
  Art art = Art::Segment;
  TGeplantesSegment segment;  // Segment
  int pin = 0;                // Ausgang: 1, 14, 16 or 17
  bool an = false;            // Ausgang
  double anteil = -1;         // Ausgang: 0 to 1 sets the spindle's PWM duty instead of a pin
  int64_t ticks = 0;          // Verweilen
  // At rest after this element, the loop goes on only once the caller's
  // release (TlptBahnTakt::freigabe) has passed it: the caller may write
  // the machine's rest position meanwhile. The wait counts into a dwell.
  bool freigabeAbwarten = false;
};

// What the source of planned elements answers. It is called on the motion
// worker while the move runs and must not block: Leer when it has nothing
// yet (the loop runs out what it has, waits, and asks again), Ende when the
// move ends after what it handed over.
enum class TlptNachschub : uint8_t { Element, Leer, Ende };
using TlptBahnElementQuelle = std::function<TlptNachschub(TlptBahnElement&)>;

// Live control of a running path move: what the caller asks (read on the
// motion worker about every millisecond) and how the motion stands. A hold
// decelerates along the path at each segment's acceleration to rest, a
// factor below 100 % slows the plan of feed or rapid segments down (in v^2:
// all its slopes scale with it, so it stays within the limits), and each
// change goes over into the new profile within the acceleration; steps
// already worked out (at most kLptBahnVorlaufS ahead) stay as they are.
// Above 100 % faster joints need a plan made for them: the plan stage
// replans what it has not handed out at the new override (TBahnPlaner::
// setzeVorschub; lptBahn does so for its own plan), and each segment runs
// at the override asked against the one it was planned for. The segments
// already handed out keep their plan's joint speeds; between them a feed
// segment's cruise rises with the override, up to its axes' rates. A
// stop is a hold that ends the move at rest (abbruch 1, gestoppt). The
// steps made stay exactly those of the program: a held and resumed move,
// or one at another override, makes the same steps.
struct TlptBahnWunsch {
  bool halten = false;
  bool stoppen = false;
  int vorschubProzent = 100;
  int eilgangProzent = 100;
};
enum class TlptBahnHalt : uint8_t { Keiner, Bremst, Gehalten };
struct TlptBahnLenkung {
  std::function<TlptBahnWunsch()> wunsch;     // on the motion worker
  std::atomic<TlptBahnHalt> halt{TlptBahnHalt::Keiner};
  // Holds come to rest so far; as it rises, schritte holds the steps made
  // (signed, per axis, from the move's start) where the motion rests.
  std::atomic<uint64_t> gehalten{0};
  std::array<std::atomic<int64_t>, 3> schritte{};
  // When quittieren: a hold at rest goes on only once the caller has let
  // it go (weiter >= gehalten), e.g. after writing the rest position down.
  bool quittieren = false;
  std::atomic<uint64_t> weiter{0};
};
// How far ahead of the motion step times are worked out, at most: the
// delay from a request to the motion following it.
inline constexpr double kLptBahnVorlaufS = 0.02;

struct TlptBahnTakt {
  double taktHochUs = 5.0;         // how long a clock line stays high
  double richtungVorlaufUs = 5.0;  // direction set-up before the next step
  // The loop works out further steps only while the next step is more than
  // this far away, so that working them out never makes it late.
  double reserveUs = 20.0;
  size_t fenster = 64;  // segments the planner looks ahead at least (more as stopping needs)
  // For measurements only: when set, the loop notes each cycle's lateness
  // (counter ticks from its target to the reading it stepped at) into the
  // first spaetPlatz entries.
  int64_t* spaet = nullptr;
  size_t spaetPlatz = 0;
  // When set: the number of elements done (a segment's last step out, an
  // output written, a dwell over, a mark reached), stored as they finish,
  // for the caller's reports on another thread.
  std::atomic<uint64_t>* erledigt = nullptr;
  // When set: how far the caller releases elements that ask for it
  // (freigabeAbwarten), counted like erledigt: element n (from 0) may be
  // left once it is above n. kLptBahnHalt ends the move there, at rest.
  const std::atomic<uint64_t>* freigabe = nullptr;
  // Probing: the probe input (lpt_taster) is read before the first step and
  // after every step. Once its contact reads antastenBis (true: contact made,
  // false: contact lost), the motion slows down linearly in time, to rest
  // within bremsTicks counter ticks (the time the axes' deceleration needs
  // from the probing speed), and the move ends there: at the probing speed v
  // it runs on at most v * bremsTicks / 2 plus one step.
  bool antasten = false;
  bool antastenBis = true;
  int64_t bremsTicks = 0;
  // Live control (above); none: only lptStoppen and lptAbbrechen act.
  TlptBahnLenkung* lenkung = nullptr;
};
inline constexpr uint64_t kLptBahnHalt = UINT64_MAX;

struct TlptBahnErgebnis {
  uint8_t abbruch = 0;        // 1 when lptAbbrechen ended the move, or a stop (gestoppt)
  bool gestoppt = false;      // a stop ended it, at rest after decelerating
  // At an abort (not a stop): each axis's step rate (steps/s) as it stood,
  // from its last interval (0 at rest): above its start rate steps may be
  // lost there.
  std::array<double, 3> rateBeiAbbruch{};
  bool refStopp = false;      // the reference input stopped it (lptFlags)
  std::array<int64_t, 3> schritte{};  // steps made per axis, signed: where the machine is
  uint64_t zyklen = 0;        // cycles run
  uint64_t segmente = 0;      // segments taken from the program
  uint64_t elemente = 0;      // elements done (as TlptBahnTakt::erledigt)
  // Times the source had nothing while the motion needed a segment that
  // was planned to go on at speed: the move stopped there without a ramp.
  // 0 when the caller's plan kept its promise.
  uint64_t leerInFahrt = 0;
  // Why the move did not start, or why the program ended early: limits that
  // are not usable, or a segment the planner refused (then everything before
  // it ran and stopped at rest). Empty when all went as asked.
  std::string fehler;
  // Probing (TlptBahnTakt::antasten): the input changed, and the steps made
  // per axis at the cycle it was seen (all zero: already so before the first
  // step, and nothing moved).
  bool angetastet = false;
  std::array<int64_t, 3> tastSchritte{};
};

// Runs the planned program on the calling thread, timed by the counter.
// Decelerates to rest and ends on lptStoppen or a stop of its lenkung.
// Stops at the next cycle when an abort is requested, and after the cycle in
// which the reference input stops it as lptFlags say (RefStop), with its
// clock lines cleared either way. An abort also ends a dwell and the waits
// for more or for a release.
TlptBahnErgebnis lptBahnGeplant(const TlptBahnElementQuelle& quelle, const TBahnGrenzen& g,
                                const TlptBahnTakt& takt = {});
// The same on a fresh time-critical worker; returns when the move is done.
TlptBahnErgebnis lptStartBahnGeplant(TlptBahnElementQuelle quelle, const TBahnGrenzen& g,
                                     const TlptBahnTakt& takt = {});

// For callers without a plan stage of their own (tests, benchmarks): plans
// the raw segments with TBahnPlaner over takt.fenster as they come and runs
// them as above. A segment the planner refuses ends the program there, at
// rest, with fehler set.
TlptBahnErgebnis lptBahn(const TlptBahnQuelle& quelle, const TBahnGrenzen& g, const TlptBahnTakt& takt = {});

// The same on a fresh time-critical worker, as lptStartVektorfahrt runs a
// vector move: returns when the move is done.
TlptBahnErgebnis lptStartBahn(TlptBahnQuelle quelle, const TBahnGrenzen& g, const TlptBahnTakt& takt = {});

// The job the worker runs for lptStartBahnGeplant.
struct TlptBahnAuftrag {
  TlptBahnElementQuelle quelle;
  TBahnGrenzen grenzen;
  TlptBahnTakt takt;
  TlptBahnErgebnis ergebnis;
};
