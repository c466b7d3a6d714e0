// ostrelctl commands that run the motion worker, run in-process on the
// simulated machine: run files, address, wait-e1, the simulated machine's
// settings, progress on a terminal, and a trace through the command line.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ctl_im_prozess.h"
#include "lpt_abbruch.h"
#include "lpt_treiber.h"
#include "vcd_lesen.h"

namespace {

// Runs ostrelctl commands through ctl() inside the test process and checks the exit status, the
// text on both streams and the JSON answers. Run files and a trace go through the temporary
// folder: Datei writes a file before the call and deletes it afterwards, and jsonZeilen parses the
// output line by line, so that each command of a run has its own object to check. The abort
// request outlives a single ctl() call, so the test that raises it must also clear it.
std::vector<nlohmann::json> jsonZeilen(const std::string& s) {
  std::vector<nlohmann::json> j;
  std::istringstream in(s);
  std::string zeile;
  while (std::getline(in, zeile)) j.push_back(nlohmann::json::parse(zeile));
  return j;
}

// A file in the test's temporary folder, removed at the end.
struct Datei {
  std::string pfad;
  // The stream is a temporary that closes at the end of its statement, so the content is on disk
  // before ctl() opens the file.
  explicit Datei(const std::string& name, const std::string& inhalt = "")
      : pfad(::testing::TempDir() + name) {
    std::ofstream(pfad) << inhalt;
  }
  // Also runs when an ASSERT leaves the test early, so a failed test leaves no file behind.
  ~Datei() { std::remove(pfad.c_str()); }
};

// Gives the three axes as one object, compared whole: a missing or extra axis fails the test just
// as a wrong number does.
nlohmann::json achsen(int64_t x, int64_t y, int64_t z) { return {{"x", x}, {"y", y}, {"z", z}}; }

}  // namespace

TEST(CtlRun, ZeilenLaufenInEinemProzessAlsJsonLines) {
  const Datei f("lauf_json.run",
                "# a small job\n"
                "\n"
                "move 100 -50 7 --start=64000 --work=64000   # fast\n"
                "   output 14 set\n"
                "move -100 50 0 --start=64000 --work=64000\r\n"
                "inputs\n");
  const Lauf l = ctl({"--driver=sim", "--json", "run", f.pfad});
  ASSERT_EQ(l.status, 0) << l.err;
  const auto j = jsonZeilen(l.aus);
  // Stops the test here if the count is wrong, because the checks below index j[0] to j[3].
  ASSERT_EQ(j.size(), 4u);
  EXPECT_EQ(j[0]["line"], 3);
  EXPECT_EQ(j[0]["driver"], "sim");
  // From the start 3000, 2000, 1000: 3000 + 100, 2000 - 50, 1000 + 7. The steps below count the
  // same move without its sign.
  EXPECT_EQ(j[0]["positions"], achsen(3100, 1950, 1007));
  EXPECT_EQ(j[0]["steps"], achsen(100, 50, 7));
  EXPECT_EQ(j[1]["line"], 4);
  EXPECT_EQ(j[1]["output"]["level"], "high");
  EXPECT_EQ(j[1]["steps"], achsen(0, 0, 0));
  EXPECT_EQ(j[2]["positions"], achsen(3000, 2000, 1007)) << "the machine kept its state from line to line";
  EXPECT_EQ(j[2]["steps"], achsen(100, 50, 0)) << "steps of this command alone";
  EXPECT_EQ(j[3]["line"], 6);
  EXPECT_EQ(j[3]["inputs"]["pin13"], "high");

  const Lauf text = ctl({"--driver=sim", "run", f.pfad});
  EXPECT_EQ(text.status, 0);
  EXPECT_NE(text.aus.find("move: X=100 Y=-50 Z=7"), std::string::npos) << text.aus;
  EXPECT_NE(text.aus.find("steps: X=100 Y=50 Z=7\n"), std::string::npos) << text.aus;
  EXPECT_NE(text.aus.find("pin14: set (level high)\n"), std::string::npos) << text.aus;
}

// The answer shows what the move ran with: the step loop clamps the rates
// to 1 .. 64000 (work never below start) and the ramp to 0 .. 60000 ms.
TEST(CtlMove, NenntDieGeklemmtenWerte) {
  // werte holds the values the move ran with, gefragt only the requests that were changed on the
  // way; it is null when nothing was clamped.
  struct Fall {
    std::vector<std::string_view> optionen;
    std::string text;
    nlohmann::json werte, gefragt;
  };
  // Options left out show the defaults: start 400, work 1200, ramp 200 ms. In the third case work
  // 1000 lies within 1 .. 64000 but below start 2000, so it is raised to 2000.
  const Fall faelle[] = {
      {{"--work=100000"}, "(start 400, work 64000, ramp 200 ms; work clamped from 100000)",
       {{"start", 400}, {"work", 64000}, {"ramp", 200}}, {{"work", 100000}}},
      {{"--start=0", "--ramp=99999"}, "(start 1, work 1200, ramp 60000 ms; start clamped from 0, ramp clamped from 99999)",
       {{"start", 1}, {"work", 1200}, {"ramp", 60000}}, {{"start", 0}, {"ramp", 99999}}},
      {{"--start=2000", "--work=1000"}, "(start 2000, work 2000, ramp 200 ms; work clamped from 1000)",
       {{"start", 2000}, {"work", 2000}, {"ramp", 200}}, {{"work", 1000}}},
      {{"--start=500", "--work=900", "--ramp=0"}, "(start 500, work 900, ramp 0 ms)",
       {{"start", 500}, {"work", 900}, {"ramp", 0}}, nullptr},
  };
  for (const Fall& f : faelle) {
    std::vector<std::string_view> args{"--driver=sim", "move", "3", "0", "0"};
    args.insert(args.end(), f.optionen.begin(), f.optionen.end());
    const Lauf l = ctl(args);
    ASSERT_EQ(l.status, 0) << l.err;
    EXPECT_NE(l.aus.find("move: X=3 Y=0 Z=0 " + f.text + "\n"), std::string::npos) << l.aus;
    // The global option is accepted after the command's own options too, so the same list serves
    // for the JSON run.
    args.push_back("--json");
    const auto j = nlohmann::json::parse(ctl(args).aus)["move"];
    for (const auto& [name, wert] : f.werte.items()) EXPECT_EQ(j[name], wert) << f.text;
    // With nothing clamped the key is absent, not present with a null value.
    if (f.gefragt.is_null())
      EXPECT_FALSE(j.contains("clamped_from")) << f.text;
    else
      EXPECT_EQ(j["clamped_from"], f.gefragt) << f.text;
  }
  const Lauf h = ctl({"--driver=sim", "home", "x", "--ref-freq=70000"});
  EXPECT_NE(h.aus.find("ref-freq 64000, start 400, ramp 200 ms; ref-freq clamped from 70000)"), std::string::npos)
      << h.aus;
}

TEST(CtlRun, HaeltBeimErstenFehlerUndNenntDieZeile) {
  // The simulated card sits at 0xDF88, so selecting 378 is valid usage that fails when it runs.
  // That gives status 1 rather than the 2 for bad usage, and the failing line still writes its
  // JSON answer.
  const Datei f("lauf_halt.run",
                "move 10 0 0 --start=64000 --work=64000\n"
                "address 378\n"
                "move 10 0 0 --start=64000 --work=64000\n");
  const Lauf l = ctl({"--driver=sim", "--json", "run", f.pfad});
  EXPECT_EQ(l.status, 1);
  const auto j = jsonZeilen(l.aus);
  ASSERT_EQ(j.size(), 2u) << "the third line never ran";
  EXPECT_EQ(j[1]["line"], 2);
  EXPECT_EQ(j[1]["address"], "0x0378");
  EXPECT_EQ(j[1]["port_answers"], false);
  EXPECT_EQ(j[1]["positions"]["x"], 3010);
  EXPECT_NE(l.err.find(f.pfad + ":2: run stopped here (exit status 1)"), std::string::npos) << l.err;
}

TEST(CtlRun, EinAbbruchBeendetDenLaufNachSeinerZeile) {
  // As if Ctrl-C had come during the first line.
  const Datei f("lauf_abbruch.run", "wait-e1\nmove 10 0 0\n");
  // The request is raised before ctl() starts, so starting a run must not clear it. It is cleared
  // before the first check, since a failing ASSERT would otherwise carry it into the tests that
  // follow.
  lptAbbrechen();
  // E1 has to be low here: with the default level the wait would succeed at once and there would
  // be nothing to abort.
  const Lauf l = ctl({"--driver=sim", "--sim-e1=low", "--json", "run", f.pfad});
  lptAbbruchZuruecksetzen();
  EXPECT_EQ(l.status, 0) << "the program turns the signal into its exit status";
  const auto j = jsonZeilen(l.aus);
  ASSERT_EQ(j.size(), 1u) << "the move never ran";
  EXPECT_EQ(j[0]["wait_e1"]["opened"], false);
  EXPECT_EQ(j[0]["wait_e1"]["aborted"], true);
  EXPECT_NE(l.err.find(f.pfad + ":1: run aborted here"), std::string::npos) << l.err;
}

TEST(CtlAddress, WaehltUndSagtObEinPortAntwortet) {
  const Lauf nein = ctl({"--driver=sim", "address", "378"});
  EXPECT_EQ(nein.status, 1);
  EXPECT_NE(nein.aus.find("address 0x0378: no port answers"), std::string::npos) << nein.aus;

  // The command selects the port itself: no selection of the default before.
  const Lauf ja = ctl({"--driver=sim", "--sim-base=0x278", "--json", "address", "0x278"});
  EXPECT_EQ(ja.status, 0) << ja.err;
  // Trying the default address first would fail, as the card has been moved to 0x278, and would
  // leave 0xDF88 in the messages.
  EXPECT_EQ(ja.err.find("0xDF88"), std::string::npos) << ja.err;
  const auto j = nlohmann::json::parse(ja.aus);
  EXPECT_EQ(j["address"], "0x0278");
  EXPECT_EQ(j["port_answers"], true);

  // The reference choice of the command line holds on the new port.
  const Datei f("lauf_adresse.run", "address 278\ninputs\n");
  const Lauf r = ctl({"--driver=sim", "--sim-base=278", "--ref=common", "--active=high", "run", f.pfad});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.aus.find("reference: active"), std::string::npos) << r.aus;
}

TEST(CtlWaitE1, OffenGeschlossenUndZeitgrenze) {
  struct Fall {
    std::vector<std::string_view> args;
    int status;
    bool offen;
  };
  // With E1 low the wait ends with status 3 at its limit, and a limit of 0 expires instead of
  // waiting forever. In the third case Z starts at -1, past its switch at 0, so the reference
  // input ends the wait and counts as opened.
  const Fall faelle[] = {
      {{"--driver=sim", "--json", "wait-e1"}, 0, true},
      {{"--driver=sim", "--json", "--sim-e1=low", "wait-e1", "--timeout=0.05"}, 3, false},
      {{"--driver=sim", "--json", "--sim-e1=low", "--sim-z-start=-1", "wait-e1", "--timeout=5"}, 0, true},
      {{"--driver=sim", "--json", "--sim-e1=low", "wait-e1", "--timeout=0"}, 3, false},
  };
  for (const Fall& f : faelle) {
    const Lauf l = ctl(f.args);
    EXPECT_EQ(l.status, f.status) << l.err;
    const auto j = nlohmann::json::parse(l.aus);
    EXPECT_EQ(j["wait_e1"]["opened"], f.offen);
  }
  const Lauf l = ctl({"--driver=sim", "--sim-e1=low", "wait-e1", "--timeout=0.05"});
  EXPECT_EQ(l.aus, "wait-e1: timed out after 0.05 s\npositions: X=3000 Y=2000 Z=1000\n");
  EXPECT_NE(l.err.find("ostrelctl: wait-e1: neither E1 nor the reference input within 0.05 s\n"), std::string::npos)
      << l.err;
}

TEST(CtlSim, EinstellungenDerSimuliertenMaschine) {
  const Lauf l = ctl({"--driver=sim", "--json", "--sim-x-start=100", "--sim-x-max=110", "--sim-y-min=-5",
                      "--sim-y-start=0", "--sim-y-switch=-1000", "--sim-z-start=7", "move", "20", "-20", "0",
                      "--start=64000", "--work=64000"});
  ASSERT_EQ(l.status, 0) << l.err;
  const auto j = nlohmann::json::parse(l.aus);
  // X goes from 100 to its stop at 110, so 10 of 20 steps move it and 10 are lost. Y goes from 0
  // to -5, so 5 move it and 15 are lost. Made and lost steps add up to the request.
  EXPECT_EQ(j["positions"], achsen(110, -5, 7));
  EXPECT_EQ(j["steps"], achsen(10, 5, 0));
  EXPECT_EQ(j["steps_lost"], achsen(10, 15, 0)) << "steps against the end stops are lost";

  // Z starts at 0, which is on its switch. Since pressed is high in this setup, pin 11 is high
  // because of Z and not because it idles there.
  const Lauf e = ctl({"--driver=sim", "--json", "--sim-wiring=common", "--sim-pressed=high", "--sim-pin15=low",
                      "--sim-z-start=0", "--ref=common", "--active=high", "inputs"});
  ASSERT_EQ(e.status, 0) << e.err;
  const auto k = nlohmann::json::parse(e.aus);
  EXPECT_EQ(k["inputs"]["pin11"], "high") << "Z pressed, all switches on pin 11, pressed is high";
  EXPECT_EQ(k["inputs"]["pin10"], "low") << "nothing wired to pin 10";
  EXPECT_EQ(k["inputs"]["pin15"], "low");
  EXPECT_EQ(k["reference_active"], true);
}

TEST(CtlFortschritt, NurAufEinemTerminal) {
  // 600 steps at 1000 steps/s: longer than the 300 ms before progress shows.
  const std::vector<std::string_view> args{"--driver=sim", "move", "600", "0", "0", "--start=1000", "--work=1000"};
  // The second argument tells the program that its output is a terminal; no real one is needed.
  const Lauf t = ctl(args, true);
  ASSERT_EQ(t.status, 0) << t.err;
  EXPECT_NE(t.aus.find("\rmove: "), std::string::npos) << t.aus;
  EXPECT_NE(t.aus.find(" of 600 steps, "), std::string::npos) << t.aus;
  EXPECT_NE(t.aus.find(" steps/s"), std::string::npos) << t.aus;
  // The clearing sequence is four characters long: carriage return, escape, bracket and K. The
  // report therefore starts at ende + 4, and rfind picks the last clearing, after which no
  // progress may follow.
  const size_t ende = t.aus.rfind("\r\033[K");
  ASSERT_NE(ende, std::string::npos);
  EXPECT_EQ(t.aus.substr(ende + 4, 10), "move: X=60") << "the line is cleared before the report";

  const Lauf p = ctl(args, false);
  EXPECT_EQ(p.aus.find('\r'), std::string::npos) << "nothing when standard output is no terminal";
}

TEST(CtlSpur, RunMitSpurGanzAufgezeichnet) {
  const Datei f("lauf_spur.run", "move 25 0 0 --start=64000 --work=64000\nmove 0 -4 3 --start=64000 --work=64000\n");
  const std::string spur = ::testing::TempDir() + "lauf_spur.vcd";
  const std::string option = "--trace=" + spur;
  const Lauf l = ctl({"--driver=sim", option, "run", f.pfad});
  ASSERT_EQ(l.status, 0) << l.err;
  // The trace is read once ctl() has returned, then deleted before the checks, so a failure leaves
  // no file.
  const TVcd v = vcdDateiLesen(spur);
  std::remove(spur.c_str());
  EXPECT_EQ(v.fehler, "");
  EXPECT_EQ(v.schluss.rfind("port 0xDF88 from ", 0), 0u) << v.schluss;
  EXPECT_NE(v.schluss.find(" ns; trace complete"), std::string::npos) << v.schluss;
  size_t xSchritte = 0, ySchritte = 0;
  // Both levels start as unknown, so a wire whose first recorded change is to 1 counts as a step.
  char x = 'x', y = 'x';
  for (const TVcd::Aenderung& a : v.aenderungen) {
    // Counts rising edges: a change to 1 adds a step only if the level before was not 1. The comma
    // keeps the update of the remembered level inside the if, after the comparison. Direction does
    // not matter, so the move of -4 gives 4 edges.
    if (a.draht == 1) xSchritte += x != '1' && a.wert == '1', x = a.wert;
    if (a.draht == 3) ySchritte += y != '1' && a.wert == '1', y = a.wert;
  }
  EXPECT_EQ(xSchritte, 25u);
  EXPECT_EQ(ySchritte, 4u);
  // at() throws if the header has no comment, which fails the test as well.
  EXPECT_NE(v.kopf.at("comment").find("driver sim (asked for)"), std::string::npos) << v.kopf.at("comment");
}
