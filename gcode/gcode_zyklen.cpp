#include "gcode_zyklen.h"

#include <cmath>

#include "gcode_block.h"

namespace {

bool ganz(double v) { return std::fabs(v - std::round(v)) < 1e-9; }

std::string gName(int code) {
  // Appended, not "G" + string: GCC 12 at -O3 warns falsely on that form.
  std::string s = "G";
  s += std::to_string(code / 10);
  return s;
}

}  // namespace

bool gcodeIstZyklus(int code) {
  return code == 730 || code == 810 || code == 820 || code == 830 || code == 850 || code == 890;
}

TGcodeZyklusFehler gcodeZyklus(const TGcodeZyklusBlock& b, TGcodeZyklusGedaechtnis& g,
                               const std::function<void(const TGcodeZyklusSchritt&)>& schritt) {
  const std::string name = gName(b.code);
  // The first block of a cycle gives every word it needs; the blocks after
  // it, in the same cycle, take what they leave out from the one before.
  const bool folge = b.vorher == b.code;
  auto spalte = [&](const TGcodeWort* w) { return w ? w->spalte : b.spalte; };

  if (!b.r && !folge) return {b.spalte, "R word missing: the first block of a cycle (" + name + ") gives its R plane"};
  const double rWort = b.r ? b.r->wert : g.r;
  const TGcodeWort* nw = b.achse[2];
  if (!nw && !folge)
    return {b.spalte, std::string(1, b.achsName[2]) + " word missing: the first block of a cycle (" + name +
                          ") gives its bottom"};
  const double nWort = nw ? nw->wert : g.n;
  long wiederholungen = 1;
  if (b.l) {
    if (!ganz(b.l->wert) || b.l->wert < 1)
      return {b.l->spalte, "L must be a whole number of 1 or more: the repeats of the cycle"};
    if (b.l->wert > static_cast<double>(kZyklusHoechstSchritte))
      return {b.l->spalte, "cycle makes more than " + std::to_string(kZyklusHoechstSchritte) + " moves"};
    wiederholungen = std::lround(b.l->wert);
  }
  const bool verweilt = b.code == 820 || b.code == 890;
  const bool pickt = b.code == 730 || b.code == 830;
  double p = g.p, q = g.q;
  if (verweilt) {
    if ((!b.p && !folge) || (b.p && b.p->wert < 0))
      return {spalte(b.p), name + " needs P, the dwell in seconds, 0 or more"};
    if (b.p) p = b.p->wert;
  }
  if (pickt) {
    if ((!b.q && !folge) || (b.q && b.q->wert <= 0)) return {spalte(b.q), name + " needs Q, the peck depth, above 0"};
    if (b.q) q = b.q->wert;
  }

  // Where the series began, and the planes of this block.
  const double anfang = g.anfangGilt ? g.anfang : b.position[2];
  double a = b.position[0], bb = b.position[1];
  double da = 0, db = 0, r = 0, boden = 0;
  constexpr double kGrad = 3.14159265358979323846 / 180.0;
  const bool polar = b.polarRadius || b.polarWinkel;
  const double dRadius = b.polarRadius ? b.polarRadius->wert : 0;
  const double dWinkel = b.polarWinkel ? b.polarWinkel->wert * kGrad : 0;
  if (b.inkrementell) {
    if (b.achse[0]) da = b.achse[0]->wert;
    if (b.achse[1]) db = b.achse[1]->wert;
    r = rWort + anfang;
    boden = r + nWort;
  } else {
    if (b.achse[0]) a = b.achse[0]->wert;
    if (b.achse[1]) bb = b.achse[1]->wert;
    if (polar) {
      const double radius = b.polarRadius ? dRadius : std::hypot(bb, a);
      const double winkel = b.polarWinkel ? dWinkel : std::atan2(bb, a);
      a = radius * std::cos(winkel);
      bb = radius * std::sin(winkel);
    }
    r = rWort;
    boden = nWort;
  }
  // The next hole of a repeat: by the increments, and in G91 by the polar ones.
  auto weiter = [&](double& x, double& y) {
    x += da;
    y += db;
    if (!b.inkrementell || !polar) return true;
    if (x == 0 && y == 0) return false;
    const double radius = std::hypot(y, x) + dRadius;
    const double winkel = std::atan2(y, x) + dWinkel;
    x = radius * std::cos(winkel);
    y = radius * std::sin(winkel);
    return true;
  };
  if (b.inkrementell && polar) {
    // Every hole is found before the first move: a fault moves nothing.
    double x = a, y = bb;
    for (long k = 0; k < wiederholungen; ++k)
      if (!weiter(x, y))
        return {(b.polarRadius ? b.polarRadius : b.polarWinkel)->spalte,
                "incremental polar coordinates (G91) at the origin have no direction"};
  }
  const char n = b.achsName[2];
  if (r < boden)
    return {spalte(b.r), "R plane below the bottom of the cycle: R must not be less than " + std::string(1, n)};
  // Moves per repeat: positioning and retracts, and three per peck.
  const double pecks = pickt ? (r - boden) / q : 0;
  if (static_cast<double>(wiederholungen) * (5 + 3 * pecks) > static_cast<double>(kZyklusHoechstSchritte))
    return {spalte(pickt && b.q ? b.q : b.l),
            "cycle makes more than " + std::to_string(kZyklusHoechstSchritte) + " moves"};

  // Sound: from here on the block runs.
  g.anfangGilt = true;
  g.anfang = anfang;
  g.r = rWort;
  g.n = nWort;
  if (verweilt) g.p = p;
  if (pickt) g.q = q;

  auto eilgang = [&](double n3) { schritt({TGcodeZyklusSchritt::Art::Eilgang, {a, bb, n3}, 0}); };
  auto vorschub = [&](double n3) { schritt({TGcodeZyklusSchritt::Art::Vorschub, {a, bb, n3}, 0}); };
  auto verweilen = [&] { schritt({TGcodeZyklusSchritt::Art::Verweilen, {a, bb, 0}, p}); };

  double alt = anfang, jetzt = b.position[2];
  // Below the R plane: straight up to it first, where the tool stands.
  if (alt < r) {
    schritt({TGcodeZyklusSchritt::Art::Eilgang, {b.position[0], b.position[1], r}, 0});
    alt = jetzt = r;
  }
  const double rueckzug = b.rEbene ? r : alt;
  // A peck backs off 0.010 inch above the depth it reached.
  const double abstand = b.mmProEinheit == 1 ? 0.254 : 0.010;
  for (long k = 0; k < wiederholungen; ++k) {
    weiter(a, bb);
    if (k == 0 && jetzt > r) {
      eilgang(jetzt);
      eilgang(r);
    } else {
      eilgang(rueckzug);
      if (rueckzug > r) eilgang(r);
    }
    switch (b.code) {
      case 810:
        vorschub(boden);
        eilgang(rueckzug);
        break;
      case 820:
        vorschub(boden);
        verweilen();
        eilgang(rueckzug);
        break;
      case 730:
      case 830:
        for (double tiefe = r - q; tiefe > boden; tiefe -= q) {
          vorschub(tiefe);
          if (b.code == 830) eilgang(r);
          eilgang(tiefe + abstand);
        }
        vorschub(boden);
        eilgang(rueckzug);
        break;
      case 850:
        vorschub(boden);
        vorschub(r);
        eilgang(rueckzug);
        break;
      case 890:
        vorschub(boden);
        verweilen();
        vorschub(rueckzug);
        break;
      default:
        break;
    }
  }
  return {};
}
