#pragma once
// The machine core: one machine session (the profile, the position store,
// the program run with its planner and path executor) behind one interface
// that the command line, the window and a server share. Presentation stays
// outside: the core returns what happened and tells its observer; it never
// prints, and only main decides an exit status.
//
// One caller at a time, on the thread that owns the session (as the machine
// layer it runs on).

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "gcode_leser.h"
#include "gcode_programm.h"
#include "kern_beobachter.h"
#include "kern_lauf.h"
#include "maschine.h"
#include "vorschub.h"

// What the check pass of a program found: the interpreter's checks, the homed
// axes, and the planned time.
struct TKernPruefung {
  bool ok = false;
  // Refused: "NAME:LINE:COLUMN: message", ready to print.
  std::string fehler;
  double geplantS = 0;
  TGcodeOptionen optionen;  // the options the run takes over
  std::string programm;     // what identifies the program for a resume
};

// A move in mm (goto, jog) or in motor steps (move): planned and checked
// first, then run, so that the presentation can show it in between.
struct TKernFahrt {
  std::optional<TVerweigerung> verweigert;  // refused: nothing moves
  TAchsWerte ziel{};                        // machine steps
  TMmZiele zielMm{};                        // goto, jog: the commanded targets in mm
  TAchsWerte delta{};                       // machine steps
  std::optional<TFahrtRaten> raten;         // none: already there, nothing to move
  TFahrtBericht bericht;                    // how it ended, once run
};

// The rules of machine mode that every presentation applies the same way.
// The port: the stored position belongs to the profile's port and wiring, so
// a selection of any other address (or of none) is refused with this text;
// nullopt when neu is the profile's own address.
std::optional<std::string> kernAdresseVerweigert(const TProfil& p, std::optional<uint16_t> neu);

// A process has one: the start builds it (the profile, the position store
// and the machine layer's state in its TMaschine) and hands it to the window
// or to ostrelctl, which apply machine mode's rules through it.
class TMaschinenKern {
 public:
  // The process's session: the core owns its machine.
  explicit TMaschinenKern(std::unique_ptr<TMaschine> m) : eigene_(std::move(m)), m_(*eigene_) {}
  // A session over m, which must outlive the core (tests, benchmarks).
  explicit TMaschinenKern(TMaschine& m) : m_(m) {}

  TMaschine& maschine() { return m_; }
  const TMaschine& maschine() const { return m_; }

  // The port rule (kernAdresseVerweigert) for this profile.
  std::optional<std::string> adresseVerweigert(std::optional<uint16_t> neu) const {
    return kernAdresseVerweigert(m_.profil, neu);
  }
  // After a port was selected (the profile's, by the rule): its wiring again.
  void portGewaehlt() const;

  // The options a program starts with here: the position, the resume line
  // and the profile's path mode.
  TGcodeOptionen optionen(const TAchsWerte& start, long abZeile) const;

  // Checks the whole program from where the machine stands, with the
  // stored offsets and the tool table, and plans it. `name` is how messages
  // call it; `programm` identifies it for a resume (its absolute path; ""
  // takes the name).
  TKernPruefung pruefen(TGcodeLeser& leser, const std::string& name, long abZeile,
                        const std::string& programm = {}) const;

  // Runs a program that pruefen accepted.
  TAuftragErgebnis laufen(const TAuftrag& a, const std::string& name, TKernBeobachter& b);

  // goto (relativ false) and jog (true): axes not given stay; one vector move
  // at the feed (0: as fast as the profile allows). Nothing moves yet. A jog
  // adds to the commanded target in mm (maschineZielMm), and the step target
  // is that sum rounded: N jogs of d move round(N * d * steps/mm) steps.
  TKernFahrt mmPlanen(const std::array<std::optional<double>, 3>& mm, bool relativ, double vorschubMmMin,
                      bool ungehomt) const;
  // The step-mode move in machine mode: motor step counts with the operator's
  // rates, soft limits on homed axes. Nothing moves yet.
  TKernFahrt motorPlanen(const std::array<int32_t, 3>& zaehlung, int32_t startFreq, int32_t arbeitsFreq,
                         int32_t rampenLaenge) const;
  // Runs a planned move that was not refused through the machine layer; the
  // report lands in f.bericht. A goto or jog with nothing to move still keeps
  // its commanded targets in the store.
  void fahren(TKernFahrt& f);
  // The profile's reference run of one axis (0 X, 1 Y, 2 Z).
  TReferenzBericht referenzfahrt(size_t achse);

 private:
  std::unique_ptr<TMaschine> eigene_;  // before m_: m_ may refer to it
  TMaschine& m_;
};
