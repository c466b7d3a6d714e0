#include "schritt_zeiten.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

constexpr int64_t kNieGeschritten = std::numeric_limits<int64_t>::min() / 2;
constexpr double kLaengsterAbstand = 1e15;
// The tick of a step that does not come while the generator stands.
constexpr int64_t kSteht = std::numeric_limits<int64_t>::max() / 4;

// A profile in v^2 over the path: points (s ascending), linear in between.
struct TVerlauf {
  std::vector<double> s, w;
  double bei(double x) const {
    if (s.empty()) return 0.0;
    if (x <= s.front()) return w.front();
    if (x >= s.back()) return w.back();
    const size_t i = static_cast<size_t>(std::upper_bound(s.begin(), s.end(), x) - s.begin()) - 1;
    const double d = s[i + 1] - s[i];
    return d > 0.0 ? w[i] + (w[i + 1] - w[i]) * (x - s[i]) / d : w[i + 1];
  }
};

TVerlauf linie(double s0, double w0, double s1, double steigung) {
  return {{s0, s1}, {w0, w0 + steigung * (s1 - s0)}};
}

// The pointwise maximum (or minimum) of two profiles over the same stretch,
// with the points where they cross.
TVerlauf verbinden(const TVerlauf& f, const TVerlauf& g, bool maximum) {
  std::vector<double> xs(f.s);
  xs.insert(xs.end(), g.s.begin(), g.s.end());
  std::sort(xs.begin(), xs.end());
  xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
  TVerlauf r;
  auto nehmen = [&](double x) {
    const double a = f.bei(x), b = g.bei(x);
    r.s.push_back(x);
    r.w.push_back(maximum ? std::max(a, b) : std::min(a, b));
  };
  for (size_t i = 0; i < xs.size(); ++i) {
    if (i > 0) {
      const double da = f.bei(xs[i - 1]) - g.bei(xs[i - 1]), db = f.bei(xs[i]) - g.bei(xs[i]);
      if ((da < 0.0 && db > 0.0) || (da > 0.0 && db < 0.0)) {
        const double x = xs[i - 1] + (xs[i] - xs[i - 1]) * da / (da - db);
        if (x > xs[i - 1] && x < xs[i]) nehmen(x);
      }
    }
    nehmen(xs[i]);
  }
  return r;
}

// Distance s covered from speed v under acceleration a: t = 2s / (v + sqrt(v^2 + 2as)),
// the form that stays exact for small a * s.
double rampenZeit(double v, double a, double s) {
  if (s <= 0.0) return 0.0;
  return 2.0 * s / (v + std::sqrt(v * v + 2.0 * a * s));
}

}  // namespace

TSchrittGenerator::TSchrittGenerator(const TBahnGrenzen& g, int64_t frequenz) : frequenz_(frequenz) {
  for (size_t i = 0; i < 3; ++i) {
    const double rate = g.achse[i].maxRateMmMin / 60.0 * g.achse[i].schritteProMm;
    minAbstand_[i] = static_cast<int64_t>(std::ceil(static_cast<double>(frequenz) / rate));
    schritteProMm_[i] = g.achse[i].schritteProMm;
    letzter_[i] = kNieGeschritten;
  }
}

void TSchrittGenerator::beginnen(const TGeplantesSegment& s) {
  const int32_t d[3] = {s.segment.dx, s.segment.dy, s.segment.dz};
  TBahnGrenzen g;
  for (size_t i = 0; i < 3; ++i) g.achse[i].schritteProMm = schritteProMm_[i];
  double mm[3];
  bahnSegmentMm(g, s.segment, mm);
  rest_ = 0;
  vorwaerts_ = leitungen_;
  for (size_t i = 0; i < 3; ++i) {
    d_[i] = d[i] < 0 ? 0u - static_cast<uint32_t>(d[i]) : static_cast<uint32_t>(d[i]);
    j_[i] = 0;
    rest_ += d_[i];
    const double genau = mm[i] * schritteProMm_[i];  // unrounded steps, signed
    if (d_[i] == 0) {
      phase_[i] = std::clamp(phase_[i] + genau, -0.5, 0.5);
      continue;
    }
    const uint8_t bit = static_cast<uint8_t>(1u << i);
    const double vz = d[i] > 0 ? 1.0 : -1.0;
    if (d[i] > 0)
      vorwaerts_ |= bit;
    else
      vorwaerts_ &= static_cast<uint8_t>(~bit);
    // In the direction of travel: from where the axis stands between steps
    // to where it ends, kept within half a step of its rounded end.
    von_[i] = vz * phase_[i];
    const double n = static_cast<double>(d_[i]);
    bis_[i] = std::clamp(von_[i] + vz * genau, n - 0.5, n + 0.5);
    phase_[i] = vz * (bis_[i] - n);
  }
  richtungNeu_ = !richtungBekannt_ || vorwaerts_ != leitungen_;
  richtungBekannt_ = true;
  leitungen_ = vorwaerts_;

  v0_ = s.vEin;
  vc_ = s.vReise;
  vAus_ = s.vAus;
  a_ = s.beschleunigung;
  laenge_ = s.laengeMm;
  dHoch_ = std::max(0.0, (vc_ * vc_ - v0_ * v0_) / (2.0 * a_));
  dRunter_ = std::max(0.0, (vc_ * vc_ - s.vAus * s.vAus) / (2.0 * a_));
  if (dHoch_ + dRunter_ > laenge_) {
    // Rounding: the two ramps meet a hair before the planned peak.
    const double zuviel = dHoch_ + dRunter_ - laenge_;
    dHoch_ = std::max(0.0, dHoch_ - zuviel / 2.0);
    dRunter_ = laenge_ - dHoch_;
  }
  tHoch_ = rampenZeit(v0_, a_, dHoch_);
  tReise_ = vc_ > 0.0 ? std::max(0.0, laenge_ - dHoch_ - dRunter_) / vc_ : 0.0;
  // The segment starts where the one before ended, which may be a little
  // after that one's last step (its axes stand half a step short of its
  // end until they pass the middle).
  beginn_ += dauer_;
  // The plan as it is, unless a request or the joint it starts from says otherwise.
  eilgang_ = s.segment.eilgang;
  planFaktor_ = eilgang_ ? 1.0 : std::max(1.0, s.vorschubFaktor);
  vAchsen_ = eilgang_ ? 0.0 : s.vAchsen;
  vorschub_ = s.segment.vorschubMmMin / 60.0;
  vGrenze_ = vc_;
  sZuletzt_ = 0.0;
  eigen_ = false;
  pS_.clear();
  pW_.clear();
  pT_.clear();
  const double w0 = wEnde_ < 0.0 ? v0_ * v0_ : wEnde_;
  if (halten_ || faktor() < 1.0 || reiseZiel() > vc_ ||
      std::abs(w0 - v0_ * v0_) > 1e-9 * std::max(1.0, v0_ * v0_))
    uebergang(0.0, std::max(0.0, w0));
  else
    wEnde_ = -1.0;
  const double dauer = std::min(dauerSekunden() * static_cast<double>(frequenz_), kLaengsterAbstand);
  dauer_ = std::llround(dauer);
  for (size_t i = 0; i < 3; ++i)
    if (d_[i] != 0) vorausrechnen(i);
}

double TSchrittGenerator::faktor() const { return eilgang_ ? kEilgang_ : std::min(1.0, kVorschub_ / planFaktor_); }

double TSchrittGenerator::reiseZiel() const {
  if (eilgang_ || halten_ || !(vAchsen_ > vc_) || !(kVorschub_ > planFaktor_)) return vc_;
  const double spitze = std::sqrt(std::max(0.0, 0.5 * (2.0 * a_ * laenge_ + v0_ * v0_ + vAus_ * vAus_)));
  const double v = std::min({vAchsen_, vorschub_ * kVorschub_, spitze});
  // A hair above the plan is the plan: no profile of its own for rounding.
  return v > vc_ * (1.0 + 1e-9) ? v : vc_;
}

void TSchrittGenerator::trapez(double v, std::vector<double>& s, std::vector<double>& w) const {
  const double w0 = v0_ * v0_, w1 = vAus_ * vAus_, vv = v * v;
  const double hoch = std::max(0.0, (vv - w0) / (2.0 * a_)), runter = std::max(0.0, (vv - w1) / (2.0 * a_));
  s = {0.0};
  w = {w0};
  if (hoch + runter >= laenge_) {
    // Too short for v: the ramps meet.
    const double mitte = std::clamp((2.0 * a_ * laenge_ + w1 - w0) / (4.0 * a_), 0.0, laenge_);
    s.push_back(mitte);
    w.push_back(w0 + 2.0 * a_ * mitte);
  } else {
    s.push_back(hoch);
    w.push_back(vv);
    s.push_back(laenge_ - runter);
    w.push_back(vv);
  }
  s.push_back(laenge_);
  w.push_back(w1);
}

double TSchrittGenerator::planW(double s) const {
  const double reiseEnde = laenge_ - dRunter_;
  if (s <= dHoch_) return v0_ * v0_ + 2.0 * a_ * std::max(0.0, s);
  if (s <= reiseEnde) return vc_ * vc_;
  return std::max(0.0, vAus_ * vAus_ + 2.0 * a_ * std::max(0.0, laenge_ - s));
}

double TSchrittGenerator::eigenW(double s) const {
  const TVerlauf v{pS_, pW_};
  return v.bei(s);
}

void TSchrittGenerator::uebergang(double s0, double w0) {
  // What was driven up to s0 stays.
  TVerlauf vorher;
  if (eigen_) {
    vorher = {pS_, pW_};
  } else {
    vorher.s = {0.0};
    vorher.w = {v0_ * v0_};
    for (double x : {dHoch_, laenge_ - dRunter_, laenge_})
      if (x > vorher.s.back()) {
        vorher.s.push_back(x);
        vorher.w.push_back(planW(x));
      }
  }
  pS_.clear();
  pW_.clear();
  for (size_t i = 0; i < vorher.s.size() && vorher.s[i] < s0; ++i) {
    pS_.push_back(vorher.s[i]);
    pW_.push_back(vorher.w[i]);
  }
  pS_.push_back(s0);
  pW_.push_back(w0);
  if (s0 < laenge_) {
    TVerlauf plan;
    plan.s = {s0};
    plan.w = {planW(s0)};
    for (double x : {dHoch_, laenge_ - dRunter_, laenge_})
      if (x > plan.s.back()) {
        plan.s.push_back(x);
        plan.w.push_back(planW(x));
      }
    // The trapezoid at a cruise, from s0 on.
    const auto trapezAb = [&](double v) {
      TVerlauf t, r;
      trapez(v, t.s, t.w);
      r.s = {s0};
      r.w = {t.bei(s0)};
      for (size_t i = 0; i < t.s.size(); ++i)
        if (t.s[i] > s0) {
          r.s.push_back(t.s[i]);
          r.w.push_back(t.w[i]);
        }
      return r;
    };
    // Above the override it was planned for, a feed segment cruises faster
    // between the plan's joints; the highest trapezoid driven so far bounds
    // what follows, so that slowing down again ends at the plan's joint.
    const double reise = reiseZiel();
    if (reise > vc_) plan = trapezAb(reise);
    vGrenze_ = std::max(vGrenze_, reise);
    TVerlauf ziel = plan;
    const double k = faktor();
    if (halten_) {
      ziel = linie(s0, 0.0, laenge_, 0.0);
    } else if (k < 1.0) {
      for (double& w : ziel.w) w *= k * k;
    }
    // A little below the acceleration: a hold comes to rest anywhere between
    // two steps, and the last steps before it (and the first after) come at
    // a crawl, where one step's place weighs most in what the axis feels.
    const double a = kSchrittWechselAnteil * a_;
    const TVerlauf bremsen = linie(s0, w0, laenge_, -2.0 * a), anfahren = linie(s0, w0, laenge_, 2.0 * a);
    // What may be driven at most: the plan, or what a full deceleration
    // from where it stands leaves. D's gentler slope alone would rise above
    // the plan's own deceleration into a stop.
    TVerlauf grenze = verbinden(plan, linie(s0, w0, laenge_, -2.0 * a_), true);
    if (vGrenze_ > vc_) grenze = verbinden(grenze, trapezAb(vGrenze_), false);
    const TVerlauf r = verbinden(verbinden(verbinden(ziel, bremsen, true), anfahren, false), grenze, false);
    // Where a hold's profile meets 0 it is 0, not a rounding's crumb above
    // it (from which the rest of the segment would take ages instead of
    // not coming).
    for (size_t i = 1; i < r.s.size(); ++i) {
      pS_.push_back(r.s[i]);
      pW_.push_back(r.w[i] > 1e-9 ? r.w[i] : 0.0);
    }
  }
  pT_.assign(pS_.size(), 0.0);
  for (size_t i = 1; i < pS_.size(); ++i) {
    const double ds = pS_[i] - pS_[i - 1];
    const double v = std::sqrt(pW_[i - 1]) + std::sqrt(pW_[i]);
    pT_[i] = ds <= 0.0 ? pT_[i - 1] : v > 0.0 ? pT_[i - 1] + 2.0 * ds / v : std::numeric_limits<double>::infinity();
  }
  eigen_ = true;
  wEnde_ = pW_.back();
}

double TSchrittGenerator::dauerSekunden() const {
  const double t = zeitBis(laenge_);
  if (!eigen_ || std::isfinite(t)) return t;
  // Held before the end: the time to where it stands.
  for (size_t i = 0; i < pS_.size(); ++i)
    if (!std::isfinite(pT_[i])) return pT_[i - 1];
  return 0.0;
}

void TSchrittGenerator::wunsch(bool halten, double vorschub, double eilgang) {
  const double kv = std::clamp(vorschub, 1e-3, 1e3), ke = std::clamp(eilgang, 1e-3, 1.0);
  if (halten == halten_ && kv == kVorschub_ && ke == kEilgang_) return;
  const bool stand = steht();
  const double vorher = faktor(), reiseVorher = reiseZiel();
  const bool gleich = halten == halten_;
  halten_ = halten;
  kVorschub_ = kv;
  kEilgang_ = ke;
  // The next segment takes a factor of the other kind from its joint;
  // this one's profile stays unless its own factor changed.
  if (gleich && faktor() == vorher && reiseZiel() == reiseVorher) return;
  // Between segments the next one takes it from its joint.
  if (fertig()) return;
  double s0 = sZuletzt_, w0 = eigen_ ? eigenW(s0) : planW(s0);
  if (stand) {
    // From where the hold came to rest (its profile's first 0 ahead).
    w0 = 0.0;
    for (size_t i = 0; i < pS_.size(); ++i)
      if (pS_[i] >= sZuletzt_ && pW_[i] <= 0.0) {
        s0 = pS_[i];
        break;
      }
  }
  uebergang(s0, w0);
  dauer_ = std::llround(std::min(dauerSekunden() * static_cast<double>(frequenz_), kLaengsterAbstand));
  for (size_t i = 0; i < 3; ++i)
    if (j_[i] < d_[i]) vorausrechnen(i);
}

bool TSchrittGenerator::steht() const {
  if (rest_ == 0) return false;
  for (size_t i = 0; i < 3; ++i)
    if (j_[i] < d_[i] && naechstTick_[i] < kSteht) return false;
  return true;
}

void TSchrittGenerator::vorausrechnen(size_t i) {
  // Step j (from 1) when the axis crosses j - 0.5 steps from its start.
  const double mitte = static_cast<double>(j_[i]) + 0.5;
  const double weg = bis_[i] - von_[i];
  const double anteil = weg > 1e-12 ? std::clamp((mitte - von_[i]) / weg, 0.0, 1.0) : 1.0;
  // Capped far beyond any real move (a feed of a hair above 0), so that the
  // tick count stays an integer.
  naechstS_[i] = anteil * laenge_;
  const double sekunden = zeitBis(naechstS_[i]);
  if (!std::isfinite(sekunden)) {
    naechstTick_[i] = kSteht;
    return;
  }
  const double ticks = std::min(sekunden * static_cast<double>(frequenz_), kLaengsterAbstand);
  naechstTick_[i] = std::llround(ticks);
}

double TSchrittGenerator::zeitBis(double s) const {
  if (eigen_) {
    if (pS_.size() < 2 || s <= pS_.front()) return 0.0;
    size_t i = static_cast<size_t>(std::upper_bound(pS_.begin(), pS_.end(), s) - pS_.begin()) - 1;
    if (i + 1 >= pS_.size()) i = pS_.size() - 2;
    if (!std::isfinite(pT_[i])) return pT_[i];
    const double d = pS_[i + 1] - pS_[i];
    const double r = std::min(s - pS_[i], d);
    if (r <= 0.0) return pT_[i];
    const double w = pW_[i] + (pW_[i + 1] - pW_[i]) * r / d;
    const double v = std::sqrt(pW_[i]) + std::sqrt(std::max(0.0, w));
    return v > 0.0 ? pT_[i] + 2.0 * r / v : std::numeric_limits<double>::infinity();
  }
  if (s <= dHoch_) return rampenZeit(v0_, a_, s);
  const double reiseEnde = laenge_ - dRunter_;
  if (s <= reiseEnde) return tHoch_ + (s - dHoch_) / vc_;
  // Decelerating: the time from the start of the down ramp to s, in the
  // form that stays exact for small a * r.
  const double r = std::min(s - reiseEnde, dRunter_);
  const double rest = std::max(0.0, vc_ * vc_ - 2.0 * a_ * r);
  return tHoch_ + tReise_ + 2.0 * r / (vc_ + std::sqrt(rest));
}

TSchrittZeit TSchrittGenerator::naechster() {
  TSchrittZeit z;
  int64_t erster = std::numeric_limits<int64_t>::max();
  for (size_t i = 0; i < 3; ++i)
    if (j_[i] < d_[i]) erster = std::min(erster, naechstTick_[i]);
  int64_t t = std::max(beginn_ + erster, zuletzt_ + 1);
  // The axes due now, and those due within the bundle time whose rate
  // allows them to come that much early.
  uint8_t achsen = 0;
  for (size_t i = 0; i < 3; ++i) {
    if (j_[i] >= d_[i]) continue;
    if (naechstTick_[i] == erster ||
        (naechstTick_[i] - erster <= buendel_ && letzter_[i] + minAbstand_[i] <= t))
      achsen |= static_cast<uint8_t>(1u << i);
  }
  int64_t schieben = 0;
  for (size_t i = 0; i < 3; ++i)
    if (achsen & (1u << i)) schieben = std::max(schieben, letzter_[i] + minAbstand_[i] - t);
  // A pushed cycle moves the rest of the segment with it: a delay stays a
  // delay, the steps after it never crowd to make it up.
  beginn_ += schieben;
  t += schieben;
  for (size_t i = 0; i < 3; ++i) {
    if (!(achsen & (1u << i))) continue;
    letzter_[i] = t;
    sZuletzt_ = std::max(sZuletzt_, naechstS_[i]);
    ++j_[i];
    --rest_;
    if (j_[i] < d_[i]) vorausrechnen(i);
  }
  z.abstand = t - zuletzt_;
  zuletzt_ = t;
  z.achsen = achsen;
  z.vorwaerts = vorwaerts_;
  z.richtungNeu = richtungNeu_;
  richtungNeu_ = false;
  return z;
}

std::vector<TSchrittZeit> bahnSchrittZeiten(const TBahnGrenzen& g, int64_t frequenz,
                                            const std::vector<TGeplantesSegment>& plan, int64_t buendel) {
  std::vector<TSchrittZeit> z;
  TSchrittGenerator gen(g, frequenz);
  gen.setzeBuendel(buendel);
  for (const TGeplantesSegment& s : plan) {
    gen.beginnen(s);
    while (!gen.fertig()) z.push_back(gen.naechster());
  }
  return z;
}
