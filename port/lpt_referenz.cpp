// The reference run: free the switch, search it in the negative direction,
// back off until it releases, then move the offset, stage by stage as
// kLptRefStufen lists them. Every movement is a vector move that one of the
// stop switches in lptFlags ends.

#include "lpt_abbruch.h"
#include "lpt_pruefnaht.h"
#include "lpt_referenz_stufen.h"
#include "zeko_lpt.h"

namespace {

int32_t gSuchweg = kLptSuchweg;

}  // namespace

void lptSetSuchweg(int32_t schritte) { gSuchweg = schritte; }

bool lptWarteMs(int32_t n) {
  // Ticks per millisecond; the low 32 bits serve as the wait.
  const auto tpm = static_cast<int32_t>(static_cast<uint32_t>(lptFrequenz / 1000));
  bool r = false;
  for (;;) {
    lptWarteTicks(tpm);
    r = lptRefAktiv();
    if (n <= 0 || lptAbbruchAngefordert()) break;
    --n;
    if (r) break;
  }
  return r;
}

void lptReferenzfahrt(char achse, int32_t offset, int32_t startFreq, int32_t refFreq,
                      int32_t rampenLaenge) {
  const bool refStop = lptFlags.RefStop;
  lptFlags.StopBeiRefInaktiv = false;
  lptFlags.StopBeiRefAktiv = false;
  lptFlags.RefStop = false;

  size_t index = 3;  // none: only the stages for all axes run
  switch (achse) {
    case 'X':
    case 'x':
      index = 0;
      break;
    case 'Y':
    case 'y':
      index = 1;
      break;
    case 'Z':
    case 'z':
      index = 2;
      break;
    default:
      break;
  }
  const int32_t weg = gSuchweg;

  // Every stage runs only while no move has reported an abort; a stage that
  // misses its switch does not stop the run.
  uint8_t abbruch = 0;
  for (size_t i = 0; i < kLptRefStufen.size() && abbruch == 0; ++i) {
    const TlptRefStufe& st = kLptRefStufen[i];
    if (!st.fuerAlle && index > 2) continue;
    if (st.nurBeiAktivemEingang && !lptRefAktiv()) continue;
    std::array<int32_t, 3> z{};
    switch (st.weg) {
      case TlptRefWeg::AlleAchsen:
        z = {weg, weg, weg};
        break;
      case TlptRefWeg::Vor:
        z[index] = weg;
        break;
      case TlptRefWeg::Zurueck:
        z[index] = -weg;
        break;
      case TlptRefWeg::Offset:
        z[index] = offset;
        break;
    }
    bool* schalter = lptRefHaltSchalter(st.halt);
    if (schalter != nullptr) *schalter = true;
    abbruch = lptFahrt(z[0], z[1], z[2], startFreq, refFreq, rampenLaenge);
    if (schalter != nullptr) *schalter = false;
    if (abbruch == 0 && i + 1 < kLptRefStufen.size()) lptWarteMs(kLptRefPauseMs);
  }

  if (abbruch == 0) lptWarteMs(kLptRefPauseMs);
  lptFlags.RefStop = refStop;
}
