// ostrelctl's contract, run in-process: outputs, exit status, and that bad
// usage is refused before the driver starts.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ctl_befehle.h"
#include "ctl_im_prozess.h"
#include "lpt_treiber.h"
#include "optionen.h"
#include "ostrel_version.h"
#include "start_optionen.h"
#include "zahlen.h"

namespace {

// Checks what ostrelctl promises its caller: exact output, exit status 0, 1 or 2, and one-line
// messages for refused input. Most of it goes through ctl() in the test process, with run files
// that Skript writes and removes; the last tests call the option and number readers directly. The
// driver is state shared by the whole process, so tests that prove no driver was started first set
// it to null and look at it again after the call.
int zeilen(const std::string& s) { return static_cast<int>(std::count(s.begin(), s.end(), '\n')); }

// A run file in the test's temporary folder, removed at the end.
struct Skript {
  std::string pfad;
  // The stream closes at the end of its statement, so the whole content can be read as soon as the
  // object exists.
  Skript(const std::string& name, const std::string& inhalt) : pfad(::testing::TempDir() + name) {
    std::ofstream(pfad) << inhalt;
  }
  ~Skript() { std::remove(pfad.c_str()); }
};

}  // namespace

TEST(Ctl, InputsAufDerSimuliertenMaschine) {
  const Lauf l = ctl({"--driver=sim", "inputs"});
  EXPECT_EQ(l.status, 0);
  // Compared whole, so an added, missing or reordered line fails too.
  EXPECT_EQ(l.aus,
            "pin10: high\npin11: high\npin12: high\npin13: high\npin15: high\n"
            "reference: inactive\npositions: X=3000 Y=2000 Z=1000\n");
  EXPECT_EQ(l.err, "") << "nothing the user must know";

  const Lauf v = ctl({"--driver=sim", "-v", "inputs"});
  // -v may add only to standard error: a script that reads standard output sees the same text with
  // or without it.
  EXPECT_EQ(v.aus, l.aus);
  EXPECT_EQ(v.err, "ostrelctl: driver sim (asked for): simulated card at 0xDF88\n");
}

TEST(Ctl, Version) {
  for (std::string_view arg : {"--version", "inputs"}) {
    // An earlier test in this process may have left a driver behind; without this the null check
    // below would prove nothing.
    WinIoSetTreiber(nullptr);
    const Lauf l = ctl({"--version", arg});
    EXPECT_EQ(l.status, 0);
    EXPECT_EQ(l.aus, "ostrelctl " + std::string(kOstrelVersion) + "\n");
    EXPECT_TRUE(l.err.empty());
    EXPECT_EQ(WinIoTreiber(), nullptr);
  }
  const auto j = nlohmann::json::parse(ctl({"--driver=sim", "--json", "inputs"}).aus);
  EXPECT_EQ(j["version"], kOstrelVersion);
  EXPECT_TRUE(j.contains("scheduling")) << "the worker's scheduling, null until a worker ran";
}

TEST(Ctl, JsonMitTreiberAdresseUndPositionen) {
  // Options are mixed in between the operands and after them: they are taken out first, and output
  // still gets 16 and reset as its two operands.
  const Lauf l = ctl({"output", "16", "--json", "reset", "--driver=sim"});
  ASSERT_EQ(l.status, 0) << l.err;
  const auto j = nlohmann::json::parse(l.aus);
  EXPECT_EQ(j["driver"], "sim");
  EXPECT_EQ(j["address"], "0xDF88");
  EXPECT_EQ(j["output"]["pin"], 16);
  EXPECT_EQ(j["output"]["level"], "high") << "pin 16 follows its control bit";
  EXPECT_EQ(j["positions"], (nlohmann::json{{"x", 3000}, {"y", 2000}, {"z", 1000}}));

  // Pin 1 reports high after set, pin 16 above after reset: the level is that of the pin and can't
  // be read from the word given.
  const auto j2 = nlohmann::json::parse(ctl({"--driver=sim", "--json", "output", "1", "set"}).aus);
  EXPECT_EQ(j2["output"]["level"], "high");
}

TEST(Ctl, SimulierteMaschineMitAndererVerdrahtungUndAdresse) {
  // Both options are needed and must agree: one places the simulated card, the other selects the
  // address to talk to. The address is hexadecimal with or without 0x.
  const Lauf l = ctl({"--driver=sim", "--sim-base=0x378", "--address=378", "--ref=common",
                      "--active=high", "inputs"});
  EXPECT_EQ(l.status, 0) << l.err;
  EXPECT_NE(l.aus.find("reference: active"), std::string::npos)
      << "common input, active high: pin 11 idles high when nothing is pressed";
}

TEST(Ctl, FalscherAufrufBeruehrtKeinRegister) {
  const Skript unbekannt("falsch_befehl.run", "# job\nmove 1 2 3\n\n  jump 4\nmove 5 6 7\n");
  const Skript gross("falsch_zahl.run", "inputs\nmove 1 2 3000000000\n");
  const Skript global("falsch_global.run", "inputs --driver=sim\n");
  const Skript verschachtelt("falsch_run.run", "run other.run\n");
  const Skript nurOption("falsch_option.run", "--start=5\n");
  const std::string unbekanntMeldung = unbekannt.pfad + ":4: unknown command 'jump'";
  const std::string grossMeldung = gross.pfad + ":2: Z needs a decimal integer in the 32-bit range";
  const std::string globalMeldung = global.pfad + ":1: '--driver=sim' is an option of the whole run";
  const std::string verschachteltMeldung = verschachtelt.pfad + ":1: run files do not nest";
  const std::string nurOptionMeldung = nurOption.pfad + ":1: no command, only options";
  // args holds views, so the Skript objects whose paths it names are declared before the table and
  // live as long as it does.
  struct Fall {
    std::vector<std::string_view> args;
    std::string meldung;
  };
  // Each message need only occur within the error text. Some values lie just past a limit:
  // -2147483649 is one below the 32-bit range, 12345 has more than 16 bits, and a timeout of
  // 3000000 s is 3000000000 ms, above 2147483647. A base of FFFE would put the third register at
  // 10000, while FFFD still ends at FFFF.
  const Fall faelle[] = {
      {{"--driver=sim"}, "no command"},
      {{"--driver=sim", "jump"}, "unknown command 'jump'"},
      {{"--driver=sim", "jump", "--help"}, "unknown command 'jump'"},
      {{"--driver=sim", "output", "15", "set"}, "unknown output pin '15'"},
      {{"--driver=sim", "output", "1", "on"}, "output state is set or reset"},
      {{"--driver=sim", "output", "1", "set\nreset"}, "output state is set or reset, not 'set\\nreset'"},
      {{"--driver=sim", "output", "1"}, "output takes 2 operands, got 1"},
      {{"--driver=sim", "inputs", "7"}, "inputs takes 0 operands, got 1"},
      {{"--driver=sim", "inputs", "--fast=1"}, "unknown option '--fast' for inputs"},
      {{"--driver=sim", "-x", "inputs"}, "unknown option '-x'"},
      {{"--driver=sim", "move", "1", "2"}, "move takes 3 operands, got 2"},
      {{"--driver=sim", "move", "1", "two", "3"}, "Y needs a decimal integer in the 32-bit range, not 'two'"},
      {{"--driver=sim", "move", "3000000000", "0", "0"}, "X needs a decimal integer in the 32-bit range"},
      {{"--driver=sim", "move", "0", "0", "-2147483649"}, "Z needs a decimal integer in the 32-bit range"},
      {{"--driver=sim", "move", "1", "2", "3", "--ramp=1.5"}, "--ramp needs a decimal integer"},
      {{"--driver=sim", "home"}, "home takes 1 operand, got 0"},
      {{"--driver=sim", "home", "q"}, "unknown axis 'q'"},
      {{"--driver=sim", "home", "x", "--offset=ten"}, "--offset needs a decimal integer"},
      {{"--driver=sim", "address"}, "address takes 1 operand, got 0"},
      {{"--driver=sim", "address", "zz"}, "address needs a hexadecimal port address"},
      {{"--driver=sim", "address", "12345"}, "address needs a hexadecimal port address"},
      {{"--driver=sim", "wait-e1", "5"}, "wait-e1 takes 0 operands, got 1"},
      {{"--driver=sim", "wait-e1", "--timeout=soon"}, "--timeout needs seconds"},
      {{"--driver=sim", "wait-e1", "--timeout=-1"}, "--timeout needs seconds"},
      {{"--driver=sim", "wait-e1", "--timeout=3000000"}, "--timeout needs seconds"},
      {{"--driver=sim", "run"}, "run takes 1 operand, the file, and no option"},
      {{"--driver=sim", "run", unbekannt.pfad}, unbekanntMeldung},
      {{"--driver=sim", "run", gross.pfad}, grossMeldung},
      {{"--driver=sim", "run", global.pfad}, globalMeldung},
      {{"--driver=sim", "run", verschachtelt.pfad}, verschachteltMeldung},
      {{"--driver=sim", "run", nurOption.pfad}, nurOptionMeldung},
      {{"--driver=sim", "run", "/nonexistent/job.run"},
       "cannot read run file '/nonexistent/job.run': No such file or directory"},
      {{"--driver=floppy", "inputs"}, "unknown driver 'floppy'"},
      {{"--driver=sim", "--address=zz", "inputs"}, "--address needs a hexadecimal port address"},
      {{"--driver=sim", "--address=12345", "inputs"}, "--address needs"},
      {{"--driver=sim", "--ref=both", "inputs"}, "--ref is separate or common"},
      {{"--driver=sim", "--active=1", "inputs"}, "--active is low or high"},
      {{"--driver=sim", "--sim-base=-1", "inputs"}, "--sim-base needs"},
      {{"--driver=sim", "--sim-base=FFFE", "inputs"}, "--sim-base 'FFFE' leaves no room for the card's three registers"},
      {{"--driver=sim", "--sim-base=0xffff", "inputs"}, "(at most 0xFFFD)"},
      {{"--driver=sim", "--sim-x-start=abc", "inputs"}, "--sim-x-start needs a decimal integer in the 32-bit range"},
      {{"--driver=sim", "--sim-y-max=99999999999", "inputs"}, "--sim-y-max needs a decimal integer"},
      {{"--driver=sim", "--sim-wiring=both", "inputs"}, "--sim-wiring is separate or common, not 'both'"},
      {{"--driver=sim", "--sim-e1=1", "inputs"}, "--sim-e1 is low or high"},
      {{"--driver=sim", "--trace=", "inputs"}, "--trace needs a file name"},
      {{"--driver=sim", "--trace=/nonexistent/dir/t.vcd", "inputs"},
       "cannot write the trace to '/nonexistent/dir/t.vcd': No such file or directory"},
  };
  for (const Fall& f : faelle) {
    WinIoSetTreiber(nullptr);
    const Lauf l = ctl(f.args);
    EXPECT_EQ(l.status, 2) << f.meldung;
    // Counting line ends also proves the escaping: the operand with a line break in it must show
    // up as \n in the message, or this would be 2.
    EXPECT_EQ(zeilen(l.err), 1) << l.err;
    EXPECT_NE(l.err.find(f.meldung), std::string::npos) << l.err;
    EXPECT_EQ(WinIoTreiber(), nullptr) << "the driver was never set up for: " << f.meldung;
    EXPECT_TRUE(l.aus.empty());
  }
}

// Run files are read within the caps, and the trace never overwrites what
// the program reads nor follows a link someone planted.
TEST(Ctl, EingabenUndSpurWerdenGeschuetzt) {
  // 4096 characters and the line end. The cap leaves the line end out, so such a line is just
  // allowed.
  const std::string kommentar4096 = "#" + std::string(4095, 'x') + "\n";
  const Skript grenze("grenze.run", "inputs\n" + kommentar4096 + "inputs\n");
  const Skript zuLang("zu_lang.run", "inputs\n\n" + kommentar4096.substr(0, 4096) + "x\n");
  // 16 MiB of comment lines, then one byte more.
  std::string viel;
  while (viel.size() < (size_t{16} << 20)) viel += kommentar4096;
  // Cuts the overshoot of the loop to exactly 16777216 bytes. A comment line takes 4097 bytes with
  // its end, and 4095 of them make 16777215, so the last line is a lone #, still a valid comment.
  viel.resize(size_t{16} << 20);
  const Skript gerade("gerade.run", viel);
  const Skript zuGross("zu_gross.run", viel + "\n");
  const size_t letzteZeile = viel.size() / kommentar4096.size() + 1;
  struct Fall {
    std::string pfad;
    int status;
    std::string meldung;
  };
  // Files exactly at a cap must run, the same ones just above it must not. /dev/zero never ends
  // and has no line end, so this case finishes only if the line cap is applied while reading, not
  // after the line or the file is complete.
  const Fall faelle[] = {
      {grenze.pfad, 0, ""},
      {zuLang.pfad, 2, zuLang.pfad + ":3: line longer than 4096 bytes (the cap for input lines)"},
      {gerade.pfad, 0, ""},
      {zuGross.pfad, 2,
       zuGross.pfad + ":" + std::to_string(letzteZeile) + ": run file larger than 16 MiB (the cap for input files)"},
      {"/dev/zero", 2, "/dev/zero:1: line longer than 4096 bytes"},
  };
  for (const Fall& f : faelle) {
    WinIoSetTreiber(nullptr);
    const Lauf l = ctl({"--driver=sim", "run", f.pfad});
    EXPECT_EQ(l.status, f.status) << f.pfad << ": " << l.err;
    // An empty meldung marks a file that must be accepted; then only the status counts.
    if (!f.meldung.empty()) {
      EXPECT_NE(l.err.find(f.meldung), std::string::npos) << l.err;
      EXPECT_EQ(zeilen(l.err), 1) << l.err;
    }
  }

  // The trace on the run file, under its own name or another.
  const Skript lauf("spur_lauf.run", "inputs\n");
  // A hard link is the same file under a second name, so comparing paths would not reveal that the
  // trace hits the run file.
  const std::string anders = lauf.pfad + ".hart";
  ASSERT_EQ(link(lauf.pfad.c_str(), anders.c_str()), 0);
  const std::string ziel = ::testing::TempDir() + "spur_ziel.txt";
  std::ofstream(ziel) << "keep\n";
  const std::string verweis = ::testing::TempDir() + "spur_verweis.vcd";
  // symlink() fails if the name exists, so a link left by an earlier run goes first.
  std::remove(verweis.c_str());
  ASSERT_EQ(symlink(ziel.c_str(), verweis.c_str()), 0);
  const struct {
    std::string spur, meldung;
  } spuren[] = {
      {lauf.pfad, "which this program reads"},
      {anders, "which this program reads"},
      {verweis, "it is a symbolic link, which a trace does not follow"},
  };
  for (const auto& f : spuren) {
    WinIoSetTreiber(nullptr);
    const std::string spur = "--trace=" + f.spur;
    const Lauf l = ctl({"--driver=sim", spur, "run", lauf.pfad});
    EXPECT_EQ(l.status, 2) << l.err;
    EXPECT_NE(l.err.find(f.meldung), std::string::npos) << l.err;
    // The refusal must come before the driver starts, not when the trace is first written.
    EXPECT_EQ(WinIoTreiber(), nullptr);
  }
  // Read after all three attempts. Opening either file for writing with truncation would already
  // have emptied it, so the first line is enough to show the damage.
  std::ifstream r(lauf.pfad), z(ziel);
  std::string inhalt, zielInhalt;
  std::getline(r, inhalt);
  std::getline(z, zielInhalt);
  EXPECT_EQ(inhalt, "inputs") << "the run file is untouched";
  EXPECT_EQ(zielInhalt, "keep") << "the link's target is untouched";
  std::remove(anders.c_str());
  // remove() deletes the link itself, not what it points to; the target has its own call.
  std::remove(verweis.c_str());
  std::remove(ziel.c_str());
}

TEST(Ctl, TreiberOderPortNichtDa) {
  // The call is well formed, but the simulated card is at another address. That is status 1, a
  // failure of the machine, against 2 for wrong usage.
  const Lauf ohnePort = ctl({"--driver=sim", "--address=0x378", "inputs"});
  EXPECT_EQ(ohnePort.status, 1);
  EXPECT_EQ(ohnePort.err,
            "ostrelctl: No parallel port answers at address 0x0378. The simulated card is at 0xDF88.\n")
      << "the library's message in English, on one line";
  EXPECT_TRUE(ohnePort.aus.empty());

  // These cases count on a test machine where none of the real drivers can start. The fallback to
  // watch for is auto: it must report the failure and not move on to the simulated machine.
  for (std::string_view t : {"--driver=auto", "--driver=ppdev", "--driver=direct"}) {
    const Lauf l = ctl({t, "inputs"});
    EXPECT_EQ(l.status, 1) << t;
    EXPECT_NE(l.err.find("no Linux parallel-port driver started"), std::string::npos) << l.err;
    EXPECT_EQ(l.err.find("InitializeWinIo"), std::string::npos) << "the window's words, not the command line's: " << l.err;
    EXPECT_EQ(l.err.find("sim"), std::string::npos) << "never the simulated machine: " << l.err;
  }
}

TEST(Ctl, NegativeZahlenSindOperanden) {
  // "-1" is an operand, not an option: output then has a bad pin, not a bad
  // option.
  const Lauf l = ctl({"--driver=sim", "output", "-1", "set"});
  EXPECT_EQ(l.status, 2);
  EXPECT_NE(l.err.find("unknown output pin '-1'"), std::string::npos) << l.err;
}

TEST(Ctl, Hilfe) {
  const Lauf l = ctl({"--help"});
  EXPECT_EQ(l.status, 0);
  EXPECT_NE(l.aus.find("usage: ostrelctl"), std::string::npos);
  EXPECT_NE(l.aus.find("output PIN set|reset"), std::string::npos);
  EXPECT_NE(l.aus.find("--trace=FILE"), std::string::npos);
  EXPECT_NE(l.aus.find("--sim-{x,y,z}-start=N"), std::string::npos);

  // Walks the program's own command table, so a new command is covered without a change here. Its
  // usage line must be the very start of the output, which is what rfind with position 0 tests.
  for (const TCtlBefehl& b : ctlBefehle()) {
    WinIoSetTreiber(nullptr);
    const Lauf h = ctl({b.name, "--help"});
    EXPECT_EQ(h.status, 0) << b.name;
    EXPECT_EQ(h.aus.rfind("usage: ostrelctl [OPTIONS] " + std::string(b.aufruf) + "\n", 0), 0u) << h.aus;
    EXPECT_NE(h.aus.find(b.beschreibung), std::string::npos) << b.name;
    EXPECT_TRUE(h.err.empty());
    EXPECT_EQ(WinIoTreiber(), nullptr) << "help touches no driver";
  }
}

TEST(StartOptionen, SimulierteMaschineUndSpur) {
  // One object takes all the options in turn, so each must change its own field and leave the rest
  // alone.
  TStartOptionen o;
  std::string fehler;
  for (std::string_view arg : {"--sim-x-start=-7", "--sim-y-switch=12", "--sim-z-min=-3", "--sim-x-max=99",
                               "--sim-wiring=common", "--sim-pressed=high", "--sim-e1=low", "--sim-pin15=low",
                               "--trace=a.vcd", "--sim-base=378"})
    EXPECT_EQ(startOptionLesen(arg, o, fehler), TOptionErgebnis::Gelesen) << arg << ": " << fehler;
  // Only X was given: Y and Z keep their defaults 2000 and 1000. In the same way the switches
  // below differ from 0 in Y alone.
  EXPECT_EQ(o.sim.start, (std::array<int64_t, 3>{-7, 2000, 1000}));
  EXPECT_EQ(o.sim.schalter, (std::array<int64_t, 3>{0, 12, 0}));
  EXPECT_EQ(o.sim.min[2], -3);
  // --sim-z-min was set for Z only, so X must still have no lower limit.
  EXPECT_EQ(o.sim.min[0], sim::kOhneGrenzeUnten);
  EXPECT_EQ(o.sim.max[0], 99);
  EXPECT_EQ(o.sim.verdrahtung, sim::TVerdrahtung::Gemeinsam);
  EXPECT_EQ(o.sim.polaritaet, sim::TPolaritaet::GedruecktHigh);
  EXPECT_FALSE(o.sim.e1High);
  EXPECT_FALSE(o.sim.pin15High);
  EXPECT_EQ(o.spur, "a.vcd");
  EXPECT_EQ(o.sim.basis, 0x378);

  // Near misses and options of others are reported as foreign, not as errors. A known name without
  // = and a value is foreign too.
  for (std::string_view arg : {"--json", "--sim-x=3", "--sim-q-start=1", "--simx-start=1", "--sim-x-start"})
    EXPECT_EQ(startOptionLesen(arg, o, fehler), TOptionErgebnis::Fremd) << arg;
}

// The shared reader's contract: "--name=value" only, switches bare or short,
// and a number is an operand even with a minus sign.
TEST(Optionen, WertNurMitGleichheitszeichenZahlenSindOperanden) {
  bool json = false, v = false;
  std::string wert;
  // The switches set the variables they were given. The callback of --name decides about the
  // value: a returned text refuses it, nullopt accepts it.
  const std::vector<TOption> optionen{
      schalterOption("--json", json), schalterOption("--verbose", v, "-v"),
      wertOption("--name", [&](std::string_view w) -> std::optional<std::string> {
        // Returns before the assignment, so a refused value leaves the one accepted earlier in
        // place.
        if (w == "bad") return "bad value";
        wert = w;
        return std::nullopt;
      })};
  struct Fall {
    std::string_view arg;
    TOptionErgebnis ergebnis;
    bool operand;
  };
  // The order matters, since the variables keep what the cases leave in them. -v is a known switch
  // and -x an unknown one, but neither is an operand; -1000 is one because it is a number.
  const Fall faelle[] = {
      {"--name=x", TOptionErgebnis::Gelesen, false}, {"--name=", TOptionErgebnis::Gelesen, false},
      {"--name", TOptionErgebnis::Fremd, false},     {"--namex=1", TOptionErgebnis::Fremd, false},
      {"--name=bad", TOptionErgebnis::Fehler, false}, {"--json", TOptionErgebnis::Gelesen, false},
      {"--json=1", TOptionErgebnis::Fremd, false},   {"-v", TOptionErgebnis::Gelesen, false},
      {"-1000", TOptionErgebnis::Fremd, true},       {"move", TOptionErgebnis::Fremd, true},
      {"-x", TOptionErgebnis::Fremd, false},
  };
  for (const Fall& f : faelle) {
    std::string fehler;
    EXPECT_EQ(optionLesen(optionen, f.arg, fehler), f.ergebnis) << f.arg;
    EXPECT_EQ(istOperand(f.arg), f.operand) << f.arg;
  }
  EXPECT_TRUE(json);
  EXPECT_TRUE(v);
  EXPECT_EQ(wert, "");
}

TEST(Zahlen, SekundenAlsMillisekunden) {
  struct Fall {
    const char* text;
    std::optional<int32_t> ms;
  };
  // Digits after the third decimal do not round up: 1.2345 gives 1234. The largest value is
  // 2147483.647 s, which is INT32_MAX ms; one millisecond more is refused, not wrapped. A decimal
  // point needs digits on both sides, and signs, exponents and blanks are refused.
  const Fall faelle[] = {
      {"5", 5000},        {"0.25", 250},          {"1.2345", 1234}, {"0", 0},
      {"2147483.647", INT32_MAX}, {"2147483.648", std::nullopt}, {"99999999999", std::nullopt},
      {".5", std::nullopt}, {"5.", std::nullopt}, {"-1", std::nullopt}, {"1e3", std::nullopt},
      {"", std::nullopt},  {"1.2.3", std::nullopt}, {" 1", std::nullopt},
  };
  for (const Fall& f : faelle) EXPECT_EQ(sekundenAlsMsLesen(f.text), f.ms) << f.text;
}
