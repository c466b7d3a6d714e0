// The engine's program from a stream of lines that another thread feeds one
// at a time: each line is answered when it arrives, a refused one moves
// nothing and the run goes on from the state before it, the accepted ones
// move exactly; a stream left open ends on stop.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "kern_lauf.h"
#include "kern_plan.h"
#include "kern_zeilen.h"
#include "lpt_abbruch.h"
#include "lpt_fortschritt.h"
#include "maschine.h"
#include "profil.h"
#include "sim_maschine.h"

using sim::TAchse;

namespace {

// What the observer was told, in order, and on which thread.
class TMitschrift : public TKernBeobachter {
 public:
  void zeileAngenommen(long zeile) override { merken("ok " + std::to_string(zeile)); }
  void zeileAbgelehnt(long, std::string_view meldung) override { merken("refused " + std::string(meldung)); }
  void ausgang(long zeile, int pin, bool an) override {
    merken("out " + std::to_string(zeile) + " " + std::to_string(pin) + (an ? " on" : " off"));
  }
  void hinweis(long zeile, std::string_view text) override { merken("note " + std::to_string(zeile) + " " + std::string(text)); }
  std::vector<std::string> folge;
  std::thread::id faden = std::this_thread::get_id();
  bool fremd = false;  // a call on another thread

 private:
  void merken(std::string s) {
    if (std::this_thread::get_id() != faden) fremd = true;
    folge.push_back(std::move(s));
  }
};

class KernZeilen : public SimMaschine {
 protected:
  void SetUp() override {
    SimMaschine::SetUp();
    if (HasFatalFailure()) return;
    maschine = neueMaschine();
    start = {position(TAchse::X), position(TAchse::Y), position(TAchse::Z)};
  }

  TAuftragErgebnis laufen(TZeilenQuelle& q, TMitschrift& b) {
    TAuftrag a;
    a.zeilen = &q;
    a.optionen = gcodeOptionen(maschine->profil, maschine->stand.schritte, 0);
    return auftragLaufen(*maschine, a, "stream", b);
  }
  std::array<int64_t, 3> bewegt() const {
    return {position(TAchse::X) - start[0], position(TAchse::Y) - start[1], position(TAchse::Z) - start[2]};
  }

  std::array<int64_t, 3> start{};
};

}  // namespace

TEST_F(KernZeilen, JedeZeileWirdBeimEintreffenGeprueftUndBeantwortet) {
  // Lines fed by another thread, some late (the machine waits for them at
  // rest), one refused mid-program: past Y's travel, with an X part that
  // must not move either.
  const std::vector<std::string> zeilen = {
      "G21 G90 G64", "G1 X5 F600", "G1 X10 Y2 S1000", "G1 X20 Y-30", "M64 P3",
      "G1 Y6",       "G4 P0.01",   "G1 X0 Y0",                   "M2",
  };
  TZeilenStrom strom;
  std::thread geber([&] {
    for (size_t i = 0; i < zeilen.size(); ++i) {
      strom.geben(zeilen[i]);
      if (i % 3 == 1) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    strom.schliessen();
  });
  TMitschrift b;
  const TAuftragErgebnis e = laufen(strom, b);
  geber.join();
  EXPECT_EQ(e.ende, TKernZustand::Fertig) << e.fehler;
  EXPECT_EQ(e.leerInFahrt, 0u);
  EXPECT_FALSE(b.fremd) << "the observer is called on the run's thread only";
  // The answers come as the lines arrive; the output and the note as the
  // motion gets there, so they interleave. Each in its own order:
  std::vector<std::string> antworten, taten;
  for (const std::string& s : b.folge) (s.rfind("ok", 0) == 0 || s.rfind("refused", 0) == 0 ? antworten : taten).push_back(s);
  EXPECT_EQ(antworten, (std::vector<std::string>{"ok 1", "ok 2", "ok 3", "refused stream:4:8: Y -30.0000 mm (machine) is outside the travel 0.0000 to 150.0000 mm",
                                                 "ok 5", "ok 6", "ok 7", "ok 8", "ok 9"}));
  EXPECT_EQ(taten, (std::vector<std::string>{"note 3 S words are kept and have no effect: the spindle speed is not set by this machine", "out 5 17 on"}));
  EXPECT_EQ(bewegt(), (std::array<int64_t, 3>{0, 0, 0})) << "out and back, the refused line not at all";
  EXPECT_EQ(maschine->stand.schritte, (TAchsWerte{0, 0, 0}));
  EXPECT_FALSE(maschine->stand.bewegt) << "at rest in the store";
  // 5 + 5 mm out along X, 10 back; Y 2 + 4 out, 6 back: every step made.
  EXPECT_EQ(karte->maschine().schritte(TAchse::X), 2000u);
  EXPECT_EQ(karte->maschine().schritte(TAchse::Y), 1200u);
}

TEST_F(KernZeilen, OffenerStromEndetBeimHalt) {
  // The stream stays open after two lines: the run waits for more at rest
  // (the store knows where) until it is stopped.
  TZeilenStrom strom;
  strom.geben("G21 G90 G1 X3 F900");
  strom.geben("G1 Y2");
  const uint64_t vorher = lptZyklen.load();
  std::thread halt([&] {
    // 300 cycles along X, 200 along Y: then the run waits for more.
    while (lptZyklen.load() < vorher + 500) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    lptAbbrechen();
  });
  TMitschrift b;
  const TAuftragErgebnis e = laufen(strom, b);
  halt.join();
  EXPECT_EQ(e.ende, TKernZustand::Abgebrochen);
  EXPECT_EQ(b.folge, (std::vector<std::string>{"ok 1", "ok 2"}));
  EXPECT_EQ(bewegt(), (std::array<int64_t, 3>{300, 200, 0}));
  EXPECT_EQ(maschine->stand.schritte, (TAchsWerte{300, 200, 0}));
  EXPECT_FALSE(maschine->stand.bewegt);
  std::string z;
  EXPECT_FALSE(strom.naechste(z)) << "the stop ends the stream";
}
