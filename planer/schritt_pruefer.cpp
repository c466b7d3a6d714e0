/*
 * Measures recorded steps, or a plan, axis by axis: the spacing and rate changes between steps,
 * and acceleration as a second difference of position over a time window. schrittEreignisse turns
 * a generator's relative cycles into the absolute events that schritteBefunden and both
 * schrittBeschleunigung overloads read, while planBeschleunigung samples a plan directly. The
 * functions share no state and return plain figures; comparing them with limits is left to the
 * caller. Events must be in ascending time, because gaps are taken as differences from the axis's
 * previous step.
 */
#include "schritt_pruefer.h"

#include <algorithm>
#include <cmath>
#include <utility>

// Carries just the last step's time and the last interval's rate and midpoint, so a rate change
// needs three steps of an axis; with fewer, maxRatenSprung stays 0.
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
        // The second step gives the first interval, which must be stored unconditionally:
        // minAbstand starts at 0 and no real gap would undercut that.
        if (b[a].schritte == 2 || abstand < b[a].minAbstand) b[a].minAbstand = abstand;
        // The sign makes a reversal count in full: +1000 to -1000 steps/s is a change of 2000. At
        // least one tick keeps the division finite.
        const double r = (x.vorwaerts & bit ? f : -f) / static_cast<double>(std::max<int64_t>(abstand, 1));
        const int64_t m = x.zeit + vorige;
        if (hatRate) {
          // Both midpoints are doubled to stay whole, hence 2 f. Steps at ticks 0, 100 and 300
          // with f = 1000 give rates 10 and 5 and dt = (400 - 100) / 2000 = 0.15 s.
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

std::array<double, 3> schrittBeschleunigung(const std::vector<TSchrittEreignis>& e, int64_t frequenz,
                                            double fensterS, double rasterS, double ruheS) {
  std::array<double, 3> maxA{};
  // The negated comparisons also turn away NaN.
  if (e.size() < 2 || frequenz <= 0 || !(rasterS > 0.0) || !(fensterS >= rasterS)) return maxA;
  const double f = static_cast<double>(frequenz);
  for (size_t a = 0; a < 3; ++a) {
    const uint8_t bit = static_cast<uint8_t>(1u << a);
    // (time in s, position in steps) at each step's middle crossing, one
    // stretch of motion at a time.
    std::vector<double> t, x;
    // Reads the collected stretch into maxA[a]. A stretch shorter than two windows yields no
    // sample and so adds nothing.
    auto lesen = [&] {
      if (t.size() < 3) return;
      auto bei = [&](double s) {
        if (s <= t.front()) return x.front();
        if (s >= t.back()) return x.back();
        const size_t i = static_cast<size_t>(std::upper_bound(t.begin(), t.end(), s) - t.begin()) - 1;
        const double d = t[i + 1] - t[i];
        return d > 0.0 ? x[i] + (x[i + 1] - x[i]) * (s - t[i]) / d : x[i + 1];
      };
      for (double s = t.front() + fensterS; s + fensterS <= t.back(); s += rasterS) {
        const double acc = (bei(s + fensterS) - 2.0 * bei(s) + bei(s - fensterS)) / (fensterS * fensterS);
        maxA[a] = std::max(maxA[a], std::fabs(acc));
      }
    };
    double pos = 0.0, richtung = 0.0;
    for (const TSchrittEreignis& z : e) {
      if (!(z.achsen & bit)) continue;
      const double zeit = static_cast<double>(z.zeit) / f;
      const double d = (z.vorwaerts & bit) ? 1.0 : -1.0;
      // Closes the old stretch before this step joins a new one; pos runs on, which is harmless as
      // second differences ignore an offset.
      if (!t.empty() && (zeit - t.back() > ruheS || d != richtung)) {
        lesen();
        t.clear();
        x.clear();
      }
      richtung = d;
      t.push_back(zeit);
      // Two steps forward and one back cross at 0.5, 1.5 and 1.5 again.
      x.push_back(pos + 0.5 * d);
      pos += d;
    }
    // No later step closes the last stretch, so it is read here.
    lesen();
  }
  return maxA;
}

// A running sum: beginn 100 with gaps 5 and 7 gives events at 105 and 112.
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

std::array<double, 3> planBeschleunigung(const TBahnGrenzen& g, const std::vector<TGeplantesSegment>& plan,
                                         double fensterS, double rasterS) {
  std::array<double, 3> maxA{};
  if (plan.empty() || !(rasterS > 0.0) || !(fensterS >= rasterS)) return maxA;
  // Samples of the position, one per raster step, to the end of the plan.
  std::vector<std::array<double, 3>> pos;
  std::array<double, 3> start{};
  double beginn = 0.0;  // the current segment's start time
  size_t i = 0;
  double richtung[3] = {0, 0, 0};
  auto richtungVon = [&](const TGeplantesSegment& p) {
    double mm[3];
    bahnSegmentMm(g, p.segment, mm);
    // A segment without length gets no direction, which avoids dividing by zero.
    for (size_t k = 0; k < 3; ++k) richtung[k] = p.laengeMm > 0.0 ? mm[k] / p.laengeMm : 0.0;
  };
  richtungVon(plan[0]);
  for (size_t n = 0;; ++n) {
    const double t = static_cast<double>(n) * rasterS;
    // A loop, since several short segments may end within one raster step. start advances by whole
    // segment lengths, so sampling leaves no error in it.
    while (i < plan.size() && t > beginn + plan[i].dauer()) {
      for (size_t k = 0; k < 3; ++k) start[k] += richtung[k] * plan[i].laengeMm;
      beginn += plan[i].dauer();
      if (++i < plan.size()) richtungVon(plan[i]);
    }
    if (i == plan.size()) {
      pos.push_back(start);
      break;
    }
    const double s = plan[i].wegNach(t - beginn);
    pos.push_back({start[0] + richtung[0] * s, start[1] + richtung[1] * s, start[2] + richtung[2] * s});
  }
  // The window becomes a whole number of samples, and tt is that rounded width, so the divisor
  // matches the samples really used: 0.0026 s at 0.001 s gives 3 samples and 0.003 s.
  const auto schritt = static_cast<size_t>(std::llround(fensterS / rasterS));
  const double tt = static_cast<double>(schritt) * rasterS;
  // Before the start and after the end the machine stands.
  auto bei = [&](int64_t n) -> const std::array<double, 3>& {
    if (n < 0) return pos.front();
    if (static_cast<size_t>(n) >= pos.size()) return pos.back();
    return pos[static_cast<size_t>(n)];
  };
  const auto ende = static_cast<int64_t>(pos.size() + schritt);
  const auto w = static_cast<int64_t>(schritt);
  // Runs a window past both ends so that a jump in speed at the start or end is seen against
  // standstill.
  for (int64_t n = -w; n < ende; ++n)
    for (size_t k = 0; k < 3; ++k) {
      const double a = (bei(n + w)[k] - 2.0 * bei(n)[k] + bei(n - w)[k]) / (tt * tt);
      maxA[k] = std::max(maxA[k], std::fabs(a));
    }
  return maxA;
}

std::array<double, 3> schrittBeschleunigung(const TBahnGrenzen& g, const std::vector<TSchrittEreignis>& e,
                                            int64_t frequenz, double fensterS, double rasterS, double ruheS) {
  std::array<double, 3> maxA{};
  const double f = static_cast<double>(frequenz);
  if (!(rasterS > 0.0) || !(fensterS >= rasterS) || frequenz <= 0) return maxA;
  const auto ruhe = static_cast<int64_t>(ruheS * f);
  const auto fenster = static_cast<int64_t>(std::llround(fensterS * f));
  // At least one tick, or the sampling loop below would never advance.
  const auto raster = std::max<int64_t>(1, static_cast<int64_t>(std::llround(rasterS * f)));
  const double tt = static_cast<double>(fenster) / f;
  for (size_t a = 0; a < 3; ++a) {
    struct TSchritt {
      int64_t zeit;
      int richtung;
    };
    std::vector<TSchritt> s;
    for (const TSchrittEreignis& x : e)
      if (x.achsen & (1u << a)) s.push_back({x.zeit, (x.vorwaerts & (1u << a)) ? 1 : -1});
    if (s.size() < 2) continue;
    // (time, position in steps) through which the axis moves.
    std::vector<std::pair<int64_t, double>> punkte;
    double pos = 0.0;
    for (size_t k = 0; k < s.size(); ++k) {
      // A long gap or a turn on either side bounds a stretch. A lone step is both first and last
      // and gets just its middle crossing, having no interval to mirror.
      const bool erster = k == 0 || s[k].zeit - s[k - 1].zeit > ruhe || s[k].richtung != s[k - 1].richtung;
      const bool letzter =
          k + 1 == s.size() || s[k + 1].zeit - s[k].zeit > ruhe || s[k + 1].richtung != s[k].richtung;
      // Steps at ticks 100 and 130 put the rest position at 70.
      if (erster && !letzter) punkte.emplace_back(s[k].zeit - (s[k + 1].zeit - s[k].zeit), pos);
      punkte.emplace_back(s[k].zeit, pos + 0.5 * s[k].richtung);
      pos += s[k].richtung;
      if (letzter && !erster) punkte.emplace_back(s[k].zeit + (s[k].zeit - s[k - 1].zeit), pos);
    }
    // Around a turn the added rest points can overlap: steps at 0 and 10 forward, then 15 and 25
    // back, add rests at 20 and 5. The lookup needs ascending times.
    std::stable_sort(punkte.begin(), punkte.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    size_t i = 0;  // punkte[i].first <= t < punkte[i + 1].first, moving forward
    // The index is kept between calls and walks both ways, as each sample asks for times a window
    // apart. It ends with the next point strictly later than t, so the divisor is never 0.
    const auto bei = [&](int64_t t) {
      if (t <= punkte.front().first) return punkte.front().second;
      if (t >= punkte.back().first) return punkte.back().second;
      while (i > 0 && punkte[i].first > t) --i;
      while (i + 1 < punkte.size() && punkte[i + 1].first <= t) ++i;
      const auto& v = punkte[i];
      const auto& n = punkte[i + 1];
      return v.second + (n.second - v.second) * static_cast<double>(t - v.first) / static_cast<double>(n.first - v.first);
    };
    for (int64_t t = punkte.front().first - fenster; t <= punkte.back().first + fenster; t += raster) {
      const double x = bei(t - fenster), y = bei(t), z = bei(t + fenster);
      // Dividing by schritteProMm turns steps/s^2 into mm/s^2.
      maxA[a] = std::max(maxA[a], std::fabs(z - 2.0 * y + x) / (tt * tt) / g.achse[a].schritteProMm);
    }
  }
  return maxA;
}
