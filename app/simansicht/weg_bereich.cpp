/*
 * Widens the seen extent to cover each new position and derives the shown range from it in
 * setzen(), against which anteil() scales values; neu() starts over.
 */
#include "weg_bereich.h"

#include <algorithm>
#include <limits>

#include "ansicht_pruefung.h"

void TWegBereich::neu(int64_t schalter, int64_t start, int64_t grenzeMin, int64_t grenzeMax) {
  grenzeMin_.reset();
  grenzeMax_.reset();
  if (grenzeMin != std::numeric_limits<int64_t>::min()) grenzeMin_ = ansichtBegrenzt(grenzeMin);
  if (grenzeMax != std::numeric_limits<int64_t>::max()) grenzeMax_ = ansichtBegrenzt(grenzeMax);
  schalter_ = ansichtBegrenzt(schalter);
  start = ansichtBegrenzt(start);
  // An absent end stop falls back to start, already in the list, so it changes nothing.
  gesehenMin_ = std::min({schalter_, start, grenzeMin_.value_or(start), grenzeMax_.value_or(start)});
  gesehenMax_ = std::max({schalter_, start, grenzeMin_.value_or(start), grenzeMax_.value_or(start)});
  setzen();
}

bool TWegBereich::aufnehmen(int64_t position) {
  position = ansichtBegrenzt(position);
  if (position >= gesehenMin_ && position <= gesehenMax_) return false;
  gesehenMin_ = std::min(gesehenMin_, position);
  gesehenMax_ = std::max(gesehenMax_, position);
  setzen();
  return true;
}

// Within ±2^60 the span is below 2^61 and the range with its margins below
// 2^62: no step here can overflow.
void TWegBereich::setzen() {
  // The floor of 100 keeps max_ above min_, so anteil() never divides by zero: seen 0 to 0 shows
  // -10 to 10, 0 to 1000 shows -100 to 1100.
  const int64_t spanne = std::max<int64_t>(gesehenMax_ - gesehenMin_, 100);
  min_ = gesehenMin_ - spanne / 10;
  max_ = gesehenMax_ + spanne / 10;
}

double TWegBereich::anteil(int64_t wert) const {
  return static_cast<double>(ansichtBegrenzt(wert) - min_) / static_cast<double>(max_ - min_);
}
