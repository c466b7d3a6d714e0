#include "sim_abbild.h"

#include <algorithm>

namespace sim {
namespace {

constexpr auto kRel = std::memory_order_release;
constexpr auto kAcq = std::memory_order_acquire;
constexpr auto kLose = std::memory_order_relaxed;

constexpr int kAchsBit = 62;
constexpr uint64_t kSchrittMaske = (uint64_t{1} << kAchsBit) - 1;

}  // namespace

// The writer marks the state odd, stores every field with release and marks
// it even again. A reader that loads any new field value (acquire) therefore
// also sees the odd mark when it looks at the counter afterwards, and throws
// the copy away. This needs no fences, which ThreadSanitizer could not follow,
// and on x86 every one of these is a plain move.
void simZustandSchreiben(TSimAbbild& a, const TSimZustand& z) {
  const uint64_t f = a.folge.load(kLose);
  a.folge.store(f + 1, kLose);
  for (size_t i = 0; i < 3; ++i) {
    a.position[i].store(z.position[i], kRel);
    a.schritte[i].store(z.schritte[i], kRel);
    a.letzterSchritt[i].store(z.letzterSchritt[i], kRel);
    a.intervall[i].store(z.intervall[i], kRel);
    a.verloren[i].store(z.verloren[i], kRel);
  }
  a.daten.store(z.daten, kRel);
  a.steuer.store(z.steuer, kRel);
  a.status.store(z.status, kRel);
  a.gedrueckt.store(z.gedrueckt, kRel);
  a.folge.store(f + 2, kRel);
}

bool simZustandLesen(const TSimAbbild& a, TSimZustand& z, int versuche) {
  for (int v = 0; v < versuche; ++v) {
    const uint64_t f1 = a.folge.load(kAcq);
    if ((f1 & 1) != 0) continue;
    TSimZustand k;
    for (size_t i = 0; i < 3; ++i) {
      k.position[i] = a.position[i].load(kAcq);
      k.schritte[i] = a.schritte[i].load(kAcq);
      k.letzterSchritt[i] = a.letzterSchritt[i].load(kAcq);
      k.intervall[i] = a.intervall[i].load(kAcq);
      k.verloren[i] = a.verloren[i].load(kAcq);
    }
    k.daten = a.daten.load(kAcq);
    k.steuer = a.steuer.load(kAcq);
    k.status = a.status.load(kAcq);
    k.gedrueckt = a.gedrueckt.load(kAcq);
    if (a.folge.load(kLose) != f1) continue;
    z = k;
    return true;
  }
  return false;
}

void simProbeSchreiben(TSimAbbild& a, const TSimProbe& p) {
  const uint64_t n = a.kopf.load(kLose);
  a.beginn.store(n + 1, kLose);
  TSimAbbild::Platz& platz = a.proben[n % kProbenPlaetze];
  platz.zeit.store(p.zeit, kRel);
  platz.wert.store((static_cast<uint64_t>(index(p.achse)) << kAchsBit) | (p.schritte & kSchrittMaske), kRel);
  a.kopf.store(n + 1, kRel);
}

uint64_t simProbenLesen(const TSimAbbild& a, uint64_t ab, std::vector<TSimProbe>& aus, uint64_t& verloren) {
  const uint64_t kopf = a.kopf.load(kAcq);
  if (ab > kopf) ab = kopf;  // a new writer started the ring afresh
  if (kopf - ab > kProbenPlaetze) {
    verloren += kopf - kProbenPlaetze - ab;
    ab = kopf - kProbenPlaetze;
  }
  const size_t alt = aus.size();
  for (uint64_t i = ab; i < kopf; ++i) {
    const TSimAbbild::Platz& platz = a.proben[i % kProbenPlaetze];
    const int64_t zeit = platz.zeit.load(kAcq);
    const uint64_t wert = platz.wert.load(kAcq);
    aus.push_back({zeit, static_cast<TAchse>(wert >> kAchsBit), wert & kSchrittMaske});
  }
  // Entry i was overwritten once the writer began entry i + kProbenPlaetze.
  const uint64_t beginn = a.beginn.load(kLose);
  if (beginn > ab + kProbenPlaetze) {
    const uint64_t weg = std::min<uint64_t>(beginn - kProbenPlaetze - ab, kopf - ab);
    aus.erase(aus.begin() + static_cast<std::ptrdiff_t>(alt),
              aus.begin() + static_cast<std::ptrdiff_t>(alt + weg));
    verloren += weg;
  }
  // Axis 3 does not exist: a record no writer of ours left. Such a sample is
  // dropped like a lost one.
  const auto ohneAchse = std::remove_if(aus.begin() + static_cast<std::ptrdiff_t>(alt), aus.end(),
                                        [](const TSimProbe& p) { return index(p.achse) > 2; });
  verloren += static_cast<uint64_t>(aus.end() - ohneAchse);
  aus.erase(ohneAchse, aus.end());
  return kopf;
}

void simHandSetzen(TSimAbbild& a, THandeingabe e, bool gedrueckt) {
  const auto bit = static_cast<uint8_t>(1u << static_cast<unsigned>(e));
  if (gedrueckt)
    a.hand.fetch_or(bit, kLose);
  else
    a.hand.fetch_and(static_cast<uint8_t>(~bit), kLose);
}

bool simHand(const TSimAbbild& a, THandeingabe e) {
  return (a.hand.load(kLose) & (1u << static_cast<unsigned>(e))) != 0;
}

}  // namespace sim
