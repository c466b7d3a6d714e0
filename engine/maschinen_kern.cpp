/*
 * Checks programs, starts their runs and carries out single moves on one machine. The check drives
 * the interpreter through the plan stage into a sink that moves nothing, which adds up the time
 * and notes the first move of an unhomed axis. Single moves take two steps: mmPlanen or
 * motorPlanen works out target, steps and rates, or a refusal, and fahren carries that out. A plan
 * holds steps relative to the position it was made at, so nothing may move in between.
 */
#include "maschinen_kern.h"

#include "gcode_trockenlauf.h"
#include "kern_plan.h"
#include "kern_versatz.h"

namespace {

// The check pass of a run: the interpreter's checks, the homed axes, and the
// planned time.
class TPruefung : public TGcodeNullSenke {
 public:
  TPruefung(const std::array<bool, 3>& referenziert, const TAchsWerte& start)
      : referenziert_(referenziert), pos_(start) {}
  void aktion(const TGcodeAktion& a) override {
    if (const auto* v = std::get_if<TGcodeVerweilen>(&a)) dauerS_ += v->sekunden;
    // A probing move, as if it ran to its target at its feed.
    if (const auto* t = std::get_if<TGcodeAntasten>(&a)) geplant(t->bahn, {0, 0, 0, gcodeAntastDauerS(t->bahn)});
  }
  void geplant(const TGcodeSegment& s, const TGcodePlanWerte& w) {
    dauerS_ += w.dauerS;
    for (size_t i = 0; i < 3; ++i)
      if (s.zielSchritte[i] != pos_[i] && !referenziert_[i] && ungehomtZeile_ == 0) ungehomtZeile_ = s.zeile;
    pos_ = s.zielSchritte;
  }
  long ungehomtZeile() const { return ungehomtZeile_; }
  double dauerS() const { return dauerS_; }

 private:
  std::array<bool, 3> referenziert_;
  TAchsWerte pos_;
  long ungehomtZeile_ = 0;
  double dauerS_ = 0;
};

}  // namespace

std::optional<std::string> kernAdresseVerweigert(const TProfil& p, std::optional<uint16_t> neu) {
  if (neu && *neu == p.adresse) return std::nullopt;
  return "in machine mode the profile gives the port: address cannot change it";
}

void TMaschinenKern::portGewaehlt() const { maschineLeitungenSetzen(m_.profil); }

TGcodeOptionen TMaschinenKern::optionen(const TAchsWerte& start, long abZeile) const {
  return gcodeOptionen(m_.profil, start, abZeile);
}

TKernPruefung TMaschinenKern::pruefen(TGcodeLeser& leser, const std::string& name, long abZeile,
                                      const std::string& programm) const {
  TKernPruefung k;
  const TProfil& p = m_.profil;
  k.optionen = optionen(m_.stand.schritte, abZeile);
  k.programm = programm.empty() ? name : programm;
  // Comes after optionen(), because the resume line set there decides which offsets are taken.
  if (std::string f; !kernVersatzOptionen(kernVersatzPfad(m_), kernVersatzPort(m_), k.programm, k.optionen, f)) {
    k.fehler = name + ": " + f;
    return k;
  }
  // The sink and the plan stage start from the same steps; otherwise the first segment would seem
  // to move axes that stand still. The stage refers to the sink, so the sink is declared first.
  TPruefung pruefung(m_.stand.referenziert, m_.stand.schritte);
  TGcodePlanStufe stufe(p, m_.stand.schritte, pruefung,
                        [&](const TGcodeSegment& s, const TGcodePlanWerte& w) { pruefung.geplant(s, w); });
  const TGcodeErgebnis e = gcodeLauf(leser, gcodeMaschineAusProfil(p), k.optionen, stufe);
  if (!e.ok) {
    k.fehler = e.meldung(name);
    return k;
  }
  if (pruefung.ungehomtZeile() != 0) {
    k.fehler = name + ":" + std::to_string(pruefung.ungehomtZeile()) + ":1: not homed: home first";
    return k;
  }
  k.ok = true;
  k.geplantS = pruefung.dauerS();
  return k;
}

TAuftragErgebnis TMaschinenKern::laufen(const TAuftrag& a, const std::string& name, TKernBeobachter& b) {
  // A program commands its own positions: the next jog starts from the steps.
  m_.stand.zielMm = {};
  // A resume leaves the record alone, so a second resume still rebuilds from the original start.
  // If writing fails, the run ends here, before any motion.
  if (a.optionen.abZeile <= 1) {
    // Where this run starts, for a resume of it.
    std::string f;
    // The name stands in for an empty programm just as in pruefen, since a resume finds its record
    // by comparing this string.
    const TLaufStart l{a.programm.empty() ? name : a.programm, a.optionen.startMm, a.optionen.versatz};
    if (!kernLaufStartSchreiben(kernVersatzPfad(m_), kernVersatzPort(m_), l, f)) {
      TAuftragErgebnis e;
      e.ende = TKernZustand::Fehler;
      e.fehler = f;
      return e;
    }
  }
  return auftragLaufen(m_, a, name, b);
}

TKernFahrt TMaschinenKern::mmPlanen(const std::array<std::optional<double>, 3>& mm, bool relativ,
                                    double vorschubMmMin, bool ungehomt) const {
  const TProfil& p = m_.profil;
  TKernFahrt f;
  f.ziel = m_.stand.schritte;
  for (size_t i = 0; i < 3; ++i) {
    if (!mm[i]) continue;
    const double zielMm = relativ ? maschineZielMm(m_, i) + *mm[i] : *mm[i];
    f.zielMm[i] = zielMm;
    f.ziel[i] = mmZuSchritte(p.achsen[i], zielMm);
  }
  f.verweigert = maschineZielPruefen(m_, f.ziel, true, ungehomt);
  // A refused plan goes back without steps or rates; fahren looks at verweigert before it reads
  // either.
  if (f.verweigert) return f;
  for (size_t i = 0; i < 3; ++i) f.delta[i] = f.ziel[i] - m_.stand.schritte[i];
  f.raten = fahrtRaten(p, f.delta, vorschubMmMin);
  return f;
}

TKernFahrt TMaschinenKern::motorPlanen(const std::array<int32_t, 3>& zaehlung, int32_t startFreq,
                                       int32_t arbeitsFreq, int32_t rampenLaenge) const {
  TKernFahrt f;
  for (size_t i = 0; i < 3; ++i) {
    // The counts are in the motor's sense, and the same sign flip turns them into machine steps:
    // on an inverted axis at 1000, a count of 200 gives -200 and the target 800.
    f.delta[i] = motorSchritte(m_.profil.achsen[i], zaehlung[i]);
    f.ziel[i] = m_.stand.schritte[i] + f.delta[i];
  }
  f.verweigert = maschineZielPruefen(m_, f.ziel, false, false);
  // The operator's rates as given: the vector move answers for them, also
  // for a move of no steps.
  f.raten = TFahrtRaten{startFreq, arbeitsFreq, rampenLaenge, 0.0};
  return f;
}

void TMaschinenKern::fahren(TKernFahrt& f) {
  if (f.verweigert) return;
  if (!f.raten) {
    // Already there in steps; the commanded targets still move on.
    bool neu = false;
    // At 100 steps/mm a relative jog of 0.004 mm is 0.4 of a step and moves nothing, yet its
    // target is kept. Axes the jog did not name keep theirs, and the store is written only if a
    // target changed.
    for (size_t i = 0; i < 3; ++i)
      if (f.zielMm[i] && m_.stand.zielMm[i] != f.zielMm[i]) {
        m_.stand.zielMm[i] = f.zielMm[i];
        neu = true;
      }
    if (neu) maschineSpeichern(m_, f.bericht.fehler);
    return;
  }
  f.bericht = maschineFahren(m_, f.delta, f.raten->startFreq, f.raten->arbeitsFreq, f.raten->rampenLaenge,
                             &f.zielMm);
}

TReferenzBericht TMaschinenKern::referenzfahrt(size_t achse) { return maschineReferenzfahrt(m_, achse); }
