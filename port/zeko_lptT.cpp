/*
 * Worker body for one motion job: a set bahn wins over istVektorfahrt, and fertig ends the
 * launcher's polling.
 */
#include "zeko_lptT.h"

#include "lpt_bahn.h"
#include "zeko_lpt.h"

TlptT::~TlptT() { WaitFor(); }

void TlptT::Execute() {
  TFahrtAuftrag& a = FahrtAuftrag;
  a.fertig.store(false);
  if (a.bahn != nullptr)
    a.bahn->ergebnis = lptBahnGeplant(a.bahn->quelle, a.bahn->grenzen, a.bahn->takt);
  else if (a.istVektorfahrt)
    lptFahrt(a.xSchritte, a.ySchritte, a.zSchritte, a.startFreq, a.arbeitsFreq, a.rampenLaenge);
  else
    lptReferenzfahrt(a.achse, a.offset, a.startFreq, a.arbeitsFreq, a.rampenLaenge);
  // Stored last, after any bahn->ergebnis is in place.
  a.fertig.store(true);
}
