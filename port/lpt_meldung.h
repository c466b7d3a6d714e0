#pragma once
// Messages the operator must see. The port library knows no window: the
// program connects this seam to a modal warning box or to standard error.

#include <functional>
#include <string_view>

inline constexpr std::string_view kFehlerTitel = "F E H L E R";

using TMeldungsZiel = std::function<void(std::string_view text, std::string_view titel)>;

// nullptr (an empty function) goes back to the default: "titel: text" on
// standard error.
void lptSetMeldungsZiel(TMeldungsZiel ziel);
void lptMeldung(std::string_view text, std::string_view titel = kFehlerTitel);
