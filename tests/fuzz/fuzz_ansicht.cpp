// The simulator view's reading of the shared record: any bytes a process of
// the user may have left in the segment. The view's Qt-free part reads the
// state and the samples, works out the rates and the travel shown; nothing
// in it may overflow, index past an array or give a figure that is no number.
//
// Input: copied over the record from its start (description, state, hand
// inputs, the sample counters), the rest into the sample slots from slot 0.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "ansicht_pruefung.h"
#include "ansicht_verlauf.h"
#include "sim_abbild.h"
#include "weg_bereich.h"

namespace {

void pruefen(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* daten, size_t groesse) {
  static const auto speicher = std::make_unique<sim::TSimAbbild>();
  sim::TSimAbbild& a = *speicher;
  auto* roh = reinterpret_cast<unsigned char*>(&a);
  std::memset(roh, 0, sizeof a);
  constexpr size_t kKopf = offsetof(sim::TSimAbbild, proben);
  std::memcpy(roh, daten, std::min(groesse, kKopf));
  if (groesse > kKopf)
    std::memcpy(roh + kKopf, daten + kKopf, std::min(groesse - kKopf, sizeof a - kKopf));

  const int64_t tick = ansichtTickProSekunde(a);
  pruefen(tick >= 1);
  sim::TSimZustand z;
  const bool zustand = sim::simZustandLesen(a, z, 4) && ansichtZustandGueltig(z);

  std::vector<sim::TSimProbe> proben;
  uint64_t verloren = 0;
  sim::simProbenLesen(a, 0, proben, verloren);
  for (const sim::TSimProbe& p : proben) pruefen(sim::index(p.achse) < 3);
  TFahrtVerlauf verlauf(tick);
  verlauf.aufnehmen(proben);
  pruefen(std::isfinite(verlauf.dauer()));

  for (sim::TAchse ach : sim::alleAchsen) {
    const size_t i = sim::index(ach);
    for (const TRatenPunkt& p : verlauf.kurve(ach)) pruefen(!std::isnan(p.rate) && std::isfinite(p.zeit));
    // "now": a field of the record stands in for a clock of any value.
    const int64_t jetzt = static_cast<int64_t>(a.schritte[i].load());
    pruefen(!std::isnan(aktuelleRate(verlauf, z, ach, jetzt, tick)));
    TWegBereich b;
    b.neu(a.schalterPos[i].load(), a.startPos[i].load(), a.grenzeMin[i].load(), a.grenzeMax[i].load());
    if (zustand) b.aufnehmen(z.position[i]);
    pruefen(b.min() < b.max());
    pruefen(std::isfinite(b.anteil(a.position[i].load())));
  }
  return 0;
}
