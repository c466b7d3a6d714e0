#include "schritt_pruefer.h"

#include <algorithm>
#include <cmath>

std::array<TAchsBefund, 3> schritteBefunden(const std::vector<TSchrittEreignis>& e, int64_t frequenz) {
  std::array<TAchsBefund, 3> b{};
  const double f = static_cast<double>(frequenz);
  for (size_t a = 0; a < 3; ++a) {
    const uint8_t bit = static_cast<uint8_t>(1u << a);
    bool hatVorigen = false, hatRate = false;
    int64_t vorige = 0;
    double rate = 0.0;
    int64_t mitte = 0;  // twice the midpoint of the last interval
    for (const TSchrittEreignis& x : e) {
      if (!(x.achsen & bit)) continue;
      ++b[a].schritte;
      if (hatVorigen) {
        const int64_t abstand = x.zeit - vorige;
        if (b[a].schritte == 2 || abstand < b[a].minAbstand) b[a].minAbstand = abstand;
        const double r = (x.vorwaerts & bit ? f : -f) / static_cast<double>(std::max<int64_t>(abstand, 1));
        const int64_t m = x.zeit + vorige;
        if (hatRate) {
          const double dt = static_cast<double>(m - mitte) / (2.0 * f);
          b[a].maxRatenSprung = std::max(b[a].maxRatenSprung, std::fabs(r - rate) / dt);
        }
        rate = r;
        mitte = m;
        hatRate = true;
      }
      vorige = x.zeit;
      hatVorigen = true;
    }
  }
  return b;
}

std::vector<TSchrittEreignis> schrittEreignisse(const std::vector<TSchrittZeit>& z, int64_t beginn) {
  std::vector<TSchrittEreignis> e;
  e.reserve(z.size());
  int64_t t = beginn;
  for (const TSchrittZeit& s : z) {
    t += s.abstand;
    e.push_back({t, s.achsen, s.vorwaerts});
  }
  return e;
}
