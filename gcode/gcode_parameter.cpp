/*
 * Keeps numbered values in one flat array and local names in a stack of call frames, of which only
 * the top one is looked up.
 */
#include "gcode_parameter.h"

#include "gcode_hoechstwerte.h"

// One extra slot lets #n sit at index n; the first frame is the main program's.
TGcodeParameter::TGcodeParameter()
    : nummern_(static_cast<std::size_t>(gcode::kMaxParameterNummer) + 1, 0.0), rahmen_(1) {}

const double* TGcodeParameter::name(const std::string& n) const {
  const auto& m = (!n.empty() && n[0] == '_') ? global_ : rahmen_.back().lokal;
  const auto it = m.find(n);
  return it == m.end() ? nullptr : &it->second;
}

void TGcodeParameter::setzen(const std::string& n, double v) {
  auto& m = (!n.empty() && n[0] == '_') ? global_ : rahmen_.back().lokal;
  m[n] = v;
}

void TGcodeParameter::aufrufen(const std::array<double, kGcodeArgumente>& argumente) {
  TRahmen r;
  for (std::size_t i = 0; i < kGcodeArgumente; ++i) {
    // For i = 0, the old #1 goes to vorher[0] and argumente[0] replaces it.
    r.vorher[i] = nummern_[i + 1];
    nummern_[i + 1] = argumente[i];
  }
  rahmen_.push_back(std::move(r));
}

void TGcodeParameter::zurueck() {
  // The main program's frame stays, since name() and setzen() need rahmen_.back().
  if (rahmen_.size() <= 1) return;
  for (std::size_t i = 0; i < kGcodeArgumente; ++i) nummern_[i + 1] = rahmen_.back().vorher[i];
  rahmen_.pop_back();
}
