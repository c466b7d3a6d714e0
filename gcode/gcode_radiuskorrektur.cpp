/*
 * Shifts programmed lines and arcs sideways by the tool radius, so that the tool's edge rather
 * than its centre follows the path. Where a move ends depends on the corner to the next one, so
 * each compensated move waits in warten_ until the next move in the plane, or aus, settles its
 * end. Actions arriving meanwhile queue behind it and keep their place in the program. gerade and
 * bogen classify the corner as inside, outside or straight on, release the held move and then hold
 * the new one. The calls run ein, then moves and actions, then aus, with ende at the close; errors
 * come back as text, and empty means success.
 */
#include "gcode_radiuskorrektur.h"

#include <cmath>
#include <cstdio>
#include <numbers>

#include "gcode_bogen.h"

namespace {

constexpr double kPi = std::numbers::pi;
// Corners that turn by less than this (radians) are straight on; an inside
// corner within it of a full reversal is no corner a tool fits.
constexpr double kEckenToleranz = 0.05;

// The angle an arc sweeps from (x1, y1) to (x2, y2) around (cx, cy):
// positive counterclockwise; ending where it starts is a full turn.
double drehWinkel(double x1, double y1, double cx, double cy, int drehung, double x2, double y2) {
  // The size of drehung counts turns: 1 stops at the first arrival at the end angle, 2 adds a full
  // turn. From 0 to 90 degrees, drehung 1 gives +90, 2 gives +450 and -1 gives -270.
  if (drehung == 0) return 0;
  double a = std::atan2(y1 - cy, x1 - cx);
  double b = std::atan2(y2 - cy, x2 - cx);
  if (drehung > 0) {
    if (b <= a) b += 2 * kPi;
    return b - a + (drehung - 1) * 2 * kPi;
  }
  if (a <= b) a += 2 * kPi;
  return b - a + (drehung + 1) * 2 * kPi;
}

// The tool runs on the centre's side of an arc when it is left of a counterclockwise one or right
// of a clockwise one. The compensated radius is then smaller by the tool radius, otherwise larger
// by it.
bool werkzeugInnen(TGcodeRadiusKorrektur::Seite s, int drehung) {
  return (s == TGcodeRadiusKorrektur::Seite::Links && drehung > 0) ||
         (s == TGcodeRadiusKorrektur::Seite::Rechts && drehung < 0);
}

std::string mm(double v) {
  char t[32];
  std::snprintf(t, sizeof t, "%.4f", v);
  return t;
}

}  // namespace

// Start and end radius are measured separately, as the two may differ slightly. Start radius,
// start angle and sweep depend on von, which weitergeben sets only on sending; before that it is
// not the compensated start.
TGcodeBogen gcodeZugBogen(const TGcodeZug& z) {
  TGcodeBogen b{z.ebene, z.von, z.ziel, z.mitteA, z.mitteB, 0, 0, 0, 0};
  b.r1 = std::hypot(z.von[z.ebene.a] - z.mitteA, z.von[z.ebene.b] - z.mitteB);
  b.r2 = std::hypot(z.ziel[z.ebene.a] - z.mitteA, z.ziel[z.ebene.b] - z.mitteB);
  b.winkel0 = std::atan2(z.von[z.ebene.b] - z.mitteB, z.von[z.ebene.a] - z.mitteA);
  b.sweep = drehWinkel(z.von[z.ebene.a], z.von[z.ebene.b], z.mitteA, z.mitteB, z.drehung, z.ziel[z.ebene.a], z.ziel[z.ebene.b]);
  return b;
}

// With a move held back, the action must wait behind it, or it would take effect before the motion
// it follows in the program.
void TGcodeRadiusKorrektur::aktion(const TGcodeAktion& a) {
  if (warten_.empty())
    senke_->aktion(a);
  else
    warten_.emplace_back(a);
}

// Sends the queue in order and leaves it empty. Each move's start is replaced by the end of the
// move sent before it, because that end may have been shifted after the move was queued; this
// keeps the path free of gaps.
void TGcodeRadiusKorrektur::weitergeben(TAusgabe& a) {
  std::vector<TEintrag> raus;
  raus.swap(warten_);
  for (TEintrag& e : raus) {
    if (auto* z = std::get_if<TGcodeZug>(&e)) {
      z->von = gesendet_;
      gesendet_ = z->ziel;
      a.zug(*z);
    } else {
      senke_->aktion(std::get<TGcodeAktion>(e));
    }
  }
  // Keep the buffer: no allocation per move.
  raus.clear();
  if (warten_.empty()) warten_.swap(raus);
}

std::array<double, 3> TGcodeRadiusKorrektur::punkt(double a, double b, double n) const {
  std::array<double, 3> p{};
  p[e_.a] = a;
  p[e_.b] = b;
  p[e_.n] = n;
  return p;
}

// Notes where the move about to be held really starts. endeVerschieben measures from here whether
// a shifted end still lies ahead.
void TGcodeRadiusKorrektur::endpunkt(double x, double y) {
  endX_ = x;
  endY_ = y;
  endGueltig_ = true;
}

// aktuell_ is the tool centre at the end of the held move, programmiert_ the same corner as the
// program gave it. The next corner is worked out from the difference, so both must change
// together.
void TGcodeRadiusKorrektur::zurueckhalten(const TGcodeZug& z, const std::array<double, 3>& programmiert) {
  warten_.emplace_back(z);
  aktuell_ = z.ziel;
  programmiert_ = programmiert;
}

const TGcodeZug* TGcodeRadiusKorrektur::vorneZug() const {
  if (warten_.empty()) return nullptr;
  return std::get_if<TGcodeZug>(&warten_.front());
}

// Moves the end of the held moves to (x, y) in the plane and sends them, or returns an error when
// one no longer fits. On success the queue is empty and (x, y) is the start of the next held move.
std::string TGcodeRadiusKorrektur::endeVerschieben(double x, double y, double einheit, TAusgabe& a) {
  if (warten_.empty()) return {};
  // Every held move ends there: an inside corner, then up and down again,
  // moves all three.
  for (TEintrag& e : warten_) {
    auto* z = std::get_if<TGcodeZug>(&e);
    if (!z) continue;
    if (z->bogen) {
      const double r1 = std::hypot(z->ziel[e_.a] - z->mitteA, z->ziel[e_.b] - z->mitteB);
      const double r2 = std::hypot(x - z->mitteA, y - z->mitteB);
      // An end pushed back past the arc's start wraps round to almost a full turn. A 90 degree arc
      // whose end lands 5 degrees behind its start measures 355 degrees, more than its programmed
      // sweep, and is refused.
      const double l2 = drehWinkel(endX_, endY_, z->mitteA, z->mitteB, z->drehung, x, y);
      if (std::fabs(r1 - r2) > 0.01 * einheit)
        return "cutter compensation made an arc whose radius changes from " + mm(r1) + " to " + mm(r2) + " mm";
      const double spiel = einheit == 25.4 ? 0.001 : 0.0254;
      if (z->sweep != 0 && endGueltig_ && std::fabs(l2) > std::fabs(z->sweep) + spiel)
        return "arc move in an inside corner: the tool cannot reach it without gouging";
    } else {
      // A negative product means the shortened line would run backwards: with direction (5, 0),
      // start x = 8 and new end x = 6 it is -10. Moves along Z alone carry direction (0, 0) and
      // pass.
      const double dot = z->richtungX * (x - endX_) + z->richtungY * (y - endY_);
      if (endGueltig_ && dot < 0)
        return std::string(z->eilgang ? "rapid" : "feed") +
               " move in an inside corner: the tool cannot reach it without gouging";
    }
    z->ziel[e_.a] = x;
    z->ziel[e_.b] = y;
  }
  weitergeben(a);
  endpunkt(x, y);
  return {};
}

void TGcodeRadiusKorrektur::ein(Seite seite, double radiusMm, const std::array<double, 3>& pos, TGcodeEbene ebene) {
  e_ = ebene;
  // A negative radius means compensation on the other side with the same amount.
  if (radiusMm < 0) {
    radiusMm = -radiusMm;
    seite = seite == Seite::Links ? Seite::Rechts : Seite::Links;
  }
  // While an exit is pending the tool still stands at its compensated position, not at pos.
  // Overwriting gesendet_ then would give the next move a wrong start.
  if (!austritt_) gesendet_ = pos;
  austritt_ = false;
  seite_ = seite;
  radius_ = radiusMm;
  erster_ = true;
  aktuell_ = programmiert_ = pos;
}

std::string TGcodeRadiusKorrektur::aus(double einheit, TAusgabe& a) {
  if (an() && radius_ > 0 && !erster_) {
    // The last move ends where it was to end; only now is it known whether
    // an inside corner before it left it room to run forwards.
    if (std::string f = endeVerschieben(aktuell_[e_.a], aktuell_[e_.b], einheit, a); !f.empty()) return f;
    weitergeben(a);
    // The tool is still one radius off the programmed path; the next straight move with
    // compensation off takes it back.
    austritt_ = true;
  }
  seite_ = Seite::Aus;
  erster_ = true;
  return {};
}

std::string TGcodeRadiusKorrektur::ende(double einheit, TAusgabe& a) {
  if (std::string f = aus(einheit, a); !f.empty()) return f;
  // Sends whatever aus left in the queue, as it skips the queue when no compensated move was made.
  weitergeben(a);
  austritt_ = false;
  return {};
}

std::string TGcodeRadiusKorrektur::gerade(const TGcodeZug& p, double einheit, TAusgabe& a) {
  if (!an()) {
    // The exit: straight from where the tool stands.
    TGcodeZug z = p;
    z.von = gesendet_;
    gesendet_ = z.ziel;
    austritt_ = false;
    a.zug(z);
    return {};
  }
  const double r = radius_;
  const double px = p.ziel[e_.a], py = p.ziel[e_.b], pz = p.ziel[e_.n];
  const double cx = aktuell_[e_.a], cy = aktuell_[e_.b], cz = aktuell_[e_.n];
  TGcodeZug z = p;
  z.ebene = e_;
  if (erster_) {
    if (std::hypot(px - cx, py - cy) <= r)
      return "the entry move of cutter compensation is not longer than the tool radius (" + mm(r) + " mm)";
    // The end is set one radius square to the entry direction. From (0, 0) to (10, 0) with the
    // tool on the left and radius 2, alpha is 90 degrees and the end is (10, 2).
    const double alpha = std::atan2(py - cy, px - cx) + (seite_ == Seite::Links ? kPi / 2 : -kPi / 2);
    z.ziel = punkt(px + r * std::cos(alpha), py + r * std::sin(alpha), pz);
    z.richtungX = std::cos(alpha);
    z.richtungY = std::sin(alpha);
    endpunkt(cx, cy);
    erster_ = false;
    zurueckhalten(z, p.ziel);
    return {};
  }
  const double opx = programmiert_[e_.a], opy = programmiert_[e_.b];
  if (px == opx && py == opy) {
    // No move in XY: the tool goes along Z where it stands, and the corner
    // is decided by the next move in XY.
    z.ziel = punkt(cx, cy, pz);
    z.richtungX = z.richtungY = 0;
    zurueckhalten(z, p.ziel);
    return {};
  }
  // theta points from the programmed corner to the tool centre, alpha along the new line. beta is
  // then 0 for straight on, positive for a turn away from the tool and negative for one towards
  // it, within -90 to 270 degrees. On the left after a move along +X, theta is 90: turning to -Y
  // gives beta 90, an outside corner, and turning to +Y gives -90, an inside one.
  double theta = std::atan2(cy - opy, cx - opx);
  double alpha = std::atan2(py - opy, px - opx);
  double beta, gamma;
  if (seite_ == Seite::Links) {
    if (theta < alpha) theta += 2 * kPi;
    beta = theta - alpha - kPi / 2;
    gamma = kPi / 2;
  } else {
    if (alpha < theta) alpha += 2 * kPi;
    beta = alpha - theta - kPi / 2;
    gamma = -kPi / 2;
  }
  const double endX = px + r * std::cos(alpha + gamma), endY = py + r * std::sin(alpha + gamma);
  const double midX = opx + r * std::cos(alpha + gamma), midY = opy + r * std::sin(alpha + gamma);
  const TGcodeZug* vorne = vorneZug();
  bool innen = beta < -kEckenToleranz || beta > kPi + kEckenToleranz;
  // Over the top of an arc and on along the straight side of an "h": stay
  // outside rather than loop down and around.
  if (!innen && beta > kPi - kEckenToleranz && vorne && vorne->bogen &&
      ((seite_ == Seite::Rechts && vorne->drehung > 0) || (seite_ == Seite::Links && vorne->drehung < 0)))
    innen = true;
  std::string f;
  if (!innen && beta > kEckenToleranz) {
    // An outside corner: around it on an arc of the tool radius (a rapid
    // has no arc: straight to where the arc would end).
    f = endeVerschieben(cx, cy, einheit, a);
    if (!f.empty()) return f;
    TGcodeZug ecke = z;
    // The corner is rounded at the old height cz; a Z change belongs to the line that follows. On
    // the left with radius 2, going from +X to -Y at (10, 0), it runs clockwise from (10, 2) to
    // (12, 0).
    ecke.ziel = punkt(midX, midY, cz);
    ecke.richtungX = ecke.richtungY = 0;
    if (!p.eilgang) {
      ecke.bogen = true;
      ecke.mitteA = opx;
      ecke.mitteB = opy;
      ecke.drehung = seite_ == Seite::Links ? -1 : 1;
      ecke.sweep = 0;
    }
    warten_.emplace_back(ecke);
    weitergeben(a);
    endpunkt(midX, midY);
  } else if (innen) {
    if (!vorne || !vorne->bogen) {
      // Half the corner angle gives how far the old line must stop short. For a square inside
      // corner it is 45 degrees, so the line ends one radius early: with radius 2 at (10, 0), (10,
      // 2) becomes (8, 2).
      const double halbeEcke = (beta + kPi) / 2;
      if (halbeEcke == 0) return "an inside corner of zero degrees cannot be cut with cutter compensation";
      const double zurueck = r / std::tan(halbeEcke);
      f = endeVerschieben(cx + zurueck * std::cos(theta + gamma), cy + zurueck * std::sin(theta + gamma), einheit, a);
    } else {
      // From an arc into a line: the arc (compensated) ends where the tool
      // touches the line.
      const TGcodeZug vor = *vorne;
      // The held arc's end is already compensated, so this is the tool centre's radius; altOhne
      // below restores the programmed one.
      const double altR = std::hypot(vor.mitteB - vor.ziel[e_.b], vor.mitteA - vor.ziel[e_.a]);
      const double basis = std::atan2(py - opy, px - opx);
      const double th = vor.drehung > 0 ? basis + kPi / 2 : basis - kPi / 2;
      const double phi = std::atan2(vor.mitteB - opy, vor.mitteA - opx);
      const bool drin = werkzeugInnen(seite_, vor.drehung);
      const double altOhne = drin ? altR + r : altR - r;
      // d is the signed distance of the arc's centre from the programmed line, and l the cosine
      // that places the shifted line on the compensated arc. Beyond 1 either way the two do not
      // meet. Counterclockwise radius 10 around (0, 0), tool radius 2 on the left, then from (10,
      // 0) towards -X: d is 0, l is -0.25, and the arc ends near (7.75, -2).
      const double d = altOhne * std::cos(th - phi);
      const double l = (drin ? d - r : d + r) / altR;
      if (l > 1.0 || l < -1.0) return "arc to straight move: a corner the compensated tool cannot fit without gouging";
      double w;
      if (drin)
        w = (vor.drehung > 0 ? -std::acos(l) : std::acos(l)) + th + kPi;
      else
        w = (vor.drehung > 0 ? std::acos(l) : -std::acos(l)) + th + kPi;
      f = endeVerschieben(vor.mitteA + altR * std::cos(w), vor.mitteB + altR * std::sin(w), einheit, a);
    }
    if (!f.empty()) return f;
  } else {
    // Straight on (or tangent from an arc): the held move ends as it is.
    weitergeben(a);
    endpunkt(cx, cy);
  }
  // This end is provisional: it assumes the path goes straight on, and the next corner may still
  // shift it. The programmed direction is kept for the check against running backwards.
  z.ziel = punkt(endX, endY, pz);
  z.richtungX = px - opx;
  z.richtungY = py - opy;
  zurueckhalten(z, p.ziel);
  return {};
}

std::string TGcodeRadiusKorrektur::bogen(const TGcodeZug& p, double einheit, TAusgabe& a) {
  const double r = radius_;
  const double mx = p.mitteA, my = p.mitteB, ex = p.ziel[e_.a], ey = p.ziel[e_.b];
  const bool drin = werkzeugInnen(seite_, p.drehung);
  const std::string zuKlein = "the tool radius (" + mm(r) + " mm) is not less than the arc's radius";
  const double bogenR = std::hypot(mx - ex, my - ey);
  // The start and end radius of the entry arc may differ by about 0.028 mm in a millimetre program
  // and 0.072 mm in an inch one.
  const double spirale = (einheit == 25.4 ? 0.002 * 25.4 : 0.02) * std::numbers::sqrt2;
  TGcodeZug z = p;
  z.ebene = e_;
  if (erster_) {
    const double cx = aktuell_[e_.a], cy = aktuell_[e_.b];
    if (std::hypot(ex - cx, ey - cy) <= r)
      return "the entry arc of cutter compensation does not end further than the tool radius (" + mm(r) +
             " mm) from its start";
    if (drin && std::hypot(mx - cx, my - cy) <= r) return zuKlein;
    const double gamma = drin ? std::atan2(my - ey, mx - ex) : std::atan2(ey - my, ex - mx);
    const double nx = ex + r * std::cos(gamma), ny = ey + r * std::sin(gamma);
    // The entry arc runs from where the tool stands to one radius beside the
    // end: its centre moves along the line from the end to the old centre.
    const double bLaenge = std::hypot(cy - ny, cx - nx) / 2;
    const double abWinkel = std::atan2(my - ny, mx - nx);
    const double aWinkel = std::atan2(cy - ny, cx - nx) - abWinkel;
    // With the chord square to that line, no point on it is equally far from both ends, and the
    // division below would blow up.
    if (std::fabs(std::cos(aWinkel)) < 1e-6) return zuKlein;
    const double cLaenge = bLaenge / std::cos(aWinkel);
    z.mitteA = nx + cLaenge * std::cos(abWinkel);
    z.mitteB = ny + cLaenge * std::sin(abWinkel);
    if (std::fabs(std::hypot(z.mitteA - nx, z.mitteB - ny) - std::hypot(z.mitteA - cx, z.mitteB - cy)) > spirale)
      return "the entry arc of cutter compensation has no centre the tool can follow";
    z.ziel = punkt(nx, ny, p.ziel[e_.n]);
    z.sweep = drehWinkel(cx, cy, z.mitteA, z.mitteB, z.drehung, nx, ny);
    erster_ = false;
    zurueckhalten(z, p.ziel);
    return {};
  }
  const double opx = programmiert_[e_.a], opy = programmiert_[e_.b];
  const double cx = aktuell_[e_.a], cy = aktuell_[e_.b], cz = aktuell_[e_.n];
  double theta = std::atan2(cy - opy, cx - opx);
  // Turning theta back by a quarter gives the direction of travel into the corner; alpha is the
  // arc's direction at its start. beta then reads as in gerade.
  theta = seite_ == Seite::Links ? theta - kPi / 2 : theta + kPi / 2;
  double delta = std::atan2(my - opy, mx - opx);
  const double alpha = p.drehung > 0 ? delta - kPi / 2 : delta + kPi / 2;
  double beta = seite_ == Seite::Links ? theta - alpha : alpha - theta;
  if (beta > 1.5 * kPi)
    beta -= 2 * kPi;
  else if (beta < -kPi / 2)
    beta += 2 * kPi;
  double gamma;
  if (drin) {
    gamma = std::atan2(my - ey, mx - ex);
    if (bogenR <= r) return zuKlein;
  } else {
    gamma = std::atan2(ey - my, ex - mx);
    // delta now points from the corner to where the compensated arc starts: away from the centre
    // for a tool outside the arc, towards it otherwise.
    delta += kPi;
  }
  const double nx = ex + r * std::cos(gamma), ny = ey + r * std::sin(gamma);
  z.ziel = punkt(nx, ny, p.ziel[e_.n]);
  // The programmed sweep, which endeVerschieben uses as the limit when the next corner moves this
  // arc's end.
  z.sweep = drehWinkel(opx, opy, mx, my, p.drehung, ex, ey);
  std::string f;
  if (beta < -kEckenToleranz || beta > kPi + kEckenToleranz || (std::fabs(beta - kPi) < kEckenToleranz && !drin)) {
    // An inside corner: the held move ends where the tool touches this arc.
    const TGcodeZug* vorne = vorneZug();
    double midX, midY;
    if (!vorne || !vorne->bogen) {
      // h is the signed distance from the arc's centre to the old line. Arriving along +X at (0,
      // 0), radius 2 on the left, into a counterclockwise arc of radius 10 around (-10, 0): h is
      // 0, l is 2 / 8, and the paths meet near (-2.25, 2).
      const double h = bogenR * std::sin(beta - kPi / 2);
      double abstand, wink;
      if (drin) {
        abstand = bogenR - r;
        const double l = (h + r) / abstand;
        if (l > 1.0 || l < -1.0) return "arc move in an inside corner: the tool cannot reach it without gouging";
        wink = p.drehung > 0 ? theta + std::asin(l) : theta - std::asin(l);
      } else {
        abstand = bogenR + r;
        const double l = (h - r) / abstand;
        if (l > 1.0 || l < -1.0) return "arc move in an inside corner: the tool cannot reach it without gouging";
        wink = p.drehung > 0 ? theta + kPi - std::asin(l) : theta + kPi + std::asin(l);
      }
      midX = mx + abstand * std::cos(wink);
      midY = my + abstand * std::sin(wink);
    } else {
      const TGcodeZug vor = *vorne;
      const double altR = std::hypot(vor.mitteB - vor.ziel[e_.b], vor.mitteA - vor.ziel[e_.a]);
      const double neuR = drin ? bogenR - r : bogenR + r;
      const double mm2 = std::hypot(vor.mitteB - my, vor.mitteA - mx);
      if (altR == 0 || mm2 == 0) return "arc to arc move: both arcs have the same centre";
      // The law of cosines in the triangle of both centres and the meeting point gives the angle
      // at the old centre. Radii 3 and 4 with centres 5 apart give k = 0.6, about 53 degrees.
      // Beyond 1 either way the circles do not meet.
      const double k = (altR * altR + mm2 * mm2 - neuR * neuR) / (2 * altR * mm2);
      if (k > 1.0 || k < -1.0) return "arc to arc move: a corner the compensated tool cannot fit without gouging";
      const double zurueck = std::acos(k);
      const double richtung = std::atan2(my - vor.mitteB, mx - vor.mitteA);
      double w;
      if (werkzeugInnen(seite_, vor.drehung))
        w = p.drehung > 0 ? richtung + zurueck : richtung - zurueck;
      else
        w = p.drehung > 0 ? richtung - zurueck : richtung + zurueck;
      midX = vor.mitteA + altR * std::cos(w);
      midY = vor.mitteB + altR * std::sin(w);
    }
    f = endeVerschieben(midX, midY, einheit, a);
    if (!f.empty()) return f;
  } else if (beta > kEckenToleranz) {
    // An outside corner: around it first.
    weitergeben(a);
    TGcodeZug ecke = z;
    // The corner arc ends where the compensated arc begins, still at the old height, and is sent
    // at once because its end is final.
    ecke.ziel = punkt(opx + r * std::cos(delta), opy + r * std::sin(delta), cz);
    ecke.mitteA = opx;
    ecke.mitteB = opy;
    ecke.drehung = seite_ == Seite::Links ? -1 : 1;
    ecke.sweep = 0;
    warten_.emplace_back(ecke);
    weitergeben(a);
    endpunkt(ecke.ziel[e_.a], ecke.ziel[e_.b]);
  } else {
    weitergeben(a);
    endpunkt(cx, cy);
  }
  // Held last, because this overwrites aktuell_ and programmiert_, from which the corner above was
  // worked out.
  zurueckhalten(z, p.ziel);
  return {};
}
