#include "kern_plan.h"

#include <cmath>
#include <cstdlib>

#include "lpt_bahn.h"

TGcodeMaschine gcodeMaschineAusProfil(const TProfil& p) {
  TGcodeMaschine m;
  for (size_t i = 0; i < 3; ++i) {
    const TAchsProfil& a = p.achsen[i];
    m.achsen[i] = {a.schritteProMm, a.wegMinMm, a.wegMaxMm, a.maxRateMmMin};
  }
  m.bogenToleranzMm = p.bogenToleranzMm;
  m.sichereZMm = p.sichereZMm;
  m.spindelPin = p.ausgaenge.spindel;
  m.spindelRichtungPin = p.ausgaenge.spindelRichtung;
  m.flutPin = p.ausgaenge.flut;
  m.nebelPin = p.ausgaenge.nebel;
  return m;
}

TBahnGrenzen bahnGrenzenAusProfil(const TProfil& p) {
  TBahnGrenzen g;
  for (size_t i = 0; i < 3; ++i) {
    const TAchsProfil& a = p.achsen[i];
    g.achse[i] = {a.schritteProMm, a.maxRateMmMin, a.beschleunigungMmS2};
  }
  g.abweichungMm = p.eckAbweichungMm;
  return g;
}

TGcodeBahnModus gcodeStartModus(const TProfil& p) {
  return p.pfadModus == TPfadModus::Glatt ? TGcodeBahnModus::Ueberschleifen : TGcodeBahnModus::Genauhalt;
}

TGcodeOptionen gcodeOptionen(const TProfil& p, const TAchsWerte& start, long abZeile) {
  TGcodeOptionen o;
  for (size_t i = 0; i < 3; ++i) o.startMm[i] = schritteZuMm(p.achsen[i], start[i]);
  o.abZeile = abZeile;
  o.startModus = gcodeStartModus(p);
  return o;
}

TBahnSegment gcodeBahnSegment(const TProfil& p, const TGcodeSegment& s, const TAchsWerte& von) {
  TBahnSegment b;
  int32_t* d[3] = {&b.dx, &b.dy, &b.dz};
  for (size_t i = 0; i < 3; ++i)
    *d[i] = static_cast<int32_t>(motorSchritte(p.achsen[i], s.zielSchritte[i] - von[i]));
  // The unrounded line, for the planner's geometry, in the motor's sense.
  for (size_t i = 0; i < 3; ++i)
    b.genauMm[i] = static_cast<double>(motorSchritte(p.achsen[i], 1)) * (s.zielMm[i] - s.vonMm[i]);
  b.eilgang = s.eilgang;
  b.vorschubMmMin = s.eilgang ? 0.0 : s.vorschubMmMin;
  b.modus = gcodeUeberschleifen(s) ? TBahnModus::Ueberschleifen : TBahnModus::Genau;
  b.toleranzMm = s.toleranzMm;
  b.kennung = static_cast<uint32_t>(s.zeile);
  return b;
}

TGcodePlanStufe::TGcodePlanStufe(const TProfil& p, const TAchsWerte& start, TGcodeSenke& danach,
                                 TWeiter segmentWeiter)
    : p_(p), planer_(bahnGrenzenAusProfil(p), TlptBahnTakt{}.fenster), danach_(danach), weiter_(std::move(segmentWeiter)), pos_(start) {}

void TGcodePlanStufe::segment(const TGcodeSegment& s) {
  const TBahnSegment b = gcodeBahnSegment(p_, s, pos_);
  pos_ = s.zielSchritte;
  const bool leer = b.dx == 0 && b.dy == 0 && b.dz == 0;
  if (!leer)
    while (planer_.voll()) eines();
  if (!leer && !planer_.schieben(b)) {
    // Not plannable (cannot happen for a checked program): on at its nominal rate.
    leeren();
    weiter_(s, {s.bahnMmMin, s.bahnMmMin, s.bahnMmMin, s.bahnMmMin > 0 ? s.laengeMm / s.bahnMmMin * 60 : 0});
    return;
  }
  wartend_.push_back({s, leer, false, {}});
}

void TGcodePlanStufe::eines() {
  while (!wartend_.empty() && wartend_.front().leer) {
    const TWartend w = std::move(wartend_.front());
    wartend_.pop_front();
    if (w.istHinweis)
      danach_.hinweis(w.s.zeile, w.hinweis);
    else
      weiter_(w.s, {});
  }
  if (wartend_.empty() || !planer_.bereit()) return;
  const TGeplantesSegment g = planer_.entnehmen();
  const TGcodeSegment s = wartend_.front().s;
  wartend_.pop_front();
  const double dauer = g.dauer();
  dauerS_ += dauer;
  geplant_ = &g;
  weiter_(s, {g.vEin * 60, g.vReise * 60, g.vAus * 60, dauer});
  geplant_ = nullptr;
}

void TGcodePlanStufe::leeren() {
  planer_.abschliessen();
  while (!wartend_.empty()) {
    const size_t vorher = wartend_.size();
    eines();
    if (wartend_.size() == vorher) break;  // the planner holds nothing more
  }
}

void TGcodePlanStufe::verweilen(long zeile, double sekunden) {
  leeren();
  danach_.verweilen(zeile, sekunden);
}
void TGcodePlanStufe::ausgang(long zeile, int pin, bool an) {
  leeren();
  danach_.ausgang(zeile, pin, an);
}
void TGcodePlanStufe::pause(long zeile, std::string_view text, bool optional) {
  leeren();
  danach_.pause(zeile, text, optional);
}
void TGcodePlanStufe::wartenE1(long zeile, double zeitlimitS) {
  leeren();
  danach_.wartenE1(zeile, zeitlimitS);
}
void TGcodePlanStufe::hinweis(long zeile, std::string_view text) {
  // A note changes nothing on the machine: no reason to stop for it. It
  // waits in line with the segments before it.
  if (wartend_.empty()) {
    danach_.hinweis(zeile, text);
    return;
  }
  TWartend w{{}, true, true, std::string(text)};
  w.s.zeile = zeile;
  wartend_.push_back(std::move(w));
}
void TGcodePlanStufe::ende(long zeile) {
  leeren();
  danach_.ende(zeile);
}
