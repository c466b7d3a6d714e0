// The window's numeric edits and its address field: any text the operator
// can type or paste.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fenster_text.h"
#include "lpt_adresse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* daten, size_t groesse) {
  const std::string_view text(reinterpret_cast<const char*>(daten), groesse);
  const int32_t zahl = fensterZahlLesen(text);
  // A text that is just a small number reads as that number.
  if (groesse > 0 && groesse <= 9) {
    bool ziffern = true;
    int64_t wert = 0;
    for (char c : text) {
      ziffern = ziffern && c >= '0' && c <= '9';
      wert = wert * 10 + (c - '0');
    }
    if (ziffern && zahl != wert) __builtin_trap();
  }
  const std::string_view getrimmt = fensterTextTrimmen(text);
  if (getrimmt.size() > text.size()) __builtin_trap();
  if (!getrimmt.empty() && (static_cast<unsigned char>(getrimmt.front()) <= 0x20 ||
                            static_cast<unsigned char>(getrimmt.back()) <= 0x20))
    __builtin_trap();
  (void)lptAdresseLesen(getrimmt);
  return 0;
}
