// Motion quality on a fixed machine (100 steps/mm, 3000 mm/min and
// 200 mm/s^2 on every axis, 0.01 mm corner deviation, arcs as chords within
// 0.002 mm): for each program the planned job time against the feed's lower
// bound (each segment at its own nominal speed, no ramps), and the largest
// acceleration any axis sees along the plan over 10 ms (the unrounded path
// driven with the plan's timing, second differences of 10 ms on a 1 ms
// raster) against the limit: over every window, and over the windows with
// no corner in them (a joint the corner rule passes slower than a circle
// through it could be driven: its speed jumps there by the corner rule's
// design). Then one real run on the simulated card with
// the real counter on the motion worker, every register write stamped: the
// shortest clock pulse against the pulse time asked for, each axis's step
// intervals against the planned ones, and the late cycles.
//
// The programs are LinuxCNC's arcspiral.ngc, tort.ngc, 3dtest.ngc and plasmatest.ngc
// (their canonical moves as `rs274 -g` prints them: STRAIGHT_TRAVERSE,
// STRAIGHT_FEED and ARC_FEED, the arcs cut into chords here), and a spiral
// of 13,573 chords of 0.05 mm at F3000 made here. A program that cannot be
// read is skipped with a line saying why.
//
// With --trace-run, ostrelctl (this build's, or --ostrelctl=PATH) runs a G-code program on the
// simulated machine with --trace (corners, then the spiral's first
// seconds), and the Value Change Dump it wrote is read against the plan of
// the same program: the shortest clock pulse, the intervals below half the
// planned one, the late cycles, the largest axis acceleration over 10 ms of
// the traced steps (and of the planned steps, read the same way: what the
// reading of whole steps adds). --sharp-corners plans without rounding
// blended corners (the figures as they were before).
//
//   ostrel_bewegung_bench [--ncfiles=DIR] [--seconds=S] [--pulse-us=US] [--no-run]
//                         [--sharp-corners] [--trace-run] [--ostrelctl=PATH]

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <utility>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <string>
#include <string_view>
#include <vector>

#include <stdlib.h>

#include "bahn_planer.h"
#include "bench_optionen.h"
#include "lpt_bahn.h"
#include "lpt_treiber.h"
#include "lpt_zaehler.h"
#include "mm_schritte.h"
#include "schritt_pruefer.h"
#include "schritt_zeiten.h"
#include "sim_karte.h"
#include "treiber_sim.h"
#include "zeko_lpt.h"

namespace {

constexpr double kToleranzMm = 0.002;
constexpr double kSchritteProMm = 100.0;

// --sharp-corners: corners passed by the corner rule alone, as before they
// were rounded (for the figures before and after).
bool gScharf = false;

TBahnGrenzen maschine() {
  TBahnGrenzen g;
  for (TAchsGrenze& a : g.achse) a = {kSchritteProMm, 3000.0, 200.0};
  g.abweichungMm = 0.01;
  g.eckenRunden = !gScharf;
  return g;
}

// A planned piece's limits from its own line (a chord of a rounded corner
// may have no steps).
TBahnLimits stueckLimits(const TBahnSegment& s) {
  double mm[3];
  bahnSegmentMm(maschine(), s, mm);
  return bahnLimitsMm(maschine(), s, mm);
}

// A program as absolute targets in mm; the segments are made from them the
// way a G-code run makes them: steps rounded from the absolute target, the
// unrounded difference beside them.
class TProgramm {
 public:
  void nach(const std::array<double, 3>& ziel, double vorschub, bool eilgang) {
    std::array<int64_t, 3> schritte{};
    TBahnSegment s;
    int32_t* d[3] = {&s.dx, &s.dy, &s.dz};
    for (size_t i = 0; i < 3; ++i) {
      schritte[i] = schritteGerundet(ziel[i], kSchritteProMm);
      *d[i] = static_cast<int32_t>(schritte[i] - schritte_[i]);
    }
    genauSetzen(s, ziel);
    s.vorschubMmMin = eilgang ? 0.0 : vorschub;
    s.eilgang = eilgang;
    if (s.dx != 0 || s.dy != 0 || s.dz != 0) segmente.push_back(s);
    pos_ = ziel;
    schritte_ = schritte;
  }
  const std::array<double, 3>& pos() const { return pos_; }
  std::vector<TBahnSegment> segmente;

 private:
  // The unrounded lengths where the planner takes them (it built without
  // them before they existed, so that the same figures come from both).
  template <typename S>
  void genauSetzen(S& s, const std::array<double, 3>& ziel) {
    if constexpr (requires { s.genauMm; })
      for (size_t i = 0; i < 3; ++i) s.genauMm[i] = ziel[i] - pos_[i];
  }
  std::array<double, 3> pos_{};
  std::array<int64_t, 3> schritte_{};
};

// The spiral of 13,573 chords of 0.05 mm: an Archimedean spiral of 1 mm
// pitch from 3 mm radius outwards, at F3000.
std::vector<TBahnSegment> feineSpirale() {
  TProgramm p;
  double w = 0.0, r = 3.0;
  p.nach({r, 0.0, 0.0}, 3000.0, true);
  const size_t rapid = p.segmente.size();
  for (int i = 0; i < 13573; ++i) {
    // d(arc) = 0.05 = r dw (pitch small against r).
    w += 0.05 / std::hypot(r, 1.0 / (2.0 * std::numbers::pi));
    r = 3.0 + w / (2.0 * std::numbers::pi);
    p.nach({r * std::cos(w), r * std::sin(w), 0.0}, 3000.0, false);
  }
  p.segmente.erase(p.segmente.begin(), p.segmente.begin() + static_cast<std::ptrdiff_t>(rapid));
  return p.segmente;
}

// Arguments of a canonical call "NAME(a, b, ...)".
std::vector<double> argumente(const std::string& zeile, size_t auf) {
  std::vector<double> a;
  const char* c = zeile.c_str() + auf + 1;
  while (*c != '\0' && *c != ')') {
    char* ende = nullptr;
    const double v = std::strtod(c, &ende);
    if (ende == c) break;
    a.push_back(v);
    c = ende;
    while (*c == ',' || *c == ' ') ++c;
  }
  return a;
}

// The canonical moves of an NGC file through rs274 -g; empty with a reason
// when it cannot be read.
std::vector<TBahnSegment> ausRs274(const std::string& datei, std::string& warum) {
  if (FILE* f = std::fopen(datei.c_str(), "r")) {
    std::fclose(f);
  } else {
    warum = "not found";
    return {};
  }
  const std::string befehl = "rs274 -g '" + datei + "' </dev/null 2>/dev/null";
  FILE* rohr = popen(befehl.c_str(), "r");
  if (rohr == nullptr) {
    warum = "rs274 did not start";
    return {};
  }
  TProgramm p;
  double einheit = 1.0, vorschub = 0.0;
  int ebene = 0;  // 0 XY, 1 XZ, 2 YZ
  char puffer[1024];
  size_t zeilen = 0;
  while (std::fgets(puffer, sizeof puffer, rohr) != nullptr) {
    const std::string z = puffer;
    ++zeilen;
    auto ist = [&](const char* name) -> size_t {
      const size_t n = z.find(name);
      if (n == std::string::npos || z.size() <= n + std::char_traits<char>::length(name)) return std::string::npos;
      const size_t auf = n + std::char_traits<char>::length(name);
      return z[auf] == '(' ? auf : std::string::npos;
    };
    size_t auf;
    if ((auf = ist("USE_LENGTH_UNITS")) != std::string::npos) {
      einheit = z.find("INCHES") != std::string::npos ? 25.4 : 1.0;
    } else if ((auf = ist("SELECT_PLANE")) != std::string::npos) {
      ebene = z.find("PLANE_XZ") != std::string::npos ? 1 : z.find("PLANE_YZ") != std::string::npos ? 2 : 0;
    } else if ((auf = ist("SET_FEED_RATE")) != std::string::npos) {
      const auto a = argumente(z, auf);
      if (!a.empty()) vorschub = a[0] * einheit;
    } else if ((auf = ist("STRAIGHT_TRAVERSE")) != std::string::npos ||
               (auf = ist("STRAIGHT_FEED")) != std::string::npos) {
      const auto a = argumente(z, auf);
      if (a.size() < 3) continue;
      const bool eil = z.find("STRAIGHT_TRAVERSE") != std::string::npos;
      if (!eil && !(vorschub > 0.0)) continue;
      p.nach({a[0] * einheit, a[1] * einheit, a[2] * einheit}, vorschub, eil);
    } else if ((auf = ist("ARC_FEED")) != std::string::npos) {
      const auto a = argumente(z, auf);
      if (a.size() < 6 || !(vorschub > 0.0)) continue;
      // The plane's first and second axis and the axis across it.
      static constexpr size_t kAchsen[3][3] = {{0, 1, 2}, {2, 0, 1}, {1, 2, 0}};
      const size_t* ax = kAchsen[ebene];
      const std::array<double, 3> von = p.pos();
      const double e1 = a[0] * einheit, e2 = a[1] * einheit, m1 = a[2] * einheit, m2 = a[3] * einheit;
      const int drehung = static_cast<int>(a[4]);
      const double quer = a[5] * einheit;
      const double r = std::hypot(von[ax[0]] - m1, von[ax[1]] - m2);
      const double w0 = std::atan2(von[ax[1]] - m2, von[ax[0]] - m1);
      double w1 = std::atan2(e2 - m2, e1 - m1);
      double winkel;
      if (drehung > 0) {
        while (w1 <= w0 + 1e-12) w1 += 2.0 * std::numbers::pi;
        winkel = w1 - w0 + 2.0 * std::numbers::pi * (drehung - 1);
      } else {
        while (w1 >= w0 - 1e-12) w1 -= 2.0 * std::numbers::pi;
        winkel = w1 - w0 - 2.0 * std::numbers::pi * (-drehung - 1);
      }
      const double rEnde = std::hypot(e1 - m1, e2 - m2);
      const double rMax = std::max({r, rEnde, kToleranzMm});
      const double schritt = 2.0 * std::acos(std::max(-1.0, 1.0 - kToleranzMm / rMax));
      const int n = std::max(1, static_cast<int>(std::ceil(std::fabs(winkel) / schritt)));
      for (int i = 1; i <= n; ++i) {
        const double t = static_cast<double>(i) / n;
        const double ri = r + (rEnde - r) * t, wi = w0 + winkel * t;
        std::array<double, 3> ziel{};
        ziel[ax[0]] = i == n ? e1 : m1 + ri * std::cos(wi);
        ziel[ax[1]] = i == n ? e2 : m2 + ri * std::sin(wi);
        ziel[ax[2]] = von[ax[2]] + (quer - von[ax[2]]) * t;
        p.nach(ziel, vorschub, false);
      }
    }
  }
  const int status = pclose(rohr);
  if (zeilen == 0 || status != 0) {
    warum = "rs274 -g gave no canonical moves (status " + std::to_string(status) + ")";
    return {};
  }
  return p.segmente;
}

std::vector<TGeplantesSegment> planen(const std::vector<TBahnSegment>& p) {
  TBahnPlaner planer(maschine(), TlptBahnTakt{}.fenster);
  std::vector<TGeplantesSegment> plan;
  for (const TBahnSegment& s : p) {
    while (planer.voll()) plan.push_back(planer.entnehmen());
    planer.schieben(s);
  }
  planer.abschliessen();
  while (planer.bereit()) plan.push_back(planer.entnehmen());
  return plan;
}


// Whether the joint from one segment into the next is a corner: the
// corner rule passes it slower than the circle through the longer of the
// two could be driven at the acceleration (else it is part of a curve).
bool istEcke(const TBahnLimits& von, const TBahnLimits& nach) {
  double betrag = 0.0;
  for (size_t k = 0; k < 3; ++k) betrag += (nach.richtung[k] - von.richtung[k]) * (nach.richtung[k] - von.richtung[k]);
  betrag = std::sqrt(betrag);
  if (betrag < 1e-12) return false;
  const double vKreis = std::sqrt(200.0 * std::max(von.laengeMm, nach.laengeMm) / betrag);
  return bahnEckGeschwindigkeit(maschine(), von.richtung, nach.richtung, 0.01) < vKreis;
}

struct TBeschleunigung {
  double ueberall = 0;   // every window
  double abseits = 0;    // windows with no corner in them
};

// The largest acceleration of any axis over 10 ms along the plan: the path
// as the planner saw it (bahnLimits' direction and the plan's lengths),
// sampled every millisecond, second differences 10 ms either side; once
// over every window, once over the windows without a corner.
TBeschleunigung beschleunigungIm10ms(const std::vector<TGeplantesSegment>& plan) {
  constexpr double kRaster = 0.001;
  constexpr int64_t kWeite = 10;
  std::vector<std::array<double, 3>> pos;
  std::vector<int64_t> ecken;  // raster steps at which a corner is passed
  std::array<double, 3> start{};
  double beginn = 0.0;
  size_t i = 0;
  TBahnLimits l = plan.empty() ? TBahnLimits{} : stueckLimits(plan[0].segment);
  for (size_t n = 0; !plan.empty(); ++n) {
    const double t = static_cast<double>(n) * kRaster;
    while (i < plan.size() && t > beginn + plan[i].dauer()) {
      for (size_t k = 0; k < 3; ++k) start[k] += l.richtung[k] * plan[i].laengeMm;
      beginn += plan[i].dauer();
      if (++i < plan.size()) {
        const TBahnLimits naechste = stueckLimits(plan[i].segment);
        if (istEcke(l, naechste)) ecken.push_back(std::llround(beginn / kRaster));
        l = naechste;
      }
    }
    if (i == plan.size()) {
      pos.push_back(start);
      break;
    }
    const double s = plan[i].wegNach(t - beginn);
    pos.push_back({start[0] + l.richtung[0] * s, start[1] + l.richtung[1] * s, start[2] + l.richtung[2] * s});
  }
  TBeschleunigung b;
  const auto bei = [&](int64_t n) -> const std::array<double, 3>& {
    return pos[static_cast<size_t>(std::clamp<int64_t>(n, 0, static_cast<int64_t>(pos.size()) - 1))];
  };
  const double tt = kWeite * kRaster;
  size_t e = 0;
  for (int64_t n = -kWeite; n < static_cast<int64_t>(pos.size()) + kWeite; ++n) {
    while (e < ecken.size() && ecken[e] < n - kWeite - 1) ++e;
    const bool eckeDrin = e < ecken.size() && ecken[e] <= n + kWeite + 1;
    for (size_t k = 0; k < 3; ++k) {
      const double a = std::fabs(bei(n + kWeite)[k] - 2.0 * bei(n)[k] + bei(n - kWeite)[k]) / (tt * tt);
      b.ueberall = std::max(b.ueberall, a);
      if (!eckeDrin) b.abseits = std::max(b.abseits, a);
    }
  }
  return b;
}

struct TZahlen {
  double geplant = 0, grenze = 0;
  TBeschleunigung a;
  size_t segmente = 0;
};

TZahlen zahlen(const std::vector<TBahnSegment>& programm) {
  TZahlen z;
  z.segmente = programm.size();
  for (const TBahnSegment& s : programm) {
    const TBahnLimits l = bahnLimits(maschine(), s);
    if (l.vNenn > 0.0) z.grenze += l.laengeMm / l.vNenn;
  }
  const auto plan = planen(programm);
  for (const TGeplantesSegment& s : plan) z.geplant += s.dauer();
  z.a = beschleunigungIm10ms(plan);
  return z;
}

// One real run of the program's start on the simulated card: every write
// stamped with the real counter.
int lauf(const std::vector<TBahnSegment>& programm, double sekunden, double pulsUs) {
  const auto planGanz = planen(programm);
  std::vector<TBahnSegment> stueck;
  double t = 0.0;
  for (size_t i = 0, k = 0; i < programm.size() && t < sekunden; ++i) {
    stueck.push_back(programm[i]);
    // The chords of a rounded corner before it, then its own piece.
    for (; k < planGanz.size() && planGanz[k].verbindung; ++k) t += planGanz[k].dauer();
    if (k < planGanz.size()) t += planGanz[k++].dauer();
  }
  auto karte = std::make_shared<sim::TSimKarte>();
  WinIoSetTreiber(std::make_unique<TSimTreiber>(karte));
  if (!lptInit() || !lptTimerInit()) return 1;
  lptSetAdresse("0xDF88");
  lptSetRefStop(false);
  karte->setUhr([] { return lptZaehlerJetzt(); });
  karte->protokollieren(true);
  TlptBahnTakt takt;
  takt.taktHochUs = pulsUs;
  const int64_t f = lptFrequenz;
  const auto pulsTicks = static_cast<int64_t>(std::ceil(pulsUs * static_cast<double>(f) / 1e6));
  const auto zeiten = bahnSchrittZeiten(maschine(), f, planen(stueck), pulsTicks);
  std::vector<int64_t> spaet(zeiten.size() + 16);
  takt.spaet = spaet.data();
  takt.spaetPlatz = spaet.size();
  size_t i = 0;
  const TlptBahnErgebnis erg = lptStartBahn(
      [&](TBahnSegment& s) {
        if (i == stueck.size()) return false;
        s = stueck[i++];
        return true;
      },
      maschine(), takt);
  karte->protokollieren(false);

  // Planned times of each axis's steps, and the rises and falls on the card.
  std::array<std::vector<int64_t>, 3> plan, ist;
  int64_t tp = 0;
  for (const TSchrittZeit& z : zeiten) {
    tp += z.abstand;
    for (size_t a = 0; a < 3; ++a)
      if (z.achsen & (1u << a)) plan[a].push_back(tp);
  }
  const TlptBitBelegung& b = lptBitBelegung;
  const uint32_t takte[3] = {b.xTakt, b.yTakt, b.zTakt};
  uint32_t alt = 0;
  std::array<int64_t, 3> hoch{};
  int64_t kuerzesterPuls = INT64_MAX;
  for (const sim::TZugriff& z : karte->protokoll()) {
    if (z.port != 0xDF88 || z.art != sim::TZugriff::Art::Schreiben) continue;
    for (size_t a = 0; a < 3; ++a) {
      const bool jetzt = (z.wert & takte[a]) != 0, vorher = (alt & takte[a]) != 0;
      if (jetzt && !vorher) {
        hoch[a] = z.zeit;
        ist[a].push_back(z.zeit);
      }
      if (!jetzt && vorher) kuerzesterPuls = std::min(kuerzesterPuls, z.zeit - hoch[a]);
    }
    alt = z.wert;
  }
  size_t unterHalb = 0, abstaende = 0;
  double kleinsterAnteil = 1e9;
  for (size_t a = 0; a < 3; ++a) {
    const size_t n = std::min(plan[a].size(), ist[a].size());
    for (size_t k = 1; k < n; ++k) {
      const auto p = static_cast<double>(plan[a][k] - plan[a][k - 1]);
      const auto s = static_cast<double>(ist[a][k] - ist[a][k - 1]);
      ++abstaende;
      kleinsterAnteil = std::min(kleinsterAnteil, s / p);
      if (s < 0.5 * p) ++unterHalb;
    }
  }
  spaet.resize(std::min<size_t>(erg.zyklen, spaet.size()));
  const double us = 1e6 / static_cast<double>(f);
  size_t spaet100 = 0, spaet1000 = 0;
  int64_t spaetMax = 0;
  for (const int64_t s : spaet) {
    spaet100 += static_cast<double>(s) * us > 100.0;
    spaet1000 += static_cast<double>(s) * us > 1000.0;
    spaetMax = std::max(spaetMax, s);
  }
  double geplant = 0.0;
  for (const TSchrittZeit& z : zeiten) geplant += static_cast<double>(z.abstand) / static_cast<double>(f);
  const int64_t dauer = karte->protokoll().empty() ? 0 : karte->protokoll().back().zeit - karte->protokoll().front().zeit;
  std::printf("real run on the simulated card (real counter, motion worker): %zu chords, %llu cycles\n", stueck.size(),
              static_cast<unsigned long long>(erg.zyklen));
  std::printf("  planned %.3f s, ran %.3f s%s%s\n", geplant, static_cast<double>(dauer) * us / 1e6,
              erg.fehler.empty() ? "" : ", error: ", erg.fehler.c_str());
  std::printf("  shortest clock pulse %.3f us (asked %.1f us)\n", static_cast<double>(kuerzesterPuls) * us, pulsUs);
  std::printf("  step intervals per axis: %zu, below half the planned one: %zu, shortest %.3f x planned\n", abstaende,
              unterHalb, kleinsterAnteil);
  std::printf("  late cycles: over 100 us %zu, over 1 ms %zu, latest %.1f us\n", spaet100, spaet1000,
              static_cast<double>(spaetMax) * us);
  lptExit();
  WinIoSetTreiber(nullptr);
  return erg.fehler.empty() && kuerzesterPuls >= pulsTicks && unterHalb == 0 ? 0 : 1;
}

// The clock lines of a Value Change Dump written by ostrelctl --trace: for
// each axis the times (ns) at which its line rose and fell. Empty with a
// reason when the file cannot be read.
struct TSpurTakte {
  std::array<std::vector<int64_t>, 3> hoch, runter;
  std::vector<TSchrittEreignis> schritte;  // every rise, with its axis's direction line
};
bool vcdLesen(const std::string& datei, TSpurTakte& t, std::string& warum) {
  FILE* f = std::fopen(datei.c_str(), "r");
  if (f == nullptr) {
    warum = "cannot open " + datei;
    return false;
  }
  std::string text;
  char puffer[65536];
  for (size_t n; (n = std::fread(puffer, 1, sizeof puffer, f)) > 0;) text.append(puffer, n);
  std::fclose(f);
  std::vector<std::string_view> w;
  for (size_t i = 0; i < text.size();) {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    const size_t a = i;
    while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i > a) w.emplace_back(text.data() + a, i - a);
  }
  // The header: which identifier is which axis's clock line.
  std::vector<std::pair<std::string, size_t>> takt, richtung;
  size_t i = 0;
  for (; i < w.size() && w[i] != "$enddefinitions"; ++i) {
    if (w[i] != "$var" || i + 4 >= w.size()) continue;
    for (size_t a = 0; a < 3; ++a) {
      const std::string achse(1, static_cast<char>('X' + a));
      if (w[i + 4] == achse + "_STEP") takt.emplace_back(w[i + 3], a);
      if (w[i + 4] == achse + "_DIR") richtung.emplace_back(w[i + 3], a);
    }
  }
  if (i == w.size() || takt.size() != 3) {
    warum = "no VCD header with X_STEP, Y_STEP and Z_STEP";
    return false;
  }
  std::array<char, 3> alt{'x', 'x', 'x'}, vor{'0', '0', '0'};
  int64_t jetzt = 0;
  bool kommentar = false;
  for (++i; i < w.size(); ++i) {
    const std::string_view x = w[i];
    if (kommentar) {
      kommentar = x != "$end";
      continue;
    }
    if (x == "$comment") {
      kommentar = true;
    } else if (x[0] == '#') {
      jetzt = std::strtoll(std::string(x.substr(1)).c_str(), nullptr, 10);
    } else if (x.size() > 1 && (x[0] == '0' || x[0] == '1' || x[0] == 'x' || x[0] == 'X')) {
      for (const auto& [id, a] : richtung)
        if (x.substr(1) == id) vor[a] = x[0];
      for (const auto& [id, a] : takt) {
        if (x.substr(1) != id) continue;
        if (alt[a] == '0' && x[0] == '1') {
          t.hoch[a].push_back(jetzt);
          t.schritte.push_back({jetzt, static_cast<uint8_t>(1u << a), static_cast<uint8_t>(vor[a] == '1' ? 1u << a : 0u)});
        }
        if (alt[a] == '1' && x[0] == '0') t.runter[a].push_back(jetzt);
        alt[a] = x[0];
      }
    }
  }
  return true;
}

// The shell's quoting of one word.
std::string zitiert(const std::string& s) {
  std::string z = "'";
  for (const char c : s) z += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return z + "'";
}

// The fixed machine as a profile of the simulated machine, blended moves.
std::string profilText(double pulsUs) {
  std::string t = "[port]\ndriver = \"sim\"\naddress = \"0xDF88\"\n";
  const char* namen[3] = {"x", "y", "z"};
  for (size_t a = 0; a < 3; ++a) {
    t += std::string("\n[axis.") + namen[a] + "]\nsteps_per_mm = 100.0\ndirection_inverted = false\n" +
         "start_rate_mm_min = 120.0\nmax_rate_mm_min = 3000.0\nacceleration_mm_s2 = 200.0\n" +
         "travel_min_mm = 0.0\ntravel_max_mm = 400.0\nhome_position_mm = 0.0\n" +
         "reference_rate_mm_min = 1200.0\nreference_offset_mm = 1.0\n" + "step_pin = " +
         std::to_string(3 + 2 * a) + "\nstep_inverted = false\ndir_pin = " + std::to_string(2 + 2 * a) +
         "\ndir_inverted = false\n";
  }
  t += "\n[machine]\nhoming_order = \"zxy\"\ndirection_setup_us = 5\nstep_pulse_us = " +
       std::to_string(static_cast<int>(std::ceil(pulsUs))) +
       "\narc_tolerance_mm = 0.002\nsafe_z_mm = 70.0\npath_mode = \"blend\"\njunction_deviation_mm = 0.01\n";
  t += "\n[outputs]\nspindle_pin = 1\nspindle_dir_pin = 0\nflood_pin = 14\nmist_pin = 0\n";
  return t;
}

// One real run of ostrelctl on the simulated machine, traced with --trace:
// three sharp corners, then the fine spiral's first seconds around
// (60, 60), as a G-code program. Its Value Change Dump against the plan of
// the same program: the shortest clock pulse against step_pulse_us, each
// axis's intervals against the planned ones, and the late cycles (a cycle
// whose interval after the one before came out longer than planned).
int spurLaufen(const std::string& ctl, double sekunden, double pulsUs) {
  char vorlage[] = "/tmp/ostrel_bewegung.XXXXXX";
  if (mkdtemp(vorlage) == nullptr) {
    std::printf("traced run skipped: no temporary folder\n");
    return 1;
  }
  const std::string ordner = vorlage;
  TProgramm p;
  std::string gcode = "G90 G21\n";
  auto nach = [&](double x, double y, bool erst) {
    char zeile[96];
    std::snprintf(zeile, sizeof zeile, "%sX%.6f Y%.6f\n", erst ? "G1 F3000 " : "", x, y);
    gcode += zeile;
    // The segment from the figures as the program has them.
    double xs = 0.0, ys = 0.0;
    std::sscanf(zeile + (erst ? 9 : 0), "X%lf Y%lf", &xs, &ys);
    p.nach({xs, ys, 0.0}, 3000.0, false);
  };
  nach(20.0, 0.0, true);
  nach(20.0, 20.0, false);
  nach(5.0, 20.0, false);
  double w = 0.0, r = 3.0;
  nach(60.0 + r, 60.0, false);
  // A thousand chords a second at full feed (a little more than it takes).
  const auto sehnen = static_cast<int>(sekunden / 0.05 * 50.0);
  for (int i = 0; i < sehnen; ++i) {
    w += 0.05 / std::hypot(r, 1.0 / (2.0 * std::numbers::pi));
    r = 3.0 + w / (2.0 * std::numbers::pi);
    nach(60.0 + r * std::cos(w), 60.0 + r * std::sin(w), false);
  }
  gcode += "M2\n";
  const std::string profil = ordner + "/maschine.toml", programm = ordner + "/spirale.ngc",
                    spur = ordner + "/spur.vcd", log = ordner + "/ostrelctl.log";
  for (const auto& [datei, inhalt] : {std::pair{profil, profilText(pulsUs)}, std::pair{programm, gcode}}) {
    FILE* f = std::fopen(datei.c_str(), "w");
    if (f == nullptr) return 1;
    std::fputs(inhalt.c_str(), f);
    std::fclose(f);
  }
  const std::string vorn = "XDG_STATE_HOME=" + zitiert(ordner) + " " + zitiert(ctl) +
                           " --driver=sim --profile=" + zitiert(profil);
  const std::string befehl = vorn + " home all >" + zitiert(log) + " 2>&1 && " + vorn + " --trace=" + zitiert(spur) +
                             " gcode " + zitiert(programm) + " >>" + zitiert(log) + " 2>&1";
  const int status = std::system(befehl.c_str());
  std::printf("traced run: ostrelctl --trace=%s gcode %s (%zu segments)\n", spur.c_str(), programm.c_str(),
              p.segmente.size());
  if (status != 0) {
    std::printf("  ostrelctl failed (status %d), see %s\n", status, log.c_str());
    return 1;
  }
  TSpurTakte t;
  std::string warum;
  if (!vcdLesen(spur, t, warum)) {
    std::printf("  %s\n", warum.c_str());
    return 1;
  }

  // The plan of the same program, in nanoseconds, bundled as the loop does;
  // machine mode rounds blended corners.
  const bool scharf = gScharf;
  gScharf = false;
  const auto geplantePlan = planen(p.segmente);
  gScharf = scharf;
  const auto pulsNs = static_cast<int64_t>(std::ceil(pulsUs * 1000.0));
  const auto zeiten = bahnSchrittZeiten(maschine(), 1'000'000'000, geplantePlan, pulsNs);
  std::array<std::vector<int64_t>, 3> plan;
  std::vector<int64_t> planZyklen;
  int64_t tp = 0;
  for (const TSchrittZeit& z : zeiten) {
    tp += z.abstand;
    planZyklen.push_back(tp);
    for (size_t a = 0; a < 3; ++a)
      if (z.achsen & (1u << a)) plan[a].push_back(tp);
  }
  int64_t kuerzesterPuls = INT64_MAX;
  size_t pulse = 0;
  for (size_t a = 0; a < 3; ++a)
    for (size_t k = 0; k < t.hoch[a].size(); ++k) {
      const auto ende = std::lower_bound(t.runter[a].begin(), t.runter[a].end(), t.hoch[a][k]);
      if (ende == t.runter[a].end()) continue;
      kuerzesterPuls = std::min(kuerzesterPuls, *ende - t.hoch[a][k]);
      ++pulse;
    }
  size_t unterHalb = 0, abstaende = 0;
  double kleinsterAnteil = 1e9;
  bool gleichViele = true;
  for (size_t a = 0; a < 3; ++a) {
    gleichViele = gleichViele && plan[a].size() == t.hoch[a].size();
    const size_t n = std::min(plan[a].size(), t.hoch[a].size());
    for (size_t k = 1; k < n; ++k) {
      const auto soll = static_cast<double>(plan[a][k] - plan[a][k - 1]);
      const auto ist = static_cast<double>(t.hoch[a][k] - t.hoch[a][k - 1]);
      ++abstaende;
      kleinsterAnteil = std::min(kleinsterAnteil, ist / soll);
      if (ist < 0.5 * soll) ++unterHalb;
    }
  }
  // The cycles: rises of one write share their time.
  std::vector<int64_t> zyklen;
  for (const auto& h : t.hoch) zyklen.insert(zyklen.end(), h.begin(), h.end());
  std::sort(zyklen.begin(), zyklen.end());
  zyklen.erase(std::unique(zyklen.begin(), zyklen.end()), zyklen.end());
  size_t spaet100 = 0, spaet1000 = 0;
  int64_t spaetMax = 0;
  const size_t nz = std::min(zyklen.size(), planZyklen.size());
  for (size_t k = 1; k < nz; ++k) {
    const int64_t spaet = (zyklen[k] - zyklen[k - 1]) - (planZyklen[k] - planZyklen[k - 1]);
    spaet100 += spaet > 100'000;
    spaet1000 += spaet > 1'000'000;
    spaetMax = std::max(spaetMax, spaet);
  }
  // The traced steps' acceleration over 10 ms, as the plan's is read, and
  // the planned steps' read the same way (what the reading adds itself).
  const auto a = schrittBeschleunigung(maschine(), t.schritte, 1'000'000'000);
  const auto aPlan = schrittBeschleunigung(maschine(), schrittEreignisse(zeiten), 1'000'000'000);
  const double aMax = std::max({a[0], a[1], a[2]}), aPlanMax = std::max({aPlan[0], aPlan[1], aPlan[2]});
  const double lief = zyklen.size() > 1 ? static_cast<double>(zyklen.back() - zyklen.front()) / 1e9 : 0.0;
  const double geplant = planZyklen.size() > 1 ? static_cast<double>(planZyklen.back() - planZyklen.front()) / 1e9 : 0.0;
  std::printf("  steps X/Y/Z traced %zu/%zu/%zu, planned %zu/%zu/%zu; cycles traced %zu, planned %zu\n",
              t.hoch[0].size(), t.hoch[1].size(), t.hoch[2].size(), plan[0].size(), plan[1].size(), plan[2].size(),
              zyklen.size(), planZyklen.size());
  std::printf("  first to last step: planned %.3f s, ran %.3f s\n", geplant, lief);
  std::printf("  shortest clock pulse %.3f us of %zu (step_pulse_us %.0f)\n",
              pulse > 0 ? static_cast<double>(kuerzesterPuls) / 1000.0 : 0.0, pulse, std::ceil(pulsUs));
  std::printf("  step intervals per axis: %zu, below half the planned one: %zu, shortest %.3f x planned\n", abstaende,
              unterHalb, kleinsterAnteil);
  std::printf("  late cycles: over 100 us %zu, over 1 ms %zu, latest %.1f us\n", spaet100, spaet1000,
              static_cast<double>(spaetMax) / 1000.0);
  std::printf("  largest axis acceleration over 10 ms: traced steps %.3f x the limit, planned steps %.3f x\n",
              aMax / 200.0, aPlanMax / 200.0);
  const bool gut = gleichViele && pulse > 0 && kuerzesterPuls >= pulsNs && unterHalb == 0;
  if (gut) std::filesystem::remove_all(ordner);
  return gut ? 0 : 1;
}


}  // namespace

int main(int argc, char** argv) {
  std::string ordner = "/usr/share/linuxcnc/ncfiles";
  double sekunden = 3.0, pulsUs = 4.0;
  bool ohneLauf = false, spurLauf = false;
  std::string ctl = OSTREL_CTL;
  const TOption ncfiles = wertOption("--ncfiles", [&](std::string_view w) -> std::optional<std::string> {
    ordner = std::string(w);
    return std::nullopt;
  });
  const TOption ostrelctl = wertOption("--ostrelctl", [&](std::string_view w) -> std::optional<std::string> {
    ctl = std::string(w);
    return std::nullopt;
  });
  if (!benchOptionenLesen("ostrel_bewegung_bench",
                          "[--ncfiles=DIR] [--seconds=S] [--pulse-us=US] [--no-run] [--sharp-corners] [--trace-run] "
                          "[--ostrelctl=PATH]",
                          {ncfiles, benchPositivOption("--seconds", sekunden), benchPositivOption("--pulse-us", pulsUs),
                           schalterOption("--no-run", ohneLauf), schalterOption("--sharp-corners", gScharf),
                           schalterOption("--trace-run", spurLauf), ostrelctl},
                          argc, argv))
    return 2;
  const bool laufen = !ohneLauf;
  std::printf("machine: 100 steps/mm, 3000 mm/min and 200 mm/s^2 per axis, corner deviation 0.01 mm, "
              "arcs within 0.002 mm\n");
  std::printf("%-22s %9s %10s %10s %7s %9s %9s\n", "program", "segments", "bound s", "planned s", "ratio",
              "a/limit", "off corners");
  const std::vector<TBahnSegment> spirale = feineSpirale();
  for (const char* name : {"arcspiral", "tort", "3dtest", "plasmatest"}) {
    std::string warum;
    const auto p = ausRs274(ordner + "/" + name + ".ngc", warum);
    if (p.empty()) {
      std::printf("%-22s skipped: %s\n", name, warum.c_str());
      continue;
    }
    const TZahlen z = zahlen(p);
    std::printf("%-22s %9zu %10.2f %10.2f %7.3f %9.2f %9.2f\n", name, z.segmente, z.grenze, z.geplant,
                z.geplant / z.grenze, z.a.ueberall / 200.0, z.a.abseits / 200.0);
  }
  const TZahlen z = zahlen(spirale);
  std::printf("%-22s %9zu %10.2f %10.2f %7.3f %9.2f %9.2f\n", "spiral 0.05 mm F3000", z.segmente, z.grenze,
              z.geplant, z.geplant / z.grenze, z.a.ueberall / 200.0, z.a.abseits / 200.0);
  int status = 0;
  if (laufen) status = lauf(spirale, sekunden, pulsUs);
  if (spurLauf && spurLaufen(ctl, sekunden, pulsUs) != 0) status = 1;
  return status;
}
