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
  m.anlaufS = p.anlaufS;
  m.eintauchMmMin = p.eintauchMmMin;
  m.spindelPin = p.ausgaenge.spindel;
  m.spindelRichtungPin = p.ausgaenge.spindelRichtung;
  m.flutPin = p.ausgaenge.flut;
  m.nebelPin = p.ausgaenge.nebel;
  m.spindelPwm = p.platine.pwmPin != 0;
  m.sMin = p.platine.sMin;
  m.sMax = p.platine.sMax;
  m.taster = p.taster.pin != 0;
  return m;
}

TBahnGrenzen bahnGrenzenAusProfil(const TProfil& p) {
  TBahnGrenzen g;
  for (size_t i = 0; i < 3; ++i) {
    const TAchsProfil& a = p.achsen[i];
    g.achse[i] = {a.schritteProMm, a.maxRateMmMin, a.beschleunigungMmS2};
  }
  g.abweichungMm = p.eckAbweichungMm;
  // A blended corner becomes an arc driven within the acceleration; the run
  // pass hands its chords to the motion worker (TGcodePlanStufe::sehnenWeiter).
  g.eckenRunden = true;
  return g;
}

TGcodeOptionen gcodeOptionen(const TProfil& p, const TAchsWerte& start, long abZeile) {
  TGcodeOptionen o;
  for (size_t i = 0; i < 3; ++i) o.startMm[i] = schritteZuMm(p.achsen[i], start[i]);
  o.abZeile = abZeile;
  o.startModus = p.bahnModus;
  o.subSuchpfad = p.subPfad;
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
  b.modus = s.modus;
  b.toleranzMm = s.toleranzMm;
  b.kennung = static_cast<uint32_t>(s.zeile);
  return b;
}

TGcodePlanStufe::TGcodePlanStufe(const TProfil& p, const TAchsWerte& start, TGcodeSenke& danach,
                                 TWeiter segmentWeiter, size_t fenster)
    : p_(p), planer_(bahnGrenzenAusProfil(p), fenster != 0 ? fenster : TlptBahnTakt{}.fenster), danach_(danach), weiter_(std::move(segmentWeiter)), pos_(start) {}

void TGcodePlanStufe::vorschubFolgen() {
  if (vorschub_) planer_.setzeVorschub(std::max(1.0, vorschub_() / 100.0));
}

void TGcodePlanStufe::segment(const TGcodeSegment& s) {
  vorschubFolgen();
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
      danach_.aktion(w.hinweis);
    else
      weiter_(w.s, {});
  }
  if (wartend_.empty() || !planer_.bereit()) return;
  vorschubFolgen();
  const TGeplantesSegment g = planer_.entnehmen();
  if (g.verbindung) {
    // A chord of a rounded corner is no line of the program: it goes on by
    // itself, or its time counts with the segment after it.
    if (sehne_) {
      dauerS_ += g.dauer();
      sehne_(g);
    } else {
      rundungS_ += g.dauer();
    }
    return;
  }
  const TGcodeSegment s = wartend_.front().s;
  wartend_.pop_front();
  const double dauer = g.dauer() + rundungS_;
  rundungS_ = 0;
  dauerS_ += dauer;
  geplant_ = &g;
  weiter_(s, {g.vEin * 60, g.vReise * 60, g.vAus * 60, dauer});
  geplant_ = nullptr;
}

void TGcodePlanStufe::leeren() {
  planer_.abschliessen();
  while (!wartend_.empty()) {
    const size_t vorher = wartend_.size(), imPlaner = planer_.anzahl();
    eines();
    if (wartend_.size() == vorher && planer_.anzahl() == imPlaner) break;  // the planner holds nothing more
  }
}

void TGcodePlanStufe::aktion(const TGcodeAktion& a) {
  if (const auto* s = std::get_if<TGcodeSegment>(&a)) {
    segment(*s);
  } else if (const auto* h = std::get_if<TGcodeHinweis>(&a)) {
    hinweis(*h);
  } else {
    // Every other action wants the machine at rest: what the planner holds
    // goes first (a changed offset, too, is written to the store in its
    // place among the moves).
    leeren();
    danach_.aktion(a);
  }
}

TGcodeTastErgebnis TGcodePlanStufe::antasten(const TGcodeAntasten& a) {
  leeren();
  dauerS_ += gcodeAntastDauerS(a.bahn);
  const TGcodeTastErgebnis e = danach_.antasten(a);
  pos_ = e.endeSchritte;
  return e;
}

void TGcodePlanStufe::hinweis(const TGcodeHinweis& h) {
  // A note changes nothing on the machine: no reason to stop for it. It
  // waits in line with the segments before it.
  if (wartend_.empty()) {
    danach_.aktion(h);
    return;
  }
  TWartend w{{}, true, true, h};
  w.s.zeile = h.zeile;
  wartend_.push_back(std::move(w));
}
