/*
 * Prepares machine mode on both sides of the driver setup. startProfilLaden comes before it, since
 * it writes the profile's driver, address and wiring into the options. The other two ask
 * WinIoTreiber for the installed back end and return empty without one.
 */
#include "start_maschine.h"

#include "lpt_pins.h"
#include "lpt_treiber.h"
#include "sim_karte.h"
#include "treiber_wahl.h"

std::optional<TProfil> startProfilLaden(TStartOptionen& o, std::string& fehler) {
  fehler.clear();
  const std::string datei = profilFinden(o.profil);
  if (datei.empty()) return std::nullopt;
  std::optional<TProfil> p = profilLaden(datei, fehler);
  if (!p) return std::nullopt;
  // A driver chosen by option wins; a name in the profile that lptTreiberArt does not know leaves
  // Auto.
  if (o.treiber == TTreiberArt::Auto) o.treiber = lptTreiberArt(p->treiber).value_or(TTreiberArt::Auto);
  // Tested after the profile's driver is taken over, so a profile that itself selects the
  // simulator gets its wiring too.
  if (o.treiber == TTreiberArt::Sim) {
    // The simulated machine is wired as the real one would be.
    o.sim.basis = p->adresse;
    for (size_t i = 0; i < 3; ++i) {
      const TAchsLeitungen& l = p->achsen[i].leitungen;
      o.sim.leitungen[i] = {lptDatenMaske(l.taktPin), lptDatenMaske(l.richtungPin),
                            l.taktInvertiert, l.richtungInvertiert};
    }
  }
  return p;
}

std::unique_ptr<TMaschinenKern> startMaschineOeffnen(const TProfil& p, const std::shared_ptr<sim::TSimKarte>& karte) {
  if (WinIoTreiber() == nullptr) return nullptr;
  auto m = std::make_unique<TMaschine>(maschineOeffnen(p, WinIoTreiber()->name()));
  // The lambda keeps a bare pointer, so the card must outlive any call of simPosition.
  if (karte)
    m->simPosition = [k = karte.get()] {
      TAchsWerte stand{};
      for (sim::TAchse a : sim::alleAchsen) stand[sim::index(a)] = k->maschine().position(a);
      return stand;
    };
  // A position already marked as lost gets no second warning.
  if (const auto warum = lagerUnmoeglich(m->stand, p); warum && !m->stand.verloren) {
    m->bekannt = false;
    m->stand.verloren = true;
    m->stand.referenziert = {};
    m->warnung = "position store " + m->lagerDatei + ": " + *warum + ": position unknown; home first";
  }
  // The simulated machine stands where the store says it stood, or, after
  // a program died mid-move, where that move was headed: not where the
  // store last knew it.
  const std::optional<TAchsWerte>& simStand =
      m->stand.bewegt && m->stand.simZiel ? m->stand.simZiel : m->stand.simPosition;
  // Independent of the check above: the simulated machine is placed even when the position counts
  // as unknown.
  if (karte && simStand)
    for (sim::TAchse a : sim::alleAchsen) karte->maschine().setPosition(a, (*simStand)[sim::index(a)]);
  return std::make_unique<TMaschinenKern>(std::move(m));
}

TDateiFd startPortBesitzen(const TProfil& p, std::string& fehler) {
  fehler.clear();
  if (WinIoTreiber() == nullptr) return {};
  // Ownership goes by back end and address, since the path is made from both.
  return lagerBesitzen(lagerPfad(WinIoTreiber()->name(), p.adresse), fehler);
}
