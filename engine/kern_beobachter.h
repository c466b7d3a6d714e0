#pragma once
// How the machine core tells its presentation (the command line, the window,
// later a server) what a job does: one observer, called on the thread that
// runs the job, never from the motion worker. Every method has a default
// that does nothing, so a presentation overrides what it shows.

#include <array>
#include <string_view>

// Where a job stands.
enum class TKernZustand {
  Laeuft,       // moving, or doing an action at rest
  Pause,        // M0/M1/M6: waits for a press of E1 (low, then high) or for weiter()
  WartenE1,     // M66: waits for E1 high within a time limit
  Fertig,       // the program ran to its end
  Angehalten,   // the reference input stopped a move; the position is exact
  Abgebrochen,  // an abort (signal, Esc, stop) ended it
  Fehler,       // the store, the path move or the run pass failed
};

// The job's figures, about every 100 ms while it runs and once at each rest.
struct TKernStand {
  long zeile = 0;
  std::array<double, 3> maschineMm{};  // machine coordinates; during a path move from the planned path
  std::array<double, 3> werkMm{};      // work coordinates: machine minus the offsets in force
  double vorschubMmMin = 0;            // the running segment's cruise rate at the overrides in force, 0 at rest
  double geplantS = 0;                 // the planned time of the whole program
  double planS = 0;                    // planned time done
  double vergangenS = 0;               // time since the job started
};

class TKernBeobachter {
 public:
  virtual ~TKernBeobachter() = default;
  virtual void zustand(TKernZustand, long /*zeile*/) {}
  virtual void stand(const TKernStand&) {}
  // A note of the program (MSG): it changes nothing.
  virtual void hinweis(long /*zeile*/, std::string_view /*text*/) {}
  // A pause begins (M0, M1 with optional stops on, M6): the text says why.
  virtual void pause(long /*zeile*/, std::string_view /*text*/) {}
  // An E1 wait begins, at most sekunden long.
  virtual void wartenE1(long /*zeile*/, double /*sekunden*/) {}
  // A probing move ran to its end: tastMm where the input changed (where it
  // stopped when it did not and need not), machine coordinates. One that
  // had to change the input and did not ends the job instead
  // (TAuftragErgebnis::tastFehler).
  virtual void angetastet(long /*zeile*/, const std::array<double, 3>& /*tastMm*/, bool /*ausgeloest*/) {}
  // That end of the job, told before the probing line is refused: schonDa
  // when the input read so at the start and nothing moved, else the move
  // reached its target unchanged.
  virtual void tastFehler(long /*zeile*/, bool /*schonDa*/) {}
  // An output pin was switched.
  virtual void ausgang(long /*zeile*/, int /*pin*/, bool /*an*/) {}
  // A line of a stream (TAuftrag::zeilen) was accepted, or refused with
  // its message ("NAME:LINE:COLUMN: text"); a refused one sends nothing.
  virtual void zeileAngenommen(long /*zeile*/) {}
  virtual void zeileAbgelehnt(long /*zeile*/, std::string_view /*meldung*/) {}
  // Polled during a pause: true when the operator continues it.
  virtual bool weiter() { return false; }
  // Called after each short wait of the running thread (about every 10 ms
  // while a move runs, at most every 50 ms at rest): a window lets its event
  // loop run here and may ask for the abort; nothing here may start a move.
  virtual void warten() {}
};
