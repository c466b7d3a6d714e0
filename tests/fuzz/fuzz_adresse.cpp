// The port address as the operator types it: any bytes, any length.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "lpt_adresse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* daten, size_t groesse) {
  const std::string_view text(reinterpret_cast<const char*>(daten), groesse);
  const auto basis = lptAdresseLesen(text);
  // Whatever comes out is a 16-bit base, and the same text reads the same.
  if (basis != lptAdresseLesen(text)) __builtin_trap();
  return 0;
}
