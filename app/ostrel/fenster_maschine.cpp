/*
 * Sends the window's moves, homing and programs to the one machine core behind gKern and turns its
 * reports into message boxes or a status line. Motion entry points test gKern first, then the
 * E-stop, and only then plan or check; motion starts last, so a refusal leaves the axes still.
 * Their bool means "handled here", not "succeeded": true also after a refusal, so that the caller
 * does not run its own step-mode move. A program run adds an observer for the status line and a
 * socket service, both working on the shared control block gSteuerung.
 */
#include "fenster_maschine.h"

#include <cmath>
#include <cstdio>

#include "gcode_leser.h"
#include "hex.h"
#include "kern_steuerung.h"
#include "lpt_adresse.h"
#include "lpt_meldung.h"
#include "lpt_not_halt.h"
#include "lpt_pins.h"
#include "lpt_treiber.h"
#include "maschine.h"
#include "maschinen_kern.h"
#include "steuer_dienst.h"

namespace {

// Borrowed, not owned: main sets it before the window exists and sets it back to null once the
// window's run has ended.
TMaschinenKern* gKern = nullptr;
TKernSteuerung gSteuerung;

// Rounds to whole seconds before splitting, so 125.6 becomes 126 and reads "2:06". Zero and
// negative times give "0:00"; minutes never carry into hours, so 3600 reads "60:00".
std::string uhr(double s) {
  const long t = s > 0 ? std::lround(s) : 0;
  char text[32];
  std::snprintf(text, sizeof text, "%ld:%02ld", t / 60, t % 60);
  return text;
}

// The window's view of a run: one status line, with the hold and the
// overrides of the control block.
class TFensterBeobachter : public TKernBeobachter {
 public:
  // Keeps references, not copies: both functions and the control block must outlive the observer,
  // so a temporary lambda must not be passed here.
  TFensterBeobachter(const std::function<void(const std::string&)>& zeigen, const std::function<void()>& warten,
                     const TKernSteuerung& steuerung)
      : zeigen_(zeigen), warten_(warten), steuerung_(steuerung) {}
  // Said after the state, until the run ends.
  void setZusatz(std::string text) { zusatz_ = std::move(text); }
  void zustand(TKernZustand z, long zeile) override {
    zustand_ = z;
    zeile_ = zeile;
    anzeigen();
  }
  void stand(const TKernStand& s) override {
    zeile_ = s.zeile;
    geplantS_ = s.geplantS;
    planS_ = s.planS;
    anzeigen();
  }
  // Shares zusatz_ with setZusatz, so a notice replaces the text about a missing socket, and the
  // latest one stays on the line.
  void hinweis(long zeile, std::string_view text) override {
    zeile_ = zeile;
    zusatz_ = std::string(text);
    anzeigen();
  }
  void pause(long zeile, std::string_view text) override { hinweis(zeile, text); }
  void warten() override {
    // A hold or an override from the socket shows without waiting for the
    // next figures.
    const TKernSchnappschuss s = steuerung_.schnappschuss();
    // Compares with what anzeigen last showed, so an unchanged state costs no redraw. The line is
    // renewed before warten_ gives the event loop its turn.
    if (s.halt != halt_ || s.vorschubProzent != vorschub_ || s.eilgangProzent != eilgang_) anzeigen();
    if (warten_) warten_();
  }

 private:
  // Works from a single snapshot, so hold and overrides on one line belong together, and remembers
  // it for the comparison in warten.
  void anzeigen() {
    const TKernSchnappschuss s = steuerung_.schnappschuss();
    halt_ = s.halt;
    vorschub_ = s.vorschubProzent;
    eilgang_ = s.eilgangProzent;
    std::string t = "Zeile " + std::to_string(zeile_) + ": ";
    switch (zustand_) {
      case TKernZustand::Laeuft: {
        // Truncated, not rounded: 45 s of 180 s gives 25, and 179.9 s still gives 99. The cap
        // holds a plan time beyond the estimate at 100; without an estimate it stays 0 instead of
        // dividing by zero.
        const int prozent = geplantS_ > 0 ? static_cast<int>(std::fmin(planS_ / geplantS_, 1.0) * 100) : 0;
        t += halt_ == TKernHalt::Gehalten ? "gehalten, " : halt_ == TKernHalt::Bremst ? "bremst, " : "l\u00e4uft, ";
        t += std::to_string(prozent) + " % von " + uhr(geplantS_) + ", Vorschub " + std::to_string(vorschub_) +
             " %, Eilgang " + std::to_string(eilgang_) + " % (Esc h\u00e4lt an)";
        break;
      }
      case TKernZustand::Pause:
        t += "Pause, E1 setzt fort";
        break;
      case TKernZustand::WartenE1:
        t += "wartet auf E1";
        break;
      case TKernZustand::Fertig:
        t += "fertig";
        break;
      case TKernZustand::Angehalten:
        t += "angehalten";
        break;
      case TKernZustand::Abgebrochen:
        t += "abgebrochen";
        break;
      case TKernZustand::Fehler:
        t += "Fehler";
        break;
    }
    if (!zusatz_.empty()) t += " \u2013 " + zusatz_;
    if (zeigen_) zeigen_(t);
  }

  const std::function<void(const std::string&)>& zeigen_;
  const std::function<void()>& warten_;
  const TKernSteuerung& steuerung_;
  TKernHalt halt_ = TKernHalt::Keiner;
  int vorschub_ = 100, eilgang_ = 100;
  TKernZustand zustand_ = TKernZustand::Laeuft;
  long zeile_ = 0;
  double geplantS_ = 0, planS_ = 0;
  std::string zusatz_;
};

}  // namespace

void fensterMaschineSetzen(TMaschinenKern* k) { gKern = k; }
TMaschinenKern* fensterMaschine() { return gKern; }

bool fensterMaschineNotHaltVerweigert() {
  if (gKern == nullptr) return false;
  // Any one of three refuses: the stored latch, an input active now, or a trip the port library
  // has noted though the input may be released again.
  if (!gKern->maschine().stand.notHalt && !lptNotHaltAktiv() && !lptNotHaltAusgeloest()) return false;
  lptMeldung(kFensterNotHaltText);
  return true;
}

std::string fensterStartAdresse() {
  if (gKern == nullptr) {
    char text[8];
    // Four hex digits make six characters and the terminator, which fits the eight bytes.
    std::snprintf(text, sizeof text, "0x%04x", kLptStandardAdresse);
    return text;
  }
  return hex4(gKern->maschine().profil.adresse);
}

std::optional<std::string> fensterMaschineAdresseVerweigert(const std::string& text) {
  if (gKern == nullptr) return std::nullopt;
  return gKern->adresseVerweigert(lptAdresseLesen(text));
}

void fensterMaschinePortGewaehlt() {
  if (gKern == nullptr) return;
  gKern->portGewaehlt();
  // The window owns the port while it runs in machine mode.
  maschineNebensignaleHalten(gKern->maschine());
}

// Planning comes first and may refuse; fahren then leaves its outcome in the same f, whose report
// is read afterwards.
bool fensterMaschineVektorfahrt(int32_t x, int32_t y, int32_t z, int32_t startFreq, int32_t arbeitsFreq,
                                int32_t rampenLaenge) {
  if (gKern == nullptr) return false;
  if (fensterMaschineNotHaltVerweigert()) return true;
  TKernFahrt f = gKern->motorPlanen({x, y, z}, startFreq, arbeitsFreq, rampenLaenge);
  if (f.verweigert) {
    lptMeldung(f.verweigert->text);
    return true;
  }
  gKern->fahren(f);
  if (!f.bericht.fehler.empty()) lptMeldung(f.bericht.fehler);
  return true;
}

bool fensterMaschineReferenzfahrt(char achse) {
  if (gKern == nullptr) return false;
  // Setting bit 0x20 turns an upper-case letter into lower case, so 'Y' and 'y' both become axis
  // index 1. Other characters end the call without a move.
  const char k = static_cast<char>(achse | 0x20);
  if (k != 'x' && k != 'y' && k != 'z') return true;
  if (fensterMaschineNotHaltVerweigert()) return true;
  const TReferenzBericht b = gKern->referenzfahrt(static_cast<size_t>(k - 'x'));
  // An aborted homing gets no box, since the abort was asked for.
  if (!b.ok && !b.abgebrochen) lptMeldung("homing failed: " + b.fehler);
  return true;
}

bool fensterMaschineProgramm(const std::string& datei, const std::function<void(const std::string&)>& zeigen,
                             const std::function<void()>& warten) {
  if (gKern == nullptr) return false;
  TMaschinenKern& kern = *gKern;
  if (fensterMaschineNotHaltVerweigert()) {
    if (zeigen) zeigen("nicht gestartet: E-stop active");
    return true;
  }
  TGcodeLeser leser = TGcodeLeser::datei(datei);
  const TKernPruefung pruefung = kern.pruefen(leser, datei, 0);
  if (!pruefung.ok) {
    if (zeigen) zeigen("nicht gestartet");
    lptMeldung(pruefung.fehler);
    return true;
  }
  TAuftrag auftrag;
  // The job only points to the reader and the control block, so both must live until laufen
  // returns.
  auftrag.leser = &leser;
  auftrag.optionen = pruefung.optionen;
  auftrag.geplantS = pruefung.geplantS;
  auftrag.programm = pruefung.programm;
  auftrag.steuerung = &gSteuerung;
  TFensterBeobachter beobachter(zeigen, warten, gSteuerung);
  // Outside control of the job (ostrelctl hold, the machine view): a job
  // without its socket still runs, and the line says so.
  TSteuerDienst dienst;
  std::string dienstFehler;
  // Started only after the check has passed, so a refused program never opens the socket.
  if (!dienst.starten(steuerSocketPfad(WinIoTreiber()->name(), kern.maschine().profil.adresse), gSteuerung,
                      dienstFehler))
    beobachter.setZusatz("ohne Steuer-Socket: " + dienstFehler);
  const TAuftragErgebnis e = kern.laufen(auftrag, datei, beobachter);
  dienst.beenden();
  TMaschine& m = kern.maschine();
  if (lptNotHaltAusgeloest() && !m.stand.notHalt) {
    // Tripped during the run: its answer is stored as for every command.
    maschineNotHaltFolgen(m, {true, true, true});
    std::string fehler;
    maschineSpeichern(m, fehler);
  }
  // The latch goes before the run's own error, so an E-stop brings one box and not two.
  if (m.stand.notHalt) {
    lptMeldung(kFensterNotHaltText);
  } else if (e.ende == TKernZustand::Fehler) {
    lptMeldung(e.fehler);
  }
  return true;
}

TKernSteuerung& fensterSteuerung() { return gSteuerung; }

// Call it only while nothing moves: it latches with no axis lost, and a latch already set makes
// fensterMaschineProgramm skip its own follow-up, which marks all three as lost.
TFensterNotHalt fensterNotHaltLesen() {
  TFensterNotHalt n;
  if (gKern == nullptr) return n;
  TMaschine& m = gKern->maschine();
  n.eingerichtet = lptNotHaltEingerichtet();
  n.eingang = n.eingerichtet && lptNotHaltAktiv();
  // With the latch already set this is skipped, so repeated reading does not write the store each
  // time.
  if ((n.eingang || lptNotHaltAusgeloest()) && !m.stand.notHalt) {
    // Nothing moves now: no axis is lost; the outputs go off.
    maschineNotHaltFolgen(m, {false, false, false});
    std::string fehler;
    maschineSpeichern(m, fehler);
  }
  n.verriegelt = m.stand.notHalt;
  return n;
}

std::optional<std::string> fensterNotHaltZuruecksetzen() {
  if (gKern == nullptr) return std::nullopt;
  std::string warum;
  if (!maschineNotHaltReset(gKern->maschine(), warum)) return warum;
  return std::nullopt;
}
