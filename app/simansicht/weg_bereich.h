#pragma once
// The stretch of an axis's travel that the view's bar shows: it takes in the
// switch, the start, the end stops and every position the axis has reached,
// with a tenth of room on both sides, so that neither the switch nor the
// axis ever sits on the bar's ends. Qt-free, and safe for any int64_t the
// record holds: values are held to ±kAnsichtGrenze first.

#include <cstdint>
#include <optional>

class TWegBereich {
 public:
  // A fresh machine. An end stop at the limit of int64_t is none.
  void neu(int64_t schalter, int64_t start, int64_t grenzeMin, int64_t grenzeMax);
  // Takes the position in; true when the range shown had to grow.
  bool aufnehmen(int64_t position);

  int64_t min() const { return min_; }
  int64_t max() const { return max_; }
  int64_t schalter() const { return schalter_; }
  const std::optional<int64_t>& grenzeMin() const { return grenzeMin_; }
  const std::optional<int64_t>& grenzeMax() const { return grenzeMax_; }
  // Where wert lies on the range: 0 at min(), 1 at max(), outside for
  // values beyond.
  double anteil(int64_t wert) const;

 private:
  void setzen();

  int64_t schalter_ = 0;
  std::optional<int64_t> grenzeMin_, grenzeMax_;
  int64_t gesehenMin_ = 0, gesehenMax_ = 0;
  int64_t min_ = 0, max_ = 1;
};
