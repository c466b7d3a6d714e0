#pragma once
// What a program changes beyond its modal state and what the machine keeps
// of it from run to run (the offset store): the origins of the nine work
// systems, the G92 offset, the stored positions of G28 and G30, the tool in
// the spindle and the tool length offset in force. Everything in machine
// millimetres. The program's coordinates of a machine point are
//   machine - origin of the active system - G92 offset - tool length (Z only).

#include <array>
#include <optional>
#include <string>

// G54, G55, ..., G59, G59.1, G59.2, G59.3.
inline constexpr int kGcodeSysteme = 9;

struct TGcodeVersatz {
  std::array<std::array<double, 3>, kGcodeSysteme> systeme{};  // origin of each work system
  int aktiv = 0;                              // 0: G54 ... 8: G59.3
  std::array<double, 3> g92{};                // the G92 offset in force
  std::array<double, 3> g92Gespeichert{};     // what G92.3 restores; G92.2 keeps it
  std::optional<std::array<double, 3>> g28;   // G28.1's position (none: machine zero)
  std::optional<std::array<double, 3>> g30;   // G30.1's position (none: machine zero)
  long werkzeug = 0;                          // the tool in the spindle (0: none)
  double werkzeugLaengeMm = 0;                // Z tool length offset in force (G43, G43.1; 0 after G49)
  bool zoll = false;                          // G20 in force (the units the program left)

  bool operator==(const TGcodeVersatz&) const = default;

  // The origin of the active system plus the G92 offset plus the tool
  // length: what is added to a program point to get the machine point.
  std::array<double, 3> gesamt() const;
};

// "G54" ... "G59.3" for a system index; "" outside 0..8.
std::string gcodeSystemName(int i);
