#include "ansicht_bahn.h"

#include <algorithm>
#include <cmath>

namespace {

bool imBereich(int64_t v) { return v >= -kBahnHoechstwert && v <= kBahnHoechstwert; }

std::array<double, 3> differenz(const TBahnPunkt& von, const TBahnPunkt& nach) {
  return {static_cast<double>(nach.x - von.x), static_cast<double>(nach.y - von.y),
          static_cast<double>(nach.z - von.z)};
}

}  // namespace

TGefahreneBahn::TGefahreneBahn(size_t hoechstens) : hoechstens_(std::max<size_t>(hoechstens, 4)) {
  punkte_.reserve(std::min(hoechstens_ + 1, size_t{4096}));
}

void TGefahreneBahn::leeren() {
  punkte_.clear();
  richtung_ = {};
  ++stand_;
  ++umbau_;
}

// p continues the last stretch: ahead of its start along the stretch's
// direction and within the tolerance of that line.
bool TGefahreneBahn::verlaengert(const TBahnPunkt& p) const {
  const double laenge2 = richtung_[0] * richtung_[0] + richtung_[1] * richtung_[1] + richtung_[2] * richtung_[2];
  if (punkte_.size() < 2 || laenge2 == 0.0) return false;
  const auto d = differenz(punkte_[punkte_.size() - 2], p);
  const double entlang = d[0] * richtung_[0] + d[1] * richtung_[1] + d[2] * richtung_[2];
  if (entlang <= 0.0) return false;
  // Squared distance from the line: |d|^2 - (d.r)^2 / |r|^2.
  const double d2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
  const double abstand2 = d2 - entlang * entlang / laenge2;
  // The end may not come back along the line either.
  const auto bis = differenz(punkte_[punkte_.size() - 2], punkte_.back());
  const double bisher = bis[0] * richtung_[0] + bis[1] * richtung_[1] + bis[2] * richtung_[2];
  return abstand2 <= kBahnToleranz * kBahnToleranz && entlang >= bisher;
}

bool TGefahreneBahn::aufnehmen(const std::array<int64_t, 3>& position) {
  if (!std::all_of(position.begin(), position.end(), imBereich)) return false;
  const TBahnPunkt p{position[0], position[1], position[2]};
  if (!punkte_.empty() && punkte_.back() == p) return true;  // standing: nothing new
  if (punkte_.empty()) {
    min_ = max_ = p;
  } else {
    min_ = {std::min(min_.x, p.x), std::min(min_.y, p.y), std::min(min_.z, p.z)};
    max_ = {std::max(max_.x, p.x), std::max(max_.y, p.y), std::max(max_.z, p.z)};
  }
  ++stand_;
  if (verlaengert(p)) {
    punkte_.back() = p;
    return true;
  }
  punkte_.push_back(p);
  // The new stretch keeps the direction it starts in, so that a slow curve
  // never creeps away from its line one merge at a time.
  richtung_ = punkte_.size() >= 2 ? differenz(punkte_[punkte_.size() - 2], p) : std::array<double, 3>{};
  if (punkte_.size() > hoechstens_) ausduennen();
  return true;
}

void TGefahreneBahn::ausduennen() {
  // Every second point of the older half goes; the first one stays.
  const size_t haelfte = punkte_.size() / 2;
  size_t n = 1;
  for (size_t k = 1; k < punkte_.size(); ++k)
    if (k >= haelfte || k % 2 == 0) punkte_[n++] = punkte_[k];
  punkte_.resize(n);
  ++umbau_;
}

double zAnteil(int64_t z, int64_t zMin, int64_t zMax) {
  if (zMax <= zMin) return 0.5;
  const double a = (static_cast<double>(z) - static_cast<double>(zMin)) /
                   (static_cast<double>(zMax) - static_cast<double>(zMin));
  return std::clamp(a, 0.0, 1.0);
}

TRgb zFarbe(double anteil) {
  // A few stops of a ramp that stays readable on white and for the
  // colour-blind, linear in between.
  static constexpr std::array<TRgb, 5> kStufen{
      TRgb{0x30, 0x10, 0x70}, TRgb{0x2A, 0x60, 0x9E}, TRgb{0x20, 0x90, 0x8C}, TRgb{0x50, 0xB0, 0x40},
      TRgb{0xE0, 0xC0, 0x10}};
  if (!(anteil > 0.0)) return kStufen.front();  // also NaN
  if (anteil >= 1.0) return kStufen.back();
  const double s = anteil * static_cast<double>(kStufen.size() - 1);
  const auto i = static_cast<size_t>(s);
  const double t = s - static_cast<double>(i);
  auto mischen = [t](uint8_t a, uint8_t b) {
    return static_cast<uint8_t>(std::lround(static_cast<double>(a) + t * (static_cast<double>(b) - a)));
  };
  const TRgb& a = kStufen[i];
  const TRgb& b = kStufen[i + 1];
  return {mischen(a.r, b.r), mischen(a.g, b.g), mischen(a.b, b.b)};
}
