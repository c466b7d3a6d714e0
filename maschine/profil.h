#pragma once
// The machine profile: what Ostrel must know to move a machine in
// millimetres. Read from a TOML file (profiles/example.toml explains every
// key); every value is checked at load, so a profile that loads is one the
// rest of the program can trust without further checks.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bahn_modus.h"

// The data lines of one axis's driver: pins 2 to 9 are data bits 0 to 7.
struct TAchsLeitungen {
  int taktPin = 0;
  bool taktInvertiert = false;
  int richtungPin = 0;
  bool richtungInvertiert = false;
};

struct TAchsProfil {
  double schritteProMm = 0;        // steps_per_mm, > 0
  bool richtungInvertiert = false; // direction_inverted: + mm turns the motor backwards
  double startRateMmMin = 0;       // start_rate_mm_min, > 0
  double maxRateMmMin = 0;         // max_rate_mm_min, >= start rate
  double beschleunigungMmS2 = 0;   // acceleration_mm_s2, > 0
  double wegMinMm = 0;             // travel_min_mm
  double wegMaxMm = 0;             // travel_max_mm, > travel_min_mm
  double homePositionMm = 0;       // home_position_mm, within the travel
  double referenzRateMmMin = 0;    // reference_rate_mm_min, > 0, <= max rate
  double referenzOffsetMm = 0;     // reference_offset_mm: moved away from the switch
  TAchsLeitungen leitungen;
};

// Output pins of the control register (1, 14, 16, 17); 0 means not wired.
struct TAusgaenge {
  int spindel = 0;
  int spindelRichtung = 0;
  int flut = 0;
  int nebel = 0;
};

// The E-stop input (optional table [estop]): an input of the pin map that
// no other function uses, and the level that means "E-stop".
struct TNotHalt {
  int pin = 0;              // estop.pin; 0: none
  bool aktivHigh = false;   // estop.active: "low" | "high"
};

// The breakout board's own signals (optional table [board]); each pin 0
// when not wired. Pins: a data pin no axis uses, or an output [outputs]
// does not use.
struct TPlatine {
  int pumpePin = 0;           // board.charge_pump_pin
  double pumpeHz = 0;         // board.charge_pump_hz
  int bereitPin = 0;          // board.enable_pin
  bool bereitAktivHigh = true;  // board.enable_active: "low" | "high"
  int pwmPin = 0;             // board.spindle_pwm_pin
  double pwmHz = 0;           // board.spindle_pwm_hz
  double sMin = 0, sMax = 0;  // board.spindle_s_min (default 0), spindle_s_max: S mapped to 0 .. 100 %
};

// The probe input (optional table [probe]): any input pin but E1 and the
// E-stop's, and the level that means "contact".
struct TTaster {
  int pin = 0;             // probe.pin; 0: none
  bool aktivHigh = false;  // probe.active: "low" | "high"
};

struct TProfil {
  std::string datei;              // where it was read from
  std::string treiber = "auto";   // port.driver: auto | sim | ppdev | direct
  uint16_t adresse = 0x378;       // port.address
  std::array<TAchsProfil, 3> achsen;  // X, Y, Z
  std::string referenzReihenfolge = "zxy";  // machine.homing_order
  int richtungsVorlaufUs = 5;     // machine.direction_setup_us
  int taktPulsUs = 4;             // machine.step_pulse_us, optional (default 4)
  TAusgaenge ausgaenge;
  double bogenToleranzMm = 0.01;  // machine.arc_tolerance_mm
  double sichereZMm = 5;          // machine.safe_z_mm
  TBahnModus bahnModus = TBahnModus::Genau;  // machine.path_mode: "exact" | "blend"
  double eckAbweichungMm = 0.01;  // machine.junction_deviation_mm
  double anlaufS = 0;             // machine.spin_up_s, optional: a resume waits this after the spindle starts
  double eintauchMmMin = 0;       // machine.plunge_feed_mm_min, optional (0: none): a resume plunges no faster
  // machine.subroutine_path, optional: folders (':' between them, a relative
  // one from the profile's folder) where "o<name> call" finds name.ngc.
  std::vector<std::string> subPfad;
  TNotHalt notHalt;               // [estop], optional
  TPlatine platine;               // [board], optional
  TTaster taster;                 // [probe], optional
};

inline constexpr std::array<char, 3> kAchsBuchstaben{'x', 'y', 'z'};

// A profile is a page of keys; a file far larger is the wrong file.
inline constexpr size_t kProfilHoechstGroesse = 1 << 20;  // 1 MiB

// Loads and checks a profile (a regular file only, at most
// kProfilHoechstGroesse). On failure returns nullopt and fehler holds
// one line: "FILE:LINE:COLUMN: KEY: what is wrong".
std::optional<TProfil> profilLaden(const std::string& datei, std::string& fehler);
// The same from text already in memory; datei only names it in messages.
std::optional<TProfil> profilLesen(std::string_view text, const std::string& datei, std::string& fehler);

// Which profile is in use: the --profile option's file when one was given,
// else $XDG_CONFIG_HOME/ostrel/profile.toml (~/.config when unset) when that
// file exists, else none ("": step mode).
std::string profilFinden(const std::string& option);

// The tool table: $XDG_CONFIG_HOME/ostrel/tools.tbl (~/.config when unset),
// "" when neither is set.
std::string werkzeugTabellePfad();

// What was understood, one line a value, for "profile check".
std::string profilBeschreibung(const TProfil& p);
