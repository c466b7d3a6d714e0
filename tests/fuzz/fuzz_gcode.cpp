// A G-code program: any bytes. The first byte picks a resume line.
// Whatever the program, every move stays inside the travel, its steps are
// rounded from its target, and the check pass and the run pass agree.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "gcode_programm.h"

namespace {

class Pruefer : public TGcodeNullSenke {
 public:
  explicit Pruefer(const TGcodeMaschine& m) : m_(m) {}
  long aktionen = 0;
  void aktion(const TGcodeAktion& x) override {
    if (std::holds_alternative<TGcodeEnde>(x)) ++aktionen;
    // A probing move is checked as the move to its target it assumes.
    const auto* tast = std::get_if<TGcodeAntasten>(&x);
    const auto* seg = tast != nullptr ? &tast->bahn : std::get_if<TGcodeSegment>(&x);
    if (seg == nullptr) return;
    const TGcodeSegment& s = *seg;
    ++aktionen;
    for (std::size_t i = 0; i < 3; ++i) {
      const auto& a = m_.achsen[static_cast<std::size_t>(i)];
      if (!(s.zielMm[i] >= a.minMm - 1e-6 && s.zielMm[i] <= a.maxMm + 1e-6)) __builtin_trap();
      if (s.zielSchritte[i] != std::llround(s.zielMm[i] * a.schritteProMm)) __builtin_trap();
    }
    if (!(s.laengeMm > 0) || !(s.bahnMmMin > 0)) __builtin_trap();
  }

 private:
  const TGcodeMaschine& m_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* daten, size_t groesse) {
  if (groesse == 0) return 0;
  TGcodeMaschine m;
  for (auto& a : m.achsen) a = {80, -100, 100, 2000};
  m.sichereZMm = 20;
  m.spindelPin = 1;
  m.spindelRichtungPin = 14;
  m.flutPin = 16;
  m.taster = true;
  TGcodeOptionen o;
  o.abZeile = daten[0] % 8;
  const std::string text(reinterpret_cast<const char*>(daten) + 1, groesse - 1);
  TGcodeLeser l = TGcodeLeser::text(text, "f");
  Pruefer eins(m), zwei(m);
  const TGcodeErgebnis a = gcodeLauf(l, m, o, eins);
  const TGcodeErgebnis b = gcodeLauf(l, m, o, zwei);
  if (a.ok != b.ok || a.fehler.zeile != b.fehler.zeile || a.fehler.spalte != b.fehler.spalte ||
      a.fehler.text != b.fehler.text || eins.aktionen != zwei.aktionen)
    __builtin_trap();
  if (!a.ok && ((a.fehler.zeile < 1 && a.zeilen > 0) || a.fehler.zeile > a.zeilen || a.fehler.spalte < 1))
    __builtin_trap();
  return 0;
}
