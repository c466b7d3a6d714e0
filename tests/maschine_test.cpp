// Machine mode's plain parts: the profile's checks, millimetres and steps,
// soft limits, the feed mapping and the position store.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "maschine.h"
#include "weg_pruefung.h"
#include "lager.h"
#include "lpt_rampe.h"
#include "profil.h"
#include "umrechnung.h"
#include "vorschub.h"

namespace {

// Reads the shipped simulator profile as raw text, the starting point for nearly all profile
// tests, which swap one fragment through ersetzt and parse the result. Changing the wording or the
// line layout of sim.toml therefore changes what those tests find and the places they expect. A
// file that cannot be opened yields an empty text, which then shows up as a parse failure or a
// fragment not found.
std::string simProfilText() {
  std::ifstream ein(OSTREL_SOURCE_DIR "/profiles/sim.toml");
  std::ostringstream s;
  s << ein.rdbuf();
  return s.str();
}

// Parses the unchanged text. A gtest ASSERT cannot be used in a function that returns a value, so
// a failed parse is recorded with EXPECT and a default-built profile is returned; the calling test
// then goes on with figures that are not the simulator's.
TProfil simProfil() {
  std::string fehler;
  auto p = profilLesen(simProfilText(), "sim.toml", fehler);
  EXPECT_TRUE(p) << fehler;
  return p.value_or(TProfil{});
}

// The text with the first occurrence of alt replaced.
std::string ersetzt(std::string text, const std::string& alt, const std::string& neu) {
  // Just the first match counts, so a key that several axis tables share is changed in the table
  // that comes first. That is why edits of steps_per_mm expect a message about axis.x.
  const size_t p = text.find(alt);
  EXPECT_NE(p, std::string::npos) << alt;
  // Without this guard a missing fragment would make replace throw std::out_of_range. As it is,
  // the failure above names the fragment and the text goes back unchanged.
  if (p != std::string::npos) text.replace(p, alt.size(), neu);
  return text;
}

TEST(Profil, ShippedProfilesLoad) {
  for (const char* datei : {"/profiles/sim.toml", "/profiles/example.toml"}) {
    std::string fehler;
    const auto p = profilLaden(std::string(OSTREL_SOURCE_DIR) + datei, fehler);
    ASSERT_TRUE(p) << fehler;
    EXPECT_FALSE(profilBeschreibung(*p).empty());
  }
  const TProfil p = simProfil();
  EXPECT_EQ(p.treiber, "sim");
  EXPECT_EQ(p.adresse, 0xDF88);
  EXPECT_EQ(p.achsen[0].leitungen.taktPin, 3);
  EXPECT_EQ(p.referenzReihenfolge, "zxy");
  std::string fehler;
  // Taking the whole line out, newline included, leaves the key absent rather than empty, so the 4
  // checked below has to come from the parser and not from the file.
  const auto ohnePuls = profilLesen(ersetzt(simProfilText(), "step_pulse_us = 4\n", ""), "sim.toml", fehler);
  ASSERT_TRUE(ohnePuls) << fehler;
  EXPECT_EQ(ohnePuls->taktPulsUs, 4) << "the one key with a default";
  // The subroutine folders: a relative one from the profile's folder.
  const auto mitSubs = profilLesen(ersetzt(simProfilText(), "step_pulse_us = 4\n",
                                           "step_pulse_us = 4\nsubroutine_path = \"subs::/opt/ngc/\"\n"),
                                   "/etc/ostrel/sim.toml", fehler);
  ASSERT_TRUE(mitSubs) << fehler;
  // The file name passed in need not exist: it supplies the folder that "subs" is joined to. The
  // absolute entry stays as written, trailing slash included, and the empty entry between the two
  // colons is dropped.
  EXPECT_EQ(mitSubs->subPfad, (std::vector<std::string>{"/etc/ostrel/subs", "/opt/ngc/"}));
}

TEST(Profil, EveryFaultIsOneLineNamingFileLineColumnAndKey) {
  // One row: the fragment to replace (alt), its replacement (neu), and a part of the message that
  // must come out (erwartet).
  struct Fall {
    std::string alt, neu, erwartet;
  };
  const Fall faelle[] = {
      // missing key: named with the table that should hold it
      {"steps_per_mm = 100.0\n", "", "sim.toml:12:1: axis.x.steps_per_mm: missing"},
      {"steps_per_mm = 100.0", "steps_per_mm = 0", "sim.toml:13:16: axis.x.steps_per_mm: must be above 0"},
      {"steps_per_mm = 100.0", "steps_per_mm = -3.5", "axis.x.steps_per_mm: must be above 0"},
      {"travel_min_mm = 0.0", "travel_min_mm = 500.0", "axis.x.travel_min_mm: must be below travel_max_mm"},
      {"travel_max_mm = 200.0", "travel_max_mm = 0.0", "axis.x.travel_min_mm: must be below travel_max_mm"},
      {"home_position_mm = 0.0", "home_position_mm = -1", "axis.x.home_position_mm: must lie within"},
      {"max_rate_mm_min = 6000.0", "max_rate_mm_min = 100", "axis.x.max_rate_mm_min: must not be below"},
      {"max_rate_mm_min = 6000.0", "max_rate_mm_min = 60000", "above 64000 steps/s"},
      {"reference_rate_mm_min = 1200.0", "reference_rate_mm_min = 7000", "must not be above max_rate_mm_min"},
      // sane ranges: homing must neither run past the far end nor park on
      // its own switch; a typo's 1e308 is no acceleration or tolerance
      {"reference_offset_mm = 1.0", "reference_offset_mm = 500.0", "axis.x.reference_offset_mm: must be at least 0 and below the travel"},
      {"reference_offset_mm = 1.0", "reference_offset_mm = 200.0", "axis.x.reference_offset_mm: must be at least 0"},
      {"reference_offset_mm = 1.0", "reference_offset_mm = -1.0", "axis.x.reference_offset_mm: must be at least 0"},
      {"acceleration_mm_s2 = 500.0", "acceleration_mm_s2 = 1e308", "axis.x.acceleration_mm_s2: must be above 0 and at most 100000"},
      {"arc_tolerance_mm = 0.01", "arc_tolerance_mm = 1e308", "machine.arc_tolerance_mm: must be above 0 and at most 1"},
      {"junction_deviation_mm = 0.01", "junction_deviation_mm = 2", "machine.junction_deviation_mm: must be 0 to 1"},
      {"step_pin = 3", "step_pin = 10", "axis.x.step_pin: must be a data pin, 2 to 9"},
      {"step_pin = 5", "step_pin = 3", "axis.y.step_pin: pin 3 is already axis.x.step_pin"},
      {"dir_inverted = false", "dir_inverted = \"no\"", "axis.x.dir_inverted: must be true or false"},
      // unknown key, also a misspelt one
      {"dir_inverted = false", "dir_inverted = false\nstep_per_mm = 3", "sim.toml:27:1: axis.x.step_per_mm: unknown key"},
      {"[machine]", "[machines]\nx = 1\n[machine]", "machines: unknown key"},
      // wrong type
      {"steps_per_mm = 100.0", "steps_per_mm = \"100\"", "axis.x.steps_per_mm: must be a number"},
      {"address = \"0xDF88\"", "address = 0xDF88", "port.address: must be a string"},
      {"address = \"0xDF88\"", "address = \"0xDFG8\"", "port.address: must be a hexadecimal port address"},
      {"driver = \"sim\"", "driver = \"lpt\"", "port.driver: must be auto, sim, ppdev or direct"},
      {"homing_order = \"zxy\"", "homing_order = \"zxz\"", "machine.homing_order: must name each"},
      {"path_mode = \"exact\"", "path_mode = \"fast\"", "machine.path_mode: must be exact or blend"},
      {"direction_setup_us = 5", "direction_setup_us = 5.5", "machine.direction_setup_us: must be an integer"},
      {"direction_setup_us = 5\n", "", "machine.direction_setup_us: missing"},
      {"step_pulse_us = 4", "step_pulse_us = 0", "machine.step_pulse_us: must be 1 to 1000"},
      {"step_pulse_us = 4", "step_pulse_us = 4\nsubroutine_path = \":\"", "machine.subroutine_path: names no folder"},
      {"step_pulse_us = 4", "step_pulse_us = 4\nsubroutine_path = 3", "machine.subroutine_path: must be a string"},
      {"safe_z_mm = 70.0", "safe_z_mm = 90.0", "machine.safe_z_mm: must lie within Z's travel"},
      {"flood_pin = 14", "flood_pin = 1", "outputs.flood_pin: pin 1 is already outputs.spindle_pin"},
      {"mist_pin = 0", "mist_pin = 2", "outputs.mist_pin: must be 1, 14, 16, 17 or 0"},
      {"[outputs]", "[outputz]", "outputz: unknown key"},
      // the optional E-stop input: an input nothing else reads
      {"[outputs]", "[estop]\npin = 3\nactive = \"low\"\n[outputs]", "estop.pin: must be an input pin"},
      {"[outputs]", "[estop]\npin = 13\nactive = \"low\"\n[outputs]", "estop.pin: pin 13 is already E1"},
      {"[outputs]", "[estop]\npin = 11\nactive = \"low\"\n[outputs]", "estop.pin: pin 11 is already a reference"},
      {"[outputs]", "[estop]\npin = 15\nactive = \"up\"\n[outputs]", "estop.active: must be low or high"},
      {"[outputs]", "[estop]\npin = 15\n[outputs]", "estop.active: missing"},
      // the optional board signals: free pins only, each once, with their figures
      {"[outputs]", "[board]\ncharge_pump_pin = 3\ncharge_pump_hz = 10000\n[outputs]",
       "sim.toml:70:19: board.charge_pump_pin: pin 3 is already axis.x.step_pin"},
      {"[outputs]", "[board]\ncharge_pump_pin = 1\ncharge_pump_hz = 10000\n[outputs]",
       "board.charge_pump_pin: pin 1 is already outputs.spindle_pin"},
      {"[outputs]", "[board]\ncharge_pump_pin = 12\ncharge_pump_hz = 10000\n[outputs]",
       "board.charge_pump_pin: must be a data pin (2 to 9) or an output pin"},
      {"[outputs]", "[board]\ncharge_pump_pin = 9\nenable_pin = 9\ncharge_pump_hz = 10000\n[outputs]",
       "board.enable_pin: pin 9 is already board.charge_pump_pin"},
      {"[outputs]", "[board]\ncharge_pump_pin = 9\n[outputs]",
       "board.charge_pump_hz: missing (board.charge_pump_pin needs it)"},
      {"[outputs]", "[board]\ncharge_pump_pin = 9\ncharge_pump_hz = 0\n[outputs]",
       "board.charge_pump_hz: must be 1 to 50000"},
      {"[outputs]", "[board]\ncharge_pump_hz = 10000\n[outputs]", "board.charge_pump_hz: needs board.charge_pump_pin"},
      {"[outputs]", "[board]\nenable_pin = 8\nenable_active = \"on\"\n[outputs]", "board.enable_active: must be low or high"},
      {"[outputs]", "[board]\nspindle_pwm_pin = 8\nspindle_pwm_hz = 1000\n[outputs]",
       "board.spindle_s_max: missing (board.spindle_pwm_pin needs it)"},
      {"[outputs]", "[board]\nspindle_pwm_pin = 8\nspindle_pwm_hz = 1000\nspindle_s_min = 500\nspindle_s_max = 500\n[outputs]",
       "board.spindle_s_max: must be above spindle_s_min"},
      {"[outputs]", "[board]\npump = 8\n[outputs]", "board.pump: unknown key"},
      // the optional probe input: any input but E1 and the E-stop's
      {"[outputs]", "[probe]\npin = 2\nactive = \"low\"\n[outputs]", "probe.pin: must be an input pin"},
      {"[outputs]", "[probe]\npin = 13\nactive = \"low\"\n[outputs]", "probe.pin: pin 13 is already E1"},
      {"[outputs]", "[estop]\npin = 15\nactive = \"low\"\n[probe]\npin = 15\nactive = \"high\"\n[outputs]",
       "probe.pin: pin 15 is already the E-stop"},
      {"[outputs]", "[probe]\npin = 15\nactive = 0\n[outputs]", "probe.active: must be a string"},
      {"[outputs]", "[probe]\npin = 12\nactiv = \"low\"\n[outputs]", "probe.activ: unknown key"},
      // not TOML at all: the parser's own words, with the place
      {"[port]", "[port", "sim.toml:8:6: Error while parsing table header"},
  };
  // The checks in this loop are EXPECTs, so one wrong row does not hide the rows after it; the
  // replacement text in the output tells which row failed.
  for (const Fall& f : faelle) {
    std::string fehler;
    const auto p = profilLesen(ersetzt(simProfilText(), f.alt, f.neu), "sim.toml", fehler);
    EXPECT_FALSE(p) << f.neu;
    // A substring match, so a row may leave out the place or the end of the message. The two
    // checks after it hold for all rows: no line break, and the file name in front.
    EXPECT_NE(fehler.find(f.erwartet), std::string::npos) << f.neu << "\n  got: " << fehler;
    EXPECT_EQ(fehler.find('\n'), std::string::npos) << fehler;
    EXPECT_TRUE(fehler.starts_with("sim.toml:")) << fehler;
  }
}

// Checks the way from the [board] table to the port lines: the pin numbers are parsed into the
// profile, and maschineNebensignale turns them into line pointers, frequencies and levels for the
// port.
TEST(Profil, BoardSignalsOnFreePins) {
  std::string fehler;
  const auto p = profilLesen(ersetzt(simProfilText(), "[outputs]",
                                     "[board]\ncharge_pump_pin = 9\ncharge_pump_hz = 12500\nenable_pin = 17\n"
                                     "enable_active = \"low\"\nspindle_pwm_pin = 8\nspindle_pwm_hz = 5000\n"
                                     "spindle_s_max = 24000\n[outputs]"),
                             "sim.toml", fehler);
  ASSERT_TRUE(p) << fehler;
  const TlptNebensignale s = maschineNebensignale(*p);
  // A signal that is not configured is a null pointer, so this has to stop the test before the
  // lines below dereference the three.
  ASSERT_TRUE(s.pumpe && s.bereit && s.pwm);
  // On the parallel port data bit n sits on pin n + 2, so pin 9 is D7 and pin 8, used for the PWM
  // further down, is D6.
  EXPECT_EQ(s.pumpe->maske(), kLeitungD7.maske());
  EXPECT_EQ(s.pumpe->reg, TlptRegister::Daten);
  EXPECT_EQ(s.pumpeHz, 12500);
  EXPECT_EQ(s.bereit->pin, kLeitungPin17.pin);
  EXPECT_FALSE(s.bereitAktivHigh);
  EXPECT_EQ(s.pwm->pin, kLeitungD6.pin);
  EXPECT_EQ(s.pwmHz, 5000);
  EXPECT_EQ(p->platine.sMin, 0) << "the range starts at S0 unless set";
  EXPECT_EQ(p->platine.sMax, 24000);
  EXPECT_NE(profilBeschreibung(*p).find("charge pump: pin 9, 12500 Hz"), std::string::npos);
  // Without the table nothing is set up: step mode's port stays as it was.
  EXPECT_EQ(maschineNebensignale(simProfil()).pumpe, nullptr);
}

TEST(Profil, MissingFileAndWhereItIsFound) {
  std::string fehler;
  EXPECT_FALSE(profilLaden("/nonexistent/profile.toml", fehler));
  // The whole text is compared, including the system's own wording for a file that does not exist.
  EXPECT_EQ(fehler, "cannot read profile '/nonexistent/profile.toml': No such file or directory");

  const std::string ordner = ::testing::TempDir() + "ostrel_profil_xdg";
  // Leftovers of an aborted run would break the "no file" check below, so the folder is cleared
  // before the search is pointed at it.
  std::filesystem::remove_all(ordner);
  setenv("XDG_CONFIG_HOME", ordner.c_str(), 1);
  EXPECT_EQ(profilFinden(""), "") << "no file: step mode";
  // A named profile comes back as given, without being looked for in the configuration folder,
  // which does not exist yet.
  EXPECT_EQ(profilFinden("mine.toml"), "mine.toml");
  // An ofstream creates a file but not its folders, so these have to come first.
  std::filesystem::create_directories(ordner + "/ostrel");
  // The stream is a temporary and closes at the end of this statement, so the file is complete
  // before profilFinden looks for it.
  std::ofstream(ordner + "/ostrel/profile.toml") << simProfilText();
  EXPECT_EQ(profilFinden(""), ordner + "/ostrel/profile.toml");
  EXPECT_EQ(profilFinden("mine.toml"), "mine.toml") << "the option wins";
  // The environment belongs to the whole process; left set, it would point later tests at a folder
  // that is about to be deleted.
  unsetenv("XDG_CONFIG_HOME");
  std::filesystem::remove_all(ordner);
}

// Covers scales where a step is not a finite decimal of a millimetre, down to 0.7 steps/mm, where
// one step is about 1.43 mm.
TEST(Umrechnung, RoundTripsWithInvertedAxesAndFractionalStepsPerMm) {
  for (double spm : {80.0, 53.333333, 0.7, 1600.0}) {
    for (bool invertiert : {false, true}) {
      TAchsProfil a;
      a.schritteProMm = spm;
      a.richtungInvertiert = invertiert;
      for (int64_t s : {int64_t{0}, int64_t{1}, int64_t{-1}, int64_t{12345}, int64_t{-987654}}) {
        // Steps to millimetres and back must give the same integer. The product may land a hair
        // below it in floating point, so a conversion that cut off the fraction could come out one
        // step short.
        EXPECT_EQ(mmZuSchritte(a, schritteZuMm(a, s)), s) << spm;
        // Inversion is a change of sign, so applying it twice gives the start value; the same
        // function therefore serves both directions between axis and motor steps.
        EXPECT_EQ(motorSchritte(a, motorSchritte(a, s)), s);
        EXPECT_EQ(motorSchritte(a, s), invertiert ? -s : s);
      }
    }
  }
}

TEST(Umrechnung, TenThousandJogsDoNotDrift) {
  // Jogs of 0.01 mm at 53.333 steps/mm are 0.5333 steps each: rounding each
  // increment would lose 4666 steps over 10000 jogs.
  TAchsProfil a;
  a.schritteProMm = 53.333333;
  a.richtungInvertiert = true;
  double zielMm = 0;
  int64_t position = 0, motor = 0;
  for (int i = 0; i < 10000; ++i) {
    zielMm = schritteZuMm(a, position) + 0.01;  // jog: from where it stands
    const int64_t ziel = mmZuSchritte(a, zielMm);
    // The motor gets the difference between two rounded absolute positions, not a rounded
    // increment. The differences add up to the last position, so motor and belief cannot part,
    // whatever the rounding of a single jog was.
    motor += motorSchritte(a, ziel - position);
    position = ziel;
  }
  // Each jog rounds its absolute target, so the error stays below a step
  // per jog relative to its start and the motor and the belief agree.
  EXPECT_EQ(motor, -position);
  // Forward and back 10000 times ends where it started.
  int64_t p = 0;
  double mm = 0;
  for (int i = 0; i < 10000; ++i) {
    mm += 0.0137;
    // Converted afresh from the running millimetre value each time, so the rounding of one pass
    // does not enter the next.
    p = mmZuSchritte(a, mm);
  }
  for (int i = 0; i < 10000; ++i) mm -= 0.0137;
  // 137 mm x 53.333333 is about 7306.67 steps, well away from the rounding edge at 7306.5, so the
  // tiny error of 10000 floating-point additions cannot change the result.
  EXPECT_EQ(p, mmZuSchritte(a, 137.0));
  // The sum need not return to exactly 0.0, but what is left is far less than half a step.
  EXPECT_EQ(mmZuSchritte(a, mm), 0);
}

TEST(Weg, ExactlyAtTheLimitPassesOneStepPastIsRefused) {
  TProfil p = simProfil();
  // 150 mm x 53.333333 is 7999.99995, which rounds to 8000 steps. The limit is held in whole
  // steps, and step 8000 counts as inside although it lies a fraction of a micrometre past 150 mm.
  p.achsen[1].schritteProMm = 53.333333;  // the upper end is no whole step
  const TWegSchritte y = wegSchritte(p.achsen[1]);
  // The last argument says which axes are homed; here all three are checked.
  const std::array<bool, 3> alle{true, true, true};
  EXPECT_EQ(y.max, mmZuSchritte(p.achsen[1], 150.0));
  // An empty result means the target is allowed. X at 20000 steps is 200 mm at 100 steps/mm, so
  // this target and the next one put the axes on their end points.
  EXPECT_FALSE(wegPruefen(p, {20000, y.max, 0}, alle));
  EXPECT_FALSE(wegPruefen(p, {0, y.min, 8000}, alle));

  const auto oben = wegPruefen(p, {0, y.max + 1, 0}, alle);
  ASSERT_TRUE(oben);
  // Axes are counted from 0, so 1 is Y.
  EXPECT_EQ(oben->achse, 1u);
  EXPECT_TRUE(oben->oben);
  // The excess is counted from the last allowed step. Counted from 150 mm it would be about
  // 0.0000009 mm larger, which the tolerance of 1e-9 would not accept.
  EXPECT_NEAR(oben->ueberMm, 1 / 53.333333, 1e-9);
  // Step 8001 / 53.333333 is 150.01875 mm, printed as 150.019. The 32 characters compared end just
  // after "mm ", which leaves the rest of the sentence open.
  EXPECT_EQ(wegVerstossText(p, {0, y.max + 1, 0}, *oben).substr(0, 32), "soft limit: Y target 150.019 mm ");

  const auto unten = wegPruefen(p, {0, 0, -1}, alle);
  ASSERT_TRUE(unten);
  EXPECT_EQ(wegVerstossText(p, {0, 0, -1}, *unten), "soft limit: Z target -0.01 mm is 0.01 mm below travel_min_mm 0 mm");
  EXPECT_FALSE(wegPruefen(p, {0, 0, -1}, {true, true, false})) << "unhomed axes are not checked";
}

// Works through fahrtRaten, which takes the steps per axis and a path feed in mm/min and gives the
// step rates of the axis with the most steps. Its ramp length then goes into lptRampeBerechnen, so
// the acceleration is checked on the ramp that results and not on the length alone.
TEST(Vorschub, FeedLimitedByEveryAxisAndRampByAcceleration) {
  const TProfil p = simProfil();  // 100 steps/mm; X max 6000, Z max 3000 mm/min
  // X alone at 600 mm/min: 1000 steps/s; start 120 mm/min: 200 steps/s.
  auto r = fahrtRaten(p, {10000, 0, 0}, 600);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->arbeitsFreq, 1000);
  EXPECT_EQ(r->startFreq, 200);
  EXPECT_NEAR(r->vorschubMmMin, 600, 1e-9);
  // The ramp the vector move makes of it keeps the acceleration at its top,
  // slope x rate, within 500 mm/s^2 = 50000 steps/s^2, and uses most of it.
  const TlptRampe rampe = lptRampeBerechnen(r->startFreq, r->arbeitsFreq, r->rampenLaenge, 10000);
  EXPECT_LE(rampe.steilheit * rampe.arbeitsFreq, 50000.0);
  EXPECT_GT(rampe.steilheit * rampe.arbeitsFreq, 45000.0);

  // Too fast a feed: Z's 3000 mm/min caps a Z-only move.
  r = fahrtRaten(p, {0, 0, 5000}, 100000);
  ASSERT_TRUE(r);
  // 3000 mm/min is 50 mm/s, and at 100 steps/mm that makes 5000 steps/s.
  EXPECT_EQ(r->arbeitsFreq, 5000);
  EXPECT_NEAR(r->vorschubMmMin, 3000, 1e-9);

  // A diagonal: path feed 6000 would drive Z at 6000 x 1/sqrt(2) > 3000, so
  // Z's limit sets the duration; X leads with as many steps.
  r = fahrtRaten(p, {4000, 0, 4000}, 6000);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->arbeitsFreq, 5000);
  // Each axis covers 40 mm, and Z needs 0.8 s for it at 50 mm/s. The path is 56.57 mm long, so the
  // feed reached is 70.7 mm/s or about 4243 mm/min, which is what is reported in place of the 6000
  // asked for.
  EXPECT_NEAR(r->vorschubMmMin, 3000 * std::sqrt(2.0), 1e-6);
  // The ramp respects Z's 300 mm/s^2, the weaker axis.
  const TlptRampe diag = lptRampeBerechnen(r->startFreq, r->arbeitsFreq, r->rampenLaenge, 4000);
  // 300 mm/s^2 x 100 steps/mm gives the bound of 30000 steps/s^2.
  EXPECT_LE(diag.steilheit * diag.arbeitsFreq, 30000.0);

  EXPECT_FALSE(fahrtRaten(p, {0, 0, 0}, 600)) << "nothing to move";
  // No feed: the fastest the profile allows.
  r = fahrtRaten(p, {10000, 0, 0}, 0);
  ASSERT_TRUE(r);
  // X's limit of 6000 mm/min is 100 mm/s, hence 10000 steps/s.
  EXPECT_EQ(r->arbeitsFreq, 10000);
  // A feed far below the start rate: the move runs at the feed throughout.
  r = fahrtRaten(p, {1000, 0, 0}, 6);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->arbeitsFreq, 10);
  // 6 mm/min is 0.1 mm/s or 10 steps/s, far below the usual start of 200. The start rate has to
  // come down with it, or the move would begin faster than its own feed.
  EXPECT_EQ(r->startFreq, 10);
}

// ------------------------------------------------------------------ store ----

class Lager : public ::testing::Test {
 protected:
  // Gives each test an empty state folder of its own. The process id keeps test processes running
  // side by side apart, and XDG_STATE_HOME has to be set before lagerPfad, because the path is
  // built from it.
  void SetUp() override {
    ordner = ::testing::TempDir() + "ostrel_lager_" + std::to_string(getpid());
    std::filesystem::remove_all(ordner);
    setenv("XDG_STATE_HOME", ordner.c_str(), 1);
    pfad = lagerPfad("sim", 0xDF88);
  }
  void TearDown() override {
    unsetenv("XDG_STATE_HOME");
    std::filesystem::remove_all(ordner);
  }
  // Puts any bytes in the store's place, past lagerSchreiben and its checks. It makes the folder
  // itself, since no regular write may have done so yet; binary mode keeps the bytes as given.
  void roh(const std::string& text) {
    std::filesystem::create_directories(ordner + "/ostrel");
    std::ofstream(pfad, std::ios::binary) << text;
  }
  // Files in the store's folder other than the store and its lock.
  std::vector<std::string> uebrige() const {
    std::vector<std::string> n;
    // The iterator throws if the folder does not exist, so a test must have written to the store
    // before it calls this.
    for (const auto& e : std::filesystem::directory_iterator(ordner + "/ostrel")) {
      const std::string name = e.path().filename().string();
      if (name != "sim-0xDF88.json" && name != "sim-0xDF88.json.lock") n.push_back(name);
    }
    return n;
  }
  std::string ordner, pfad;
  // The port's name as the store records it. It is handed to both reading and writing, and a file
  // that carries another name is refused.
  const std::string port = lagerPort("sim", 0xDF88);
};

TEST_F(Lager, FreshWriteReadAndAtomicReplacement) {
  EXPECT_EQ(pfad, ordner + "/ostrel/sim-0xDF88.json");
  TLagerLesung l = lagerLesen(pfad, port);
  EXPECT_TRUE(l.bekannt) << "no store yet: a fresh machine";
  EXPECT_EQ(l.stand.referenziert, (std::array<bool, 3>{}));

  TLagerStand s;
  s.schritte = {1000, -2, 300};
  s.referenziert = {true, false, true};
  s.simPosition = TAchsWerte{1, 2, 3};
  std::string fehler;
  ASSERT_TRUE(lagerSchreiben(pfad, port, s, fehler)) << fehler;
  // The word struct is needed here, because stat is also the name of the function called below.
  struct stat vorher {};
  ASSERT_EQ(stat(pfad.c_str(), &vorher), 0);
  s.schritte[0] = 1001;
  ASSERT_TRUE(lagerSchreiben(pfad, port, s, fehler)) << fehler;
  struct stat nachher {};
  ASSERT_EQ(stat(pfad.c_str(), &nachher), 0);
  // The old file still exists while its replacement is being written, so the two cannot share an
  // inode number; an equal number would mean the old file had been overwritten.
  EXPECT_NE(vorher.st_ino, nachher.st_ino) << "replaced by rename, never rewritten in place";
  // The mask removes the file type bits and leaves the permissions: read and write for the owner,
  // nothing for others.
  EXPECT_EQ(nachher.st_mode & 0777, 0600u);
  EXPECT_TRUE(uebrige().empty()) << "no temporary file left behind";

  l = lagerLesen(pfad, port);
  EXPECT_TRUE(l.bekannt) << l.warnung;
  EXPECT_EQ(l.stand.schritte, (TAchsWerte{1001, -2, 300}));
  EXPECT_EQ(l.stand.referenziert, (std::array<bool, 3>{true, false, true}));
  EXPECT_EQ(l.stand.simPosition, (TAchsWerte{1, 2, 3}));

  // Moving mark: position unknown, nothing homed.
  s.bewegt = true;
  // The record still carries steps and homed axes; the reader has to drop the homed flags because
  // of the mark alone.
  ASSERT_TRUE(lagerSchreiben(pfad, port, s, fehler));
  l = lagerLesen(pfad, port);
  EXPECT_FALSE(l.bekannt);
  EXPECT_EQ(l.stand.referenziert, (std::array<bool, 3>{}));
  EXPECT_NE(l.warnung.find("position unknown"), std::string::npos);
}

TEST_F(Lager, CorruptOrForeignFilesAreReportedAndNeverTrusted) {
  const std::string gut = R"({"format":"ostrel-position","version":1,"port":"sim 0xDF88","state":"idle",)"
                          R"("position_steps":[1,2,3],"homed":[true,true,true]})";
  roh(gut);
  // Shows that the base text is accepted, so a refusal further down comes from the one change made
  // to it.
  ASSERT_TRUE(lagerLesen(pfad, port).bekannt);
  // From no JSON at all, through JSON of the wrong shape or type, to a well-formed store of
  // another port or version. The text with a zero byte in front needs its explicit length, since a
  // string built from the bare literal would end at that byte and repeat the empty case.
  const std::string faelle[] = {
      "",
      "{",
      std::string("\0\xff\xfe garbage", 12),
      "[1,2,3]",
      R"({"format":5})",
      ersetzt(gut, "\"version\":1", "\"version\":2"),
      ersetzt(gut, "[1,2,3]", "[1,2]"),
      ersetzt(gut, "[1,2,3]", "[1,2,\"3\"]"),
      ersetzt(gut, "[1,2,3]", "[1,2,3.5]"),
      ersetzt(gut, "[true,true,true]", "[true,1,true]"),
      ersetzt(gut, "\"idle\"", "\"resting\""),
      ersetzt(gut, "sim 0xDF88", "ppdev 0x0378"),
      ersetzt(gut, "\"format\":\"ostrel-position\"", "\"format\":\"something-else\""),
      std::string(100000, ' '),
  };
  for (const std::string& text : faelle) {
    roh(text);
    const TLagerLesung l = lagerLesen(pfad, port);
    EXPECT_FALSE(l.bekannt) << text.substr(0, 80);
    // An axis taken for homed would have its soft limits checked against a position nobody knows,
    // so a refused file must not leave a single flag set. The warning has to name the file as
    // well.
    EXPECT_EQ(l.stand.referenziert, (std::array<bool, 3>{})) << text.substr(0, 80);
    EXPECT_NE(l.warnung.find(pfad), std::string::npos) << l.warnung;
  }
  // The last case left a file here, and a folder cannot be created under the same name while it
  // exists.
  std::filesystem::remove(pfad);
  std::filesystem::create_directories(pfad);  // a folder where the file should be
  EXPECT_FALSE(lagerLesen(pfad, port).bekannt);
}

TEST_F(Lager, TwoWritersNeverLeaveAMixedOrPartFile) {
  // Two processes replace the store 100 times each, while this one reads it.
  auto schreiber = [&](int64_t wert) {
    TLagerStand s;
    // All three axes carry the writer's own number, so a file put together from two writes would
    // show as unequal values.
    s.schritte = {wert, wert, wert};
    std::string fehler;
    for (int i = 0; i < 100; ++i)
      if (!lagerSchreiben(pfad, port, s, fehler)) _exit(1);
    // The child leaves by _exit so that it neither returns into the test nor runs the parent's
    // exit handlers or flushes copied output buffers. Its status tells the parent whether all
    // writes succeeded.
    _exit(0);
  };
  TLagerStand s;
  std::string fehler;
  // Puts a complete store with zeros in place before the writers start, which is why 0 is accepted
  // next to 111 and -222 below.
  ASSERT_TRUE(lagerSchreiben(pfad, port, s, fehler));
  const pid_t a = fork();
  if (a == 0) schreiber(111);
  const pid_t b = fork();
  if (b == 0) schreiber(-222);
  int gelesen = 0;
  for (;; ++gelesen) {
    const TLagerLesung l = lagerLesen(pfad, port);
    ASSERT_TRUE(l.bekannt) << l.warnung;
    const int64_t w = l.stand.schritte[0];
    ASSERT_TRUE(w == 0 || w == 111 || w == -222) << w;
    EXPECT_EQ(l.stand.schritte, (TAchsWerte{w, w, w}));
    int status = 0;
    // With WNOHANG this returns 0 while the first writer is still running, so reading goes on
    // until it has ended. The second is then waited for without a limit.
    if (waitpid(a, &status, WNOHANG) == a) {
      EXPECT_EQ(status, 0);
      ASSERT_EQ(waitpid(b, &status, 0), b);
      EXPECT_EQ(status, 0);
      break;
    }
  }
  // Both writers have ended by now; checked any earlier, a temporary file still in use could be
  // taken for one left behind.
  EXPECT_TRUE(uebrige().empty());
}

}  // namespace
