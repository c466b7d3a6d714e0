#include "fenster_maschine.h"

#include <cmath>
#include <cstdio>

#include "gcode_leser.h"
#include "hex.h"
#include "lpt_adresse.h"
#include "lpt_meldung.h"
#include "lpt_pins.h"
#include "maschine.h"
#include "maschinen_kern.h"

namespace {

TMaschinenKern* gKern = nullptr;

std::string uhr(double s) {
  const long t = s > 0 ? std::lround(s) : 0;
  char text[32];
  std::snprintf(text, sizeof text, "%ld:%02ld", t / 60, t % 60);
  return text;
}

// The window's view of a run: one status line.
class TFensterBeobachter : public TKernBeobachter {
 public:
  TFensterBeobachter(const std::function<void(const std::string&)>& zeigen, const std::function<void()>& warten)
      : zeigen_(zeigen), warten_(warten) {}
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
  void hinweis(long zeile, std::string_view text) override {
    zeile_ = zeile;
    zusatz_ = std::string(text);
    anzeigen();
  }
  void pause(long zeile, std::string_view text) override { hinweis(zeile, text); }
  void warten() override {
    if (warten_) warten_();
  }

 private:
  void anzeigen() {
    std::string t = "Zeile " + std::to_string(zeile_) + ": ";
    switch (zustand_) {
      case TKernZustand::Laeuft: {
        const int prozent = geplantS_ > 0 ? static_cast<int>(std::fmin(planS_ / geplantS_, 1.0) * 100) : 0;
        t += "l\u00e4uft, " + std::to_string(prozent) + " % von " + uhr(geplantS_) + " (Esc h\u00e4lt an)";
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
  TKernZustand zustand_ = TKernZustand::Laeuft;
  long zeile_ = 0;
  double geplantS_ = 0, planS_ = 0;
  std::string zusatz_;
};

}  // namespace

void fensterMaschineSetzen(TMaschinenKern* k) { gKern = k; }
TMaschinenKern* fensterMaschine() { return gKern; }

std::string fensterStartAdresse() {
  if (gKern == nullptr) {
    char text[8];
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

bool fensterMaschineVektorfahrt(int32_t x, int32_t y, int32_t z, int32_t startFreq, int32_t arbeitsFreq,
                                int32_t rampenLaenge) {
  if (gKern == nullptr) return false;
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
  const char k = static_cast<char>(achse | 0x20);
  if (k != 'x' && k != 'y' && k != 'z') return true;
  const TReferenzBericht b = gKern->referenzfahrt(static_cast<size_t>(k - 'x'));
  if (!b.ok && !b.abgebrochen) lptMeldung("homing failed: " + b.fehler);
  return true;
}

bool fensterMaschineProgramm(const std::string& datei, const std::function<void(const std::string&)>& zeigen,
                             const std::function<void()>& warten) {
  if (gKern == nullptr) return false;
  TMaschinenKern& kern = *gKern;
  TGcodeLeser leser = TGcodeLeser::datei(datei);
  const TKernPruefung pruefung = kern.pruefen(leser, datei, 0);
  if (!pruefung.ok) {
    if (zeigen) zeigen("nicht gestartet");
    lptMeldung(pruefung.fehler);
    return true;
  }
  TAuftrag auftrag;
  auftrag.leser = &leser;
  auftrag.optionen = pruefung.optionen;
  auftrag.geplantS = pruefung.geplantS;
  TFensterBeobachter beobachter(zeigen, warten);
  const TAuftragErgebnis e = kern.laufen(auftrag, datei, beobachter);
  if (e.ende == TKernZustand::Fehler) lptMeldung(e.fehler);
  return true;
}
