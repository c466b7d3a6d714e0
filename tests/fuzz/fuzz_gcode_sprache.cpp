// A G-code program with parameters, expressions and O-words: any bytes.
// Whatever the program, the check ends (loops and calls within their caps),
// it refuses with a line and column, every move stays inside the travel,
// and the check pass and the run pass agree action for action. A program the
// check takes also runs with every probe touching halfway to its target: the
// rest is checked again after each, so such a run is refused only by a check
// of the rest, never further on, and still moves only inside the travel.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "gcode_programm.h"

namespace {

class Pruefer : public TGcodeNullSenke {
 public:
  explicit Pruefer(const TGcodeMaschine& m) : m_(m) {}
  std::vector<long> zeilen;
  std::size_t tastungen = 0;
  void aktion(const TGcodeAktion& x) override {
    zeilen.push_back(gcodeZeile(x));
    if (std::holds_alternative<TGcodeAntasten>(x)) ++tastungen;
    const auto* seg = std::get_if<TGcodeSegment>(&x);
    if (seg == nullptr) return;
    for (std::size_t i = 0; i < 3; ++i) {
      const auto& a = m_.achsen[i];
      if (!(seg->zielMm[i] >= a.minMm - 1e-6 && seg->zielMm[i] <= a.maxMm + 1e-6)) __builtin_trap();
      if (!std::isfinite(seg->programmMm[i])) __builtin_trap();
    }
  }

 private:
  const TGcodeMaschine& m_;
};

// A machine whose probe touches halfway along each probing move.
class Tastend : public Pruefer {
 public:
  explicit Tastend(const TGcodeMaschine& m) : Pruefer(m), m_(m) {}
  TGcodeTastErgebnis antasten(const TGcodeAntasten& a) override {
    aktion(a);
    TGcodeTastErgebnis e = gcodeTastAnnahme(a);
    e.angenommen = false;
    for (std::size_t i = 0; i < 3; ++i) {
      e.tastMm[i] = e.endeMm[i] = (a.bahn.vonMm[i] + a.bahn.zielMm[i]) / 2;
      e.endeSchritte[i] = std::llround(e.endeMm[i] * m_.achsen[i].schritteProMm);
    }
    return e;
  }

 private:
  const TGcodeMaschine& m_;
};

// Each probe checks the rest again: more than a few would make one input slow.
constexpr std::size_t kTastungenHoechstens = 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* daten, size_t groesse) {
  TGcodeMaschine m;
  for (auto& a : m.achsen) a = {80, -100, 100, 2000};
  m.sichereZMm = 20;
  m.spindelPin = 1;
  m.flutPin = 16;
  m.taster = true;
  TGcodeOptionen o;
  // Small enough that a loop without end is refused quickly.
  o.wiederholteZeilenHoechstens = 20000;
  const std::string text(reinterpret_cast<const char*>(daten), groesse);
  TGcodeLeser l = TGcodeLeser::text(text, "f");
  Pruefer eins(m), zwei(m);
  const TGcodeErgebnis a = gcodeLauf(l, m, o, eins);
  const TGcodeErgebnis b = gcodeLauf(l, m, o, zwei);
  if (a.ok != b.ok || a.fehler.zeile != b.fehler.zeile || a.fehler.spalte != b.fehler.spalte ||
      a.fehler.text != b.fehler.text || eins.zeilen != zwei.zeilen)
    __builtin_trap();
  if (!a.ok && (a.fehler.spalte < 1 || a.fehler.zeile < 1 || a.fehler.text.empty())) __builtin_trap();
  if (!a.ok || eins.tastungen == 0 || eins.tastungen > kTastungenHoechstens) return 0;
  Tastend drei(m);
  const TGcodeErgebnis c = gcodeLauf(l, m, o, drei);
  if (!c.ok && c.fehler.text.find("checked again after the probing move") == std::string::npos) __builtin_trap();
  return 0;
}
