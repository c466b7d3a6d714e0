/*
 * Opens a machine from its stored state, sets the port lines from its profile, and moves or homes
 * its axes while the store follows. Both kinds of move keep one order: set the moving mark, save,
 * drive, add the steps really made, clear the mark, save again. Results of a vector move come back
 * through globals such as lptFahrtEnde and lptSchritteGemacht, so they must be read before the
 * next move starts. TMaschine::stand is the shared state, and changes to it last beyond the run
 * only through maschineSpeichern.
 */
#include "maschine.h"

#include <cmath>
#include <cstdio>

#include "lpt_abbruch.h"
#include "lpt_invertiert.h"
#include "lpt_not_halt.h"
#include "lpt_nebensignale.h"
#include "lpt_taster.h"
#include "lpt_pins.h"
#include "lpt_referenz_stufen.h"
#include "vorschub.h"
#include "weg_pruefung.h"
#include "zeko_lpt.h"

namespace {

uint32_t bit(int pin) { return lptDatenMaske(pin); }

uint32_t richtungsBit(size_t i) {
  return i == 0 ? lptBitBelegung.xRichtung : i == 1 ? lptBitBelegung.yRichtung : lptBitBelegung.zRichtung;
}

// Machine steps to the vector move's counts; the caller keeps them in range.
int32_t motor(const TAchsProfil& a, int64_t maschinenSchritte) {
  return static_cast<int32_t>(motorSchritte(a, maschinenSchritte));
}

// Without a simPosition callback the value loaded from the store is kept and written back.
void simMerken(TMaschine& m) {
  if (m.simPosition) m.stand.simPosition = m.simPosition();
}

}  // namespace

void maschineSimZiel(TMaschine& m, const int32_t zaehlung[3]) {
  // Cleared first, so that a target from an earlier move cannot stay behind. The counts added
  // below are motor steps, as motor() gives them, and go onto simPosition unconverted.
  m.stand.simZiel.reset();
  if (!m.simPosition) return;
  TAchsWerte z = m.simPosition();
  for (size_t i = 0; i < 3; ++i) z[i] += zaehlung[i];
  m.stand.simZiel = z;
}

namespace {

// The steps the last vector move made, as machine steps.
TAchsWerte gemacht(const TProfil& p) {
  TAchsWerte w{};
  // motorSchritte is used here from motor to machine steps and in motor() the other way, so it
  // must stay its own inverse.
  for (size_t i = 0; i < 3; ++i) w[i] = motorSchritte(p.achsen[i], lptSchritteGemacht[i]);
  return w;
}

char buchstabe(size_t i) { return static_cast<char>('X' + static_cast<int>(i)); }

std::string mmText(double mm) {
  char t[32];
  std::snprintf(t, sizeof t, "%g mm", mm);
  return t;
}

}  // namespace

// Only reads the store and moves nothing. With an unknown position the stored steps stay in stand
// for what they are worth, but no axis counts as homed.
TMaschine maschineOeffnen(const TProfil& p, const std::string& treiber) {
  TMaschine m;
  m.profil = p;
  m.treiber = treiber;
  m.lagerDatei = lagerPfad(treiber, p.adresse);
  const TLagerLesung l = lagerLesen(m.lagerDatei, lagerPort(treiber, p.adresse));
  m.stand = l.stand;
  m.bekannt = l.bekannt;
  m.warnung = l.warnung;
  if (!l.bekannt) {
    // Nothing guesses: an unknown position is unhomed until homed again.
    m.stand.referenziert = {};
  }
  return m;
}

void maschineSimStart(const TMaschine& m, std::array<int64_t, 3>& simStart) {
  // Without a stored position simStart keeps what the caller put there.
  if (m.stand.simPosition) simStart = *m.stand.simPosition;
}

void maschineLeitungenSetzen(const TProfil& p) {
  const auto& x = p.achsen[0].leitungen;
  const auto& y = p.achsen[1].leitungen;
  const auto& z = p.achsen[2].leitungen;
  const TlptBitBelegung belegung{.xTakt = bit(x.taktPin),
                                 .xRichtung = bit(x.richtungPin),
                                 .yTakt = bit(y.taktPin),
                                 .yRichtung = bit(y.richtungPin),
                                 .zTakt = bit(z.taktPin),
                                 .zRichtung = bit(z.richtungPin)};
  uint32_t inv = 0;
  // Collects the inverted lines of all axes in one mask, which lptSetLeitungen takes together with
  // the pin assignment.
  for (const TAchsProfil& a : p.achsen) {
    if (a.leitungen.taktInvertiert) inv |= bit(a.leitungen.taktPin);
    if (a.leitungen.richtungInvertiert) inv |= bit(a.leitungen.richtungPin);
  }
  lptSetLeitungen(belegung, inv);
  // Pin 0 in the profile means that the input is not fitted, and is passed on as a null line.
  lptSetNotHalt(p.notHalt.pin != 0 ? lptEingang(p.notHalt.pin) : nullptr, p.notHalt.aktivHigh);
  // Released before lptSetNebensignale below sets new lines, while the earlier ones still apply.
  lptNebensignaleLoslassen();
  lptSetTaster(p.taster.pin != 0 ? lptEingang(p.taster.pin) : nullptr, p.taster.aktivHigh);
  lptSetNebensignale(maschineNebensignale(p));
}

TlptNebensignale maschineNebensignale(const TProfil& p) {
  // Looks among the data pins first, then among the other outputs; pin 0 gives a null line, a
  // signal that is not used.
  auto leitung = [](int pin) -> const TlptLeitung* {
    if (pin == 0) return nullptr;
    if (const TlptLeitung* d = lptDatenLeitung(pin)) return d;
    return lptAusgang(pin);
  };
  const TPlatine& b = p.platine;
  TlptNebensignale s;
  s.pumpe = leitung(b.pumpePin);
  s.pumpeHz = b.pumpeHz;
  s.bereit = leitung(b.bereitPin);
  s.bereitAktivHigh = b.bereitAktivHigh;
  s.pwm = leitung(b.pwmPin);
  s.pwmHz = b.pwmHz;
  return s;
}

void maschineNebensignaleHalten(const TMaschine& m) {
  // A latched E-stop keeps the board disabled until the operator's reset.
  if (m.stand.notHalt || lptNotHaltAktiv()) return;
  lptNebensignaleHalten();
}

// Switches the outputs off and takes the homing from the axes that moved. With bewegt {true,
// false, false} X loses its homing while Y and Z keep theirs, but verloren then blocks other moves
// until X is homed again. If nothing moved, only the E-stop mark is added. The caller must save
// afterwards.
void maschineNotHaltFolgen(TMaschine& m, const std::array<bool, 3>& bewegt) {
  for (int pin : kLptAusgangsPins) lptSetAusgang(pin, 0);
  for (size_t i = 0; i < 3; ++i)
    if (bewegt[i]) {
      m.stand.referenziert[i] = false;
      m.stand.zielMm[i].reset();
      m.stand.verloren = true;
    }
  m.stand.notHalt = true;
}

bool maschineNotHaltReset(TMaschine& m, std::string& fehler) {
  // The input must be released first. The reset then clears the E-stop latch, the abort request
  // and the stored mark, but gives no axis its homing back.
  if (lptNotHaltAktiv()) {
    fehler = "E-stop active: release the E-stop input first";
    return false;
  }
  lptNotHaltZuruecksetzen();
  lptAbbruchZuruecksetzen();
  m.stand.notHalt = false;
  return maschineSpeichern(m, fehler);
}

std::optional<TVerweigerung> maschineZielPruefen(const TMaschine& m, const TAchsWerte& ziel, bool inMm,
                                                 bool ungehomt) {
  // A lost position is found by homing only: nothing else moves, whatever
  // the target, until every axis is homed again (or --unhomed says so).
  if (m.stand.verloren && !ungehomt && m.stand.referenziert != std::array<bool, 3>{true, true, true})
    return TVerweigerung{"not homed: home first (the position is unknown)"};
  std::array<bool, 3> pruefen{};
  for (size_t i = 0; i < 3; ++i) {
    const bool bewegt = ziel[i] != m.stand.schritte[i];
    // A target in mm needs a homed axis only where it would move it; an axis that stays put may be
    // unhomed. Targets in steps pass here.
    if (inMm && bewegt && !m.stand.referenziert[i] && !ungehomt) return TVerweigerung{"not homed: home first"};
    pruefen[i] = m.stand.referenziert[i];
    // A move the vector move cannot take in one go.
    const int64_t d = ziel[i] - m.stand.schritte[i];
    // motor() narrows to int32_t without a check, so the limit has to hold before maschineFahren
    // is called. It is symmetric so that a change of sign still fits.
    if (d > INT32_MAX || d < -INT32_MAX)
      return TVerweigerung{std::string(1, buchstabe(i)) + ": a move of " + std::to_string(d) +
                           " steps is beyond what one move can do"};
  }
  // wegPruefen gets the homed flags, because the travel of an unhomed axis has no known place.
  if (const auto v = wegPruefen(m.profil, ziel, pruefen)) return TVerweigerung{wegVerstossText(m.profil, ziel, *v)};
  return std::nullopt;
}

bool maschineRichtungVorab(const TProfil& p, size_t achse, bool vor) {
  (void)p;
  const uint32_t b = richtungsBit(achse);
  const std::optional<bool> jetzt = lptDatenBit(b);
  // True only when the line really changed, so that the caller waits only then. An unreadable
  // state gives false and leaves the line alone.
  if (!jetzt || *jetzt == vor) return false;
  lptSetDatenBit(b, vor);
  return true;
}

bool maschineSpeichern(TMaschine& m, std::string& fehler) {
  // Fetched before each write, so that the file holds the simulated position of this moment.
  simMerken(m);
  return lagerSchreiben(m.lagerDatei, lagerPort(m.treiber, m.profil.adresse), m.stand, fehler);
}

double maschineZielMm(const TMaschine& m, size_t achse) {
  const TAchsProfil& a = m.profil.achsen[achse];
  const std::optional<double>& z = m.stand.zielMm[achse];
  // At 100 steps per mm a target of 10.003 mm rounds to 1000 steps. While the axis stands at 1000
  // the answer is 10.003; once something has moved it to 1001 the old target is dropped and the
  // answer is 10.01.
  if (z && mmZuSchritte(a, *z) == m.stand.schritte[achse]) return *z;
  return schritteZuMm(a, m.stand.schritte[achse]);
}

// Moves by delta, in machine steps, and returns when the move has ended. The range of delta must
// have been checked before, as maschineZielPruefen does.
TFahrtBericht maschineFahren(TMaschine& m, const TAchsWerte& delta, int32_t startFreq, int32_t arbeitsFreq,
                             int32_t rampenLaenge, const TMmZiele* zielMm) {
  TFahrtBericht b;
  int32_t zaehlung[3];
  for (size_t i = 0; i < 3; ++i) zaehlung[i] = motor(m.profil.achsen[i], delta[i]);
  m.stand.bewegt = true;
  // Must come before the save: the target is written only together with the moving mark, and a
  // killed program leaves just what this save wrote.
  maschineSimZiel(m, zaehlung);
  if (!maschineSpeichern(m, b.fehler)) {
    m.stand.bewegt = false;
    return b;  // nothing moved: a move the store cannot follow does not start
  }
  // A driver needs its direction input steady for a while before a step.
  bool gewechselt = false;
  for (size_t i = 0; i < 3; ++i)
    if (zaehlung[i] != 0) gewechselt = maschineRichtungVorab(m.profil, i, zaehlung[i] > 0) || gewechselt;
  // Microseconds to timer ticks: 10 us at a lptFrequenz of 2000000 are 20 ticks.
  if (gewechselt && m.profil.richtungsVorlaufUs > 0)
    lptWarteTicks(static_cast<int32_t>(m.profil.richtungsVorlaufUs * lptFrequenz / 1000000));

  // A stop (Ctrl-C) ramps the move down along its line; one asked while
  // it does, or an abort, ends it at once.
  lptStoppHoeren(true);
  lptStartVektorfahrt(zaehlung[0], zaehlung[1], zaehlung[2], startFreq, arbeitsFreq, rampenLaenge);
  lptStoppHoeren(false);
  b.ende = lptFahrtEnde;
  b.schritte = gemacht(m.profil);
  std::array<bool, 3> bewegt{};
  for (size_t i = 0; i < 3; ++i) {
    // Judged by the steps made, not by those asked for: an axis stopped before its first step has
    // not moved.
    bewegt[i] = b.schritte[i] != 0;
    m.stand.schritte[i] += b.schritte[i];
    // The exact target holds only after a complete move. An axis that moved without reaching one
    // loses its old target, and one that was not asked to move keeps it.
    if (zielMm != nullptr && (*zielMm)[i] && b.ende == TlptFahrtEnde::Fertig)
      m.stand.zielMm[i] = (*zielMm)[i];
    else if (delta[i] != 0 || b.schritte[i] != 0)
      m.stand.zielMm[i].reset();
    // Cut off above its start rate, a motor may overrun its last step.
    const TAchsProfil& a = m.profil.achsen[i];
    // The start rate is in mm per minute, the abort rate in steps per second. 600 mm/min at 400
    // steps per mm are 600 / 60 * 400 = 4000 steps/s: an abort at 5000 costs the axis its homing,
    // one at 3000 does not.
    if (b.ende == TlptFahrtEnde::Abbruch && lptRateBeiAbbruch[i] > a.startRateMmMin / 60.0 * a.schritteProMm) {
      m.stand.referenziert[i] = false;
      m.stand.zielMm[i].reset();
    }
  }
  // Comes after the loop because it needs bewegt, and before the save so that the E-stop mark
  // reaches the file.
  if (lptNotHaltAusgeloest()) maschineNotHaltFolgen(m, bewegt);
  m.stand.bewegt = false;
  // If this save fails, the file still says "moving", and the next program to open it gets an
  // unknown position.
  maschineSpeichern(m, b.fehler);
  return b;
}

// Homes one axis: runs the stages of kLptRefStufen in turn, then sets the position from the
// profile. The homing is given up and saved before the first step, so a run that dies or fails
// cannot leave the axis marked as homed.
TReferenzBericht maschineReferenzfahrt(TMaschine& m, size_t achse) {
  TReferenzBericht b;
  const TProfil& p = m.profil;
  const TAchsProfil& a = p.achsen[achse];
  auto grenze = [&](size_t i) {
    const TAchsProfil& x = p.achsen[i];
    // A travel of 300 mm gives a limit of 450 mm, or 180000 steps at 400 steps per mm. ceil rounds
    // a part step up.
    return static_cast<int32_t>(std::ceil(mmInSchritten(x, 1.5 * (x.wegMaxMm - x.wegMinMm))));
  };
  const double grenzeMm = 1.5 * (a.wegMaxMm - a.wegMinMm);

  m.stand.referenziert[achse] = false;
  m.stand.zielMm[achse].reset();
  m.stand.bewegt = true;
  if (!maschineSpeichern(m, b.fehler)) return b;

  // The stop switches are global. They are cleared so that each stage stops only on the one it
  // raises itself, and RefStop is put back at the end.
  const bool refStop = lptFlags.RefStop;
  lptFlags.StopBeiRefInaktiv = false;
  lptFlags.StopBeiRefAktiv = false;
  lptFlags.RefStop = false;

  // One stage: a vector move in motor steps with one stop switch raised.
  // The position follows every step it made.
  auto stufe = [&](int32_t x, int32_t y, int32_t z, bool* schalter) {
    TAchsWerte d{x, y, z};
    TAchsWerte maschinenDelta{};
    for (size_t i = 0; i < 3; ++i) maschinenDelta[i] = motorSchritte(p.achsen[i], d[i]);
    const auto r = fahrtRaten(p, maschinenDelta, a.referenzRateMmMin);
    if (schalter != nullptr) *schalter = true;
    if (r) lptStartVektorfahrt(x, y, z, r->startFreq, r->arbeitsFreq, r->rampenLaenge);
    if (schalter != nullptr) *schalter = false;
    // Without rates no move was started, and the globals still describe an earlier one. The stage
    // then counts as finished, and no steps are added, or the earlier ones would be counted twice.
    const TlptFahrtEnde ende = r ? lptFahrtEnde : TlptFahrtEnde::Fertig;
    if (r)
      for (size_t i = 0; i < 3; ++i) m.stand.schritte[i] += gemacht(p)[i];
    return ende;
  };

  bool aus = false;
  // The stages of every reference run (kLptRefStufen); each axis moves at
  // most 1.5 x its travel. A stage that ends without its switch, or an
  // abort, ends the run with its message.
  for (size_t i = 0; i < kLptRefStufen.size() && !aus; ++i) {
    const TlptRefStufe& st = kLptRefStufen[i];
    // Such a stage has a purpose only while the reference input is active; otherwise the run goes
    // straight to the next.
    if (st.nurBeiAktivemEingang && !lptRefAktiv()) continue;
    std::array<int32_t, 3> z{};
    switch (st.weg) {
      case TlptRefWeg::AlleAchsen:
        z = {grenze(0), grenze(1), grenze(2)};
        break;
      case TlptRefWeg::Vor:
        z[achse] = grenze(achse);
        break;
      case TlptRefWeg::Zurueck:
        z[achse] = -grenze(achse);
        break;
      case TlptRefWeg::Offset:
        z[achse] = static_cast<int32_t>(mmZuSchritte(a, a.referenzOffsetMm));
        break;
    }
    bool* schalter = lptRefHaltSchalter(st.halt);
    const TlptFahrtEnde e = stufe(z[0], z[1], z[2], schalter);
    // Fertig means that all steps were made. With a switch raised that is a failure, since the
    // input never answered within the limit; for a stage without a switch it is the normal end.
    if (e == TlptFahrtEnde::Abbruch) {
      b.abgebrochen = true;
      b.fehler = std::string(1, buchstabe(achse)) + ": homing aborted";
      aus = true;
    } else if (e == TlptFahrtEnde::Fertig && schalter != nullptr) {
      b.fehler = std::string(1, buchstabe(achse)) + ": " + st.name + ": " + st.ohneSchalter + " within " +
                 mmText(grenzeMm);
      aus = true;
    } else if (i + 1 < kLptRefStufen.size()) {
      // Rest between two stages. The last stage gets its pause below instead, before the position
      // is set.
      lptWarteMs(kLptRefPauseMs);
    }
  }
  if (!aus) {
    lptWarteMs(kLptRefPauseMs);
    // Replaces the counted steps instead of adding to them: home defines the position. A
    // homePositionMm of 5 at 400 steps per mm gives 2000, whatever was counted before.
    m.stand.schritte[achse] = mmZuSchritte(a, a.homePositionMm);
    m.stand.zielMm[achse] = a.homePositionMm;
    m.stand.referenziert[achse] = true;
    // The loss is over only when the last of the three axes is homed.
    if (m.stand.referenziert == std::array<bool, 3>{true, true, true}) m.stand.verloren = false;
    b.ok = true;
  }
  lptFlags.RefStop = refStop;
  // Some stages drive all axes, so an E-stop costs all three their homing, including the flag that
  // may just have been set above.
  if (lptNotHaltAusgeloest()) maschineNotHaltFolgen(m, {true, true, true});
  m.stand.bewegt = false;
  std::string fehler;
  // An error from the run itself is kept; a failed save is reported only when there is no other.
  if (!maschineSpeichern(m, fehler) && b.fehler.empty()) {
    b.ok = false;
    b.fehler = fehler;
  }
  return b;
}
