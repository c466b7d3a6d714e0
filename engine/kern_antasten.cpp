/*
 * Turns a probing move into one exact-stop segment, runs it through lptStartBahn and books the
 * steps it reports into the machine's state. Signed step counts pass through motorSchritte on the
 * way out and again on the way back. The state is saved before the first step and after the last;
 * if the first save fails, nothing moves.
 */
#include "kern_antasten.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "kern_plan.h"
#include "lpt_bahn.h"
#include "lpt_not_halt.h"
#include "lpt_taster.h"
#include "maschine.h"
#include "zeko_lpt.h"

TKernTastung kernAntasten(TMaschine& m, const TAchsWerte& ziel, double vorschubMmMin, bool bisKontakt) {
  TKernTastung t;
  t.tastSchritte = t.endeSchritte = m.stand.schritte;
  if (!lptTasterEingerichtet()) {
    t.fehler = "no probe input: name one in the profile's [probe] table";
    return t;
  }
  const TProfil& p = m.profil;
  TBahnSegment s;
  int32_t* d[3] = {&s.dx, &s.dy, &s.dz};
  std::array<double, 3> mm{};
  double laenge = 0;
  int32_t zaehlung[3] = {};
  for (size_t i = 0; i < 3; ++i) {
    *d[i] = static_cast<int32_t>(motorSchritte(p.achsen[i], ziel[i] - m.stand.schritte[i]));
    zaehlung[i] = *d[i];
    mm[i] = static_cast<double>(ziel[i] - m.stand.schritte[i]) / p.achsen[i].schritteProMm;
    laenge += mm[i] * mm[i];
  }
  laenge = std::sqrt(laenge);
  // Negated so that a NaN length is refused as well as zero, before the shares below divide by it.
  if (!(laenge > 0)) {
    t.fehler = "the probing move goes nowhere";
    return t;
  }
  // Along the line, the rate and the deceleration are those of the axis
  // that limits them most.
  double v = vorschubMmMin / 60.0, a = std::numeric_limits<double>::infinity();
  // An axis with share 0.8 of the line (4 mm of a 3-4-5 move) and a 400 mm/min limit allows 500
  // along it. An axis that stands still sets no limit and would divide by zero.
  for (size_t i = 0; i < 3; ++i) {
    const double anteil = std::fabs(mm[i]) / laenge;
    if (anteil <= 0) continue;
    v = std::min(v, p.achsen[i].maxRateMmMin / 60.0 / anteil);
    a = std::min(a, p.achsen[i].beschleunigungMmS2 / anteil);
  }
  s.vorschubMmMin = v * 60.0;
  s.modus = TBahnModus::Genau;
  s.haltDanach = true;
  t.bremsMm = v * v / (2 * a);

  m.stand.bewegt = true;
  maschineSimZiel(m, zaehlung);
  if (!maschineSpeichern(m, t.fehler)) {
    m.stand.bewegt = false;
    return t;
  }
  TlptBahnTakt takt;
  takt.taktHochUs = p.taktPulsUs;
  takt.richtungVorlaufUs = p.richtungsVorlaufUs;
  takt.antasten = true;
  takt.antastenBis = bisKontakt;
  // Time to brake from v to rest, v / a: 10 mm/s at 100 mm/s² takes 0.1 s. Rounded up, so never
  // shorter than the limits allow.
  takt.bremsTicks = static_cast<int64_t>(std::ceil(v / a * static_cast<double>(lptFrequenz)));
  bool gegeben = false;
  const TlptBahnErgebnis e = lptStartBahn(
      [&](TBahnSegment& x) {
        // The second call returns false, which ends the path after its one segment.
        if (gegeben) return false;
        gegeben = true;
        x = s;
        return true;
      },
      bahnGrenzenAusProfil(p), takt);
  std::array<bool, 3> bewegt{};
  for (size_t i = 0; i < 3; ++i) {
    const int64_t schritte = motorSchritte(p.achsen[i], e.schritte[i]);
    bewegt[i] = schritte != 0;
    // Counted from the start position set at the top, hence added.
    t.tastSchritte[i] += motorSchritte(p.achsen[i], e.tastSchritte[i]);
    m.stand.schritte[i] += schritte;
    if (bewegt[i]) m.stand.zielMm[i].reset();
  }
  t.endeSchritte = m.stand.schritte;
  t.getroffen = e.angetastet;
  t.schonDa = e.angetastet && e.schritte == std::array<int64_t, 3>{};
  t.abgebrochen = e.abbruch != 0;
  if (!e.fehler.empty()) t.fehler = e.fehler;
  if (lptNotHaltAusgeloest()) maschineNotHaltFolgen(m, bewegt);
  m.stand.bewegt = false;
  std::string f;
  // An error from the move itself takes precedence over a failed save.
  if (!maschineSpeichern(m, f) && t.fehler.empty()) t.fehler = f;
  return t;
}
