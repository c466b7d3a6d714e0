/*
 * Builds a new machine profile from command-line options, terminal answers or defaults, and writes
 * it as commented TOML. One TBefrager supplies each answer as text, zahl turns the numeric ones
 * into range-checked values, and these collect in one TAchseNeu per axis. The file's text is then
 * composed from them in memory and parsed by profilLesen before the output is opened, so rejected
 * answers create no file. A failed step throws TFehlerNeu, which ctlProfilNeu catches and turns
 * into one line on err and an exit status.
 */
#include "ctl_profil_neu.h"

#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ctl_befehle.h"
#include "datei_zugang.h"
#include "hex.h"
#include "lpt_adresse.h"
#include "lpt_geraete.h"
#include "profil.h"
#include "zahlen.h"
#include "zitat.h"

// The defaults in brackets are written out a second time as the standard answers in ctlProfilNeu,
// so a changed default has to be changed in both places.
const char* const kCtlProfilNeuHilfe =
    "check needs no port. A fault names the key, the file, its line and column; exit status 2.\n"
    "new asks for the machine on a terminal and writes a commented profile that check accepts;\n"
    "it asks, or takes as options (defaults in brackets):\n"
    "  --address=HEX            the port's base address [the first port found, else 0x378]\n"
    "  --pinout=dir-step|step-dir|pins\n"
    "                           dir-step: direction on 2/4/6, step on 3/5/7 [default];\n"
    "                           step-dir: step on 2/4/6, direction on 3/5/7; pins: --x-step-pin=N ...\n"
    "  --AXIS-motor-steps=N     full steps per revolution [200]\n"
    "  --AXIS-microsteps=N      the driver's microstepping [8]\n"
    "  --AXIS-lead-mm=MM        lead of the screw [5], or a belt:\n"
    "  --AXIS-belt-pitch-mm=MM --AXIS-pulley-teeth=N\n"
    "  --AXIS-travel-mm=MM      travel [X 300, Y 200, Z 60]\n"
    "  --AXIS-home=min|max      where the reference switch sits [min]\n"
    "  --step-rate=N            the highest step rate this PC holds, as ostrelctl latency reports it\n"
    "                           [20000]; each axis's fastest rate is 80 % of it\n"
    "  --acceleration-mm-s2=N   for every axis [300]\n"
    "AXIS is x, y or z. The file must not exist yet.\n"
    "test AXIS moves the axis back and forth (--distance=MM, default 10) at rising rates (--from=MM_MIN,\n"
    "default a quarter of its max_rate_mm_min, times --factor=F, default 1.25, up to --to=MM_MIN) and asks\n"
    "after each: Enter if the motor kept up, anything else if it stalled. It then offers to write the last\n"
    "rate that kept up, times --margin (default 0.8), as the axis's max_rate_mm_min into the profile.\n"
    "A stall leaves the axis's position unknown. On the simulated machine (--sim-stall-rate) each step\n"
    "says how many steps the simulated motor lost.";

namespace {

// The option name is also the key under which TBefrager looks for a value given on the command
// line.
struct TFrage {
  std::string option;   // without "--"
  std::string text;     // the question
  std::string standard; // the answer Enter takes
};

// Answers one question at a time and records which options were consumed, so that unbenutzt can
// name a leftover one at the end. It keeps references to the streams, which must outlive it.
class TBefrager {
 public:
  TBefrager(const TCtlAufruf& a, std::istream* ein, std::ostream& aus) : ein_(ein), aus_(aus) {
    // If a name occurs twice in the call, the later value wins.
    for (const auto& [n, w] : a.optionen) optionen_[n] = w;
  }

  // The option's value, else the terminal's answer, else the default.
  std::string antwort(const TFrage& f) {
    // A value from the command line is returned as it stands, even an empty one; only terminal
    // answers are trimmed and replaced by the default when blank.
    if (const auto it = optionen_.find(f.option); it != optionen_.end()) {
      benutzt_[f.option] = true;
      return it->second;
    }
    // Without an input stream nothing is printed or asked, so a run with no options at all takes
    // every default.
    if (ein_ == nullptr) return f.standard;
    aus_ << f.text << " [" << f.standard << "]: " << std::flush;
    std::string z;
    // At the end of input the remaining questions fall back to their defaults instead of failing.
    if (!std::getline(*ein_, z)) return f.standard;
    while (!z.empty() && (z.back() == '\r' || z.back() == ' ')) z.pop_back();
    while (!z.empty() && z.front() == ' ') z.erase(0, 1);
    return z.empty() ? f.standard : z;
  }
  // Asking here does not mark the option as used; only antwort does.
  bool gegeben(const std::string& option) const { return optionen_.count(option) != 0; }
  // An option no question took: a misspelt one.
  std::optional<std::string> unbenutzt() const {
    // Meaningful only after the last question, since an option counts as unused until its question
    // comes up. With several left over, the alphabetically first is returned.
    for (const auto& [n, w] : optionen_)
      if (!benutzt_.count(n)) return n;
    return std::nullopt;
  }

 private:
  std::istream* ein_;
  std::ostream& aus_;
  std::map<std::string, std::string> optionen_;
  std::map<std::string, bool> benutzt_;
};

// Thrown by zahl and ctlProfilNeu with the finished message, lacking only the program name that
// the catch block puts in front.
struct TFehlerNeu {
  std::string text;
};

// Parses an answer and throws TFehlerNeu unless it lies from von to bis, both included. The
// message names the option even when the value was typed at the terminal, so the user learns which
// option would set it.
double zahl(const std::string& option, const std::string& text, double von, double bis) {
  const std::optional<double> d = kommazahlLesen(text);
  // The comparison is negated as a whole so that a NaN, for which both tests are false, is refused
  // too.
  if (!d || !(*d >= von && *d <= bis)) {
    char t[96];
    std::snprintf(t, sizeof t, " is not a number from %g to %g", von, bis);
    throw TFehlerNeu{"--" + option + ": " + zitat(text) + t};
  }
  return *d;
}

// Formats a number for TOML with six significant digits. Whole numbers get ".0" so that they read
// as floats: 5 becomes "5.0", while 0.01 stays as it is and 1000000 becomes "1e+06", already a
// TOML float.
std::string text(double d) {
  char t[32];
  std::snprintf(t, sizeof t, "%.6g", d);
  std::string s = t;
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

// One axis's checked answers, held until all questions are done; weg is the axis's travel in mm.
struct TAchseNeu {
  double schritteProMm = 0;
  std::string herkunft;  // how steps_per_mm came about, for the comment
  double weg = 0;
  bool homeMax = false;
  int taktPin = 0, richtungPin = 0;
};

}  // namespace

// With ein null it runs without questions, on options and defaults alone. Returns kCtlOk once the
// profile is written, and kCtlFalscherAufruf for every TFehlerNeu, be it a bad answer or a failed
// write.
int ctlProfilNeu(const TCtlAufruf& a, std::istream* ein, std::ostream& aus, std::ostream& err) {
  const std::string datei = a.operanden.size() == 2 ? a.operanden[1] : "";
  TBefrager f(a, ein, aus);
  try {
    std::error_code ec;
    if (datei.empty()) throw TFehlerNeu{"profile new takes: new FILE [OPTIONS]"};
    // symlink_status does not follow links, so a dangling symbolic link also counts as existing
    // and is refused.
    if (std::filesystem::symlink_status(datei, ec).type() != std::filesystem::file_type::not_found)
      throw TFehlerNeu{"profile new: " + zitat(datei) + " exists already: give a new file"};
    // The port, with the ones the kernel knows.
    const auto geraete = lptParportGeraete({});
    std::string portStandard = "0x378";
    if (!geraete.empty()) {
      // The first port found becomes the default answer; the list is printed only when the address
      // is really going to be asked for.
      portStandard = hex4(geraete.front().basis);
      if (ein != nullptr && !f.gegeben("address"))
        aus << "ports found: " << lptGeraeteListe(geraete, "at") << "\n";
    } else if (ein != nullptr && !f.gegeben("address")) {
      aus << "no parallel port found by the kernel (is the parport_pc module loaded?)\n";
    }
    const std::string adresseText = f.antwort({"address", "port base address", portStandard});
    const std::optional<uint16_t> adresse = lptAdresseLesen(adresseText);
    if (!adresse || *adresse == 0) throw TFehlerNeu{"--address: " + zitat(adresseText) + " is no port address"};

    const std::string belegung =
        f.antwort({"pinout", "pin-out: dir-step (direction 2/4/6, step 3/5/7), step-dir (step 2/4/6, direction 3/5/7) or pins",
                   "dir-step"});
    if (belegung != "dir-step" && belegung != "step-dir" && belegung != "pins")
      throw TFehlerNeu{"--pinout: " + zitat(belegung) + ": must be dir-step, step-dir or pins"};

    const double schrittRate = zahl("step-rate", f.antwort({"step-rate",
        "the highest step rate this PC holds (ostrelctl latency reports it), steps/s", "20000"}), 100, 64000);
    const double beschleunigung = zahl("acceleration-mm-s2", f.antwort({"acceleration-mm-s2",
        "acceleration of every axis, mm/s^2 (start low; raise it once the machine runs)", "300"}), 1, 100000);

    std::array<TAchseNeu, 3> achsen;
    const std::array<const char*, 3> wegStandard{"300", "200", "60"};
    for (size_t i = 0; i < 3; ++i) {
      const std::string x(1, kAchsBuchstaben[i]);
      const std::string X(1, static_cast<char>(kAchsBuchstaben[i] - 'a' + 'A'));
      TAchseNeu& n = achsen[i];
      if (ein != nullptr) aus << "axis " << X << ":\n";
      const double motor = zahl(x + "-motor-steps", f.antwort({x + "-motor-steps", "  " + X + " motor: full steps per revolution", "200"}), 1, 100000);
      const double mikro = zahl(x + "-microsteps", f.antwort({x + "-microsteps", "  " + X + " driver: microsteps", "8"}), 1, 256);
      // Here weg is the distance moved per motor revolution, not the travel that n.weg holds.
      double weg = 0;
      // A belt when its options are given, or when the lead's answer says so.
      bool riemen = f.gegeben(x + "-belt-pitch-mm") || f.gegeben(x + "-pulley-teeth");
      std::string steigung;
      if (!riemen) {
        // Asked only when no belt option was given. A lead option next to a belt option is
        // therefore never consumed, and the unused-option check further down ends the run.
        steigung = f.antwort({x + "-lead-mm", "  " + X + " screw lead in mm, or belt for a belt drive", "5"});
        riemen = steigung == "belt";
      }
      if (riemen) {
        const double teilung = zahl(x + "-belt-pitch-mm", f.antwort({x + "-belt-pitch-mm", "  " + X + " belt pitch, mm", "2"}), 0.01, 100);
        const double zaehne = zahl(x + "-pulley-teeth", f.antwort({x + "-pulley-teeth", "  " + X + " pulley teeth", "20"}), 1, 1000);
        // A belt moves one pitch per tooth: 2 mm x 20 teeth gives 40 mm per revolution.
        weg = teilung * zaehne;
        n.herkunft = text(motor) + " steps x " + text(mikro) + " microsteps / (" + text(teilung) + " mm pitch x " +
                     text(zaehne) + " teeth)";
      } else {
        weg = zahl(x + "-lead-mm", steigung, 0.01, 1000);
        n.herkunft = text(motor) + " steps x " + text(mikro) + " microsteps / " + text(weg) + " mm lead";
      }
      // Steps per revolution over mm per revolution: 200 x 8 / 5 mm gives 320 steps/mm, and with
      // the 40 mm belt 40. The lower bounds passed to zahl keep the divisor above zero.
      n.schritteProMm = motor * mikro / weg;
      n.weg = zahl(x + "-travel-mm", f.antwort({x + "-travel-mm", "  " + X + " travel, mm", wegStandard[i]}), 1, 100000);
      const std::string home = f.antwort({x + "-home", "  " + X + " reference switch at the min or max end", "min"});
      if (home != "min" && home != "max") throw TFehlerNeu{"--" + x + "-home: " + zitat(home) + ": must be min or max"};
      n.homeMax = home == "max";
      // The two common orders, else pin by pin.
      const int paar = static_cast<int>(2 + 2 * i);
      // Each axis owns two neighbouring pins starting at paar, which is 2, 4 and 6 for x, y and z.
      // With dir-step, y gets direction 4 and step 5; step-dir swaps them. For pins, the dir-step
      // order serves as the default answers.
      n.richtungPin = belegung == "step-dir" ? paar + 1 : paar;
      n.taktPin = belegung == "step-dir" ? paar : paar + 1;
      if (belegung == "pins") {
        n.taktPin = static_cast<int>(zahl(x + "-step-pin", f.antwort({x + "-step-pin", "  " + X + " step pin (2 to 9)", std::to_string(paar + 1)}), 2, 9));
        n.richtungPin = static_cast<int>(zahl(x + "-dir-pin", f.antwort({x + "-dir-pin", "  " + X + " direction pin (2 to 9)", std::to_string(paar)}), 2, 9));
      }
    }
    // Has to come after the axis loop, because which questions are asked depends on earlier
    // answers. A step-pin option without pinout=pins is caught here as well.
    if (const auto u = f.unbenutzt()) throw TFehlerNeu{"profile new has no option --" + *u};

    // The profile, commented.
    std::string t =
        "# Ostrel machine profile written by ostrelctl profile new. Check it with\n"
        "#   ostrelctl profile check " + datei + "\n"
        "# then home one axis at a time, slowly, with a hand on the E-stop.\n"
        "# profiles/example.toml (/usr/share/ostrel/profiles/ when installed)\n"
        "# explains every key.\n\n"
        "[port]\ndriver = \"auto\"\naddress = \"" + hex4(*adresse) + "\"\n";
    for (size_t i = 0; i < 3; ++i) {
      const TAchseNeu& n = achsen[i];
      // 80 % of what this PC holds, within what the step loop runs.
      const double maxSchritte = std::min(schrittRate * 0.8, 64000.0);
      // Steps/s over steps/mm, times 60, gives mm/min: 16000 / 320 x 60 = 3000 with the defaults.
      // Rounding down keeps the axis within the 80 %.
      const double maxRate = std::floor(maxSchritte / n.schritteProMm * 60);
      const double startRate = std::max(1.0, std::floor(std::min(maxRate, 30.0 * 60 / 10)));  // 3 mm/s at most
      // Reference runs go at 600 mm/min at most, or at the axis's own maximum if that is lower,
      // but not below 1.
      const double refRate = std::max(1.0, std::floor(std::min(maxRate, 600.0)));
      t += "\n[axis." + std::string(1, kAchsBuchstaben[i]) + "]\n";
      t += "# " + n.herkunft + "\n";
      t += "steps_per_mm = " + text(n.schritteProMm) + "\n";
      t += n.homeMax ? "# The switch sits at the max end: the reference run goes towards +mm.\n"
                       "# Should a move go the wrong way, flip dir_inverted (the wiring), not this.\n"
                       "direction_inverted = true\n"
                     : "direction_inverted = false\n";
      t += "start_rate_mm_min = " + text(startRate) + "\n";
      t += "# 80 % of the step rate this PC holds (" + text(schrittRate) + " steps/s)\n";
      t += "max_rate_mm_min = " + text(maxRate) + "\n";
      t += "acceleration_mm_s2 = " + text(beschleunigung) + "\n";
      t += "travel_min_mm = 0.0\ntravel_max_mm = " + text(n.weg) + "\n";
      // The position at the switch is the end where it sits: 0 at the min end, the full travel at
      // the max end, such as 300.0 for a default X.
      t += "home_position_mm = " + text(n.homeMax ? n.weg : 0.0) + "\n";
      t += "reference_rate_mm_min = " + text(refRate) + "\nreference_offset_mm = 1.0\n";
      t += "step_pin = " + std::to_string(n.taktPin) + "\nstep_inverted = false\n";
      t += "dir_pin = " + std::to_string(n.richtungPin) + "\ndir_inverted = false\n";
    }
    // The safe height stays within 0 and the travel: with 60 mm it is 59.0 for a switch at the max
    // end and 5.0 at the min end. Since the travel is at least 1 mm, subtracting 1 cannot go
    // negative.
    const double zWeg = achsen[2].weg;
    t += "\n[machine]\nhoming_order = \"zxy\"\ndirection_setup_us = 5\nstep_pulse_us = 4\n"
         "arc_tolerance_mm = 0.01\n# a clear Z height for a resume: near the top of Z's travel\n"
         "safe_z_mm = " + text(achsen[2].homeMax ? zWeg - 1 : std::min(zWeg, 5.0)) + "\n"
         "path_mode = \"blend\"\njunction_deviation_mm = 0.01\n";
    t += "\n[outputs]\n# output pins 1, 14, 16 or 17 for these, 0 for none\n"
         "spindle_pin = 0\nspindle_dir_pin = 0\nflood_pin = 0\nmist_pin = 0\n";
    t += "\n# The breakout board's charge pump, enable and spindle PWM: see the\n"
         "# [board] table in profiles/example.toml.\n";

    // What profile check would say, before anything is written.
    std::string fehler;
    // The profile is checked with the same parser that reads it back, so combinations which zahl
    // cannot judge one by one are refused while no file exists yet.
    if (!profilLesen(t, datei, fehler)) throw TFehlerNeu{"these answers make no valid profile: " + fehler};
    const TDateiFd fd = ausgabeOeffnen(datei, "profile", fehler);
    if (!fd) throw TFehlerNeu{fehler};
    if (!ausgabeSchreiben(fd.fd(), t)) throw TFehlerNeu{"cannot write profile " + zitat(datei) + ": " + std::strerror(errno)};
    // Parses the text just written once more to describe it; the dereference below relies on the
    // same text having been accepted above.
    const auto p = profilLesen(t, datei, fehler);
    aus << "profile written: " << datei << "\n" << profilBeschreibung(*p);
  } catch (const TFehlerNeu& e) {
    err << "ostrelctl: " << e.text << "\n";
    return kCtlFalscherAufruf;
  }
  return kCtlOk;
}
