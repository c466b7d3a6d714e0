// ostrelctl's contract, run in-process: outputs, exit status, and that bad
// usage is refused before the driver starts.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ctl_haupt.h"
#include "lpt_treiber.h"

namespace {

struct Lauf {
  int status;
  std::string aus, err;
};

Lauf ctl(std::vector<std::string_view> args) {
  std::ostringstream aus, err;
  const int status = ctlHaupt(args, aus, err);
  return {status, aus.str(), err.str()};
}

int zeilen(const std::string& s) { return static_cast<int>(std::count(s.begin(), s.end(), '\n')); }

}  // namespace

TEST(Ctl, InputsAufDerSimuliertenMaschine) {
  const Lauf l = ctl({"--driver=sim", "inputs"});
  EXPECT_EQ(l.status, 0);
  EXPECT_EQ(l.aus,
            "pin10: high\npin11: high\npin12: high\npin13: high\npin15: high\n"
            "reference: inactive\npositions: X=3000 Y=2000 Z=1000\n");
  EXPECT_EQ(l.err, "ostrelctl: driver sim (asked for): simulated card at 0xDF88\n");
}

TEST(Ctl, JsonMitTreiberAdresseUndPositionen) {
  const Lauf l = ctl({"output", "16", "--json", "reset", "--driver=sim"});
  ASSERT_EQ(l.status, 0) << l.err;
  const auto j = nlohmann::json::parse(l.aus);
  EXPECT_EQ(j["driver"], "sim");
  EXPECT_EQ(j["address"], "0xDF88");
  EXPECT_EQ(j["output"]["pin"], 16);
  EXPECT_EQ(j["output"]["level"], "high") << "pin 16 follows its control bit";
  EXPECT_EQ(j["positions"], (nlohmann::json{{"x", 3000}, {"y", 2000}, {"z", 1000}}));

  const auto j2 = nlohmann::json::parse(ctl({"--driver=sim", "--json", "output", "1", "set"}).aus);
  EXPECT_EQ(j2["output"]["level"], "high");
}

TEST(Ctl, SimulierteMaschineMitAndererVerdrahtungUndAdresse) {
  const Lauf l = ctl({"--driver=sim", "--sim-base=0x378", "--address=378", "--ref=common",
                      "--active=high", "inputs"});
  EXPECT_EQ(l.status, 0) << l.err;
  EXPECT_NE(l.aus.find("reference: active"), std::string::npos)
      << "common input, active high: pin 11 idles high when nothing is pressed";
}

TEST(Ctl, FalscherAufrufBeruehrtKeinRegister) {
  struct Fall {
    std::vector<std::string_view> args;
    const char* meldung;
  };
  const Fall faelle[] = {
      {{"--driver=sim"}, "no command"},
      {{"--driver=sim", "jump"}, "unknown command 'jump'"},
      {{"--driver=sim", "output", "15", "set"}, "unknown output pin '15'"},
      {{"--driver=sim", "output", "1", "on"}, "output state is set or reset"},
      {{"--driver=sim", "output", "1"}, "output takes 2 operands, got 1"},
      {{"--driver=sim", "inputs", "7"}, "inputs takes 0 operands, got 1"},
      {{"--driver=sim", "inputs", "--fast=1"}, "unknown option '--fast' for inputs"},
      {{"--driver=sim", "-x", "inputs"}, "unknown option '-x'"},
      {{"--driver=floppy", "inputs"}, "unknown driver 'floppy'"},
      {{"--driver=sim", "--address=zz", "inputs"}, "--address needs a hexadecimal port address"},
      {{"--driver=sim", "--address=12345", "inputs"}, "--address needs"},
      {{"--driver=sim", "--ref=both", "inputs"}, "--ref is separate or common"},
      {{"--driver=sim", "--active=1", "inputs"}, "--active is low or high"},
      {{"--driver=sim", "--sim-base=-1", "inputs"}, "--sim-base needs"},
  };
  for (const Fall& f : faelle) {
    WinIoSetTreiber(nullptr);
    const Lauf l = ctl(f.args);
    EXPECT_EQ(l.status, 2) << f.meldung;
    EXPECT_EQ(zeilen(l.err), 1) << l.err;
    EXPECT_NE(l.err.find(f.meldung), std::string::npos) << l.err;
    EXPECT_EQ(WinIoTreiber(), nullptr) << "the driver was never set up for: " << f.meldung;
    EXPECT_TRUE(l.aus.empty());
  }
}

TEST(Ctl, TreiberOderPortNichtDa) {
  const Lauf ohnePort = ctl({"--driver=sim", "--address=0x378", "inputs"});
  EXPECT_EQ(ohnePort.status, 1);
  EXPECT_NE(ohnePort.err.find("Unter der Adresse 0x0378 antwortet kein Parallelport."), std::string::npos)
      << ohnePort.err;
  EXPECT_EQ(zeilen(ohnePort.err), 2) << "the driver line, then one line for the port";
  EXPECT_TRUE(ohnePort.aus.empty());

  for (std::string_view t : {"--driver=auto", "--driver=ppdev", "--driver=direct"}) {
    const Lauf l = ctl({t, "inputs"});
    EXPECT_EQ(l.status, 1) << t;
    EXPECT_NE(l.err.find("InitializeWinIo() failed"), std::string::npos) << l.err;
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
}
