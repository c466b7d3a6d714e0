// The direct back end on several threads: the kernel grants port access per
// thread, and an access without it kills the process. Every thread must hold
// its own grant before its first access, whenever it was started.

#include <gtest/gtest.h>

#include <latch>
#include <thread>

#include "treiber_direkt.h"
#include "treiber_fakes.h"

namespace {

struct Ergebnis {
  std::thread::id faden;
  bool gelesen = false, geschrieben = false;
  uint8_t wert = 0;
};

// One step's worth of accesses, as the motion worker makes them.
void arbeiten(TDirektTreiber& t, Ergebnis& e) {
  e.faden = std::this_thread::get_id();
  e.geschrieben = t.schreiben(0x378, 0x02);
  e.gelesen = t.lesen(0x379, e.wert);
}

}  // namespace

TEST(DirektFaeden, JederFadenHoltSichDieErlaubnisSelbst) {
  SystemBaum s;
  FakePorts ports;
  ports.setzen(0x379, 0xD8);
  TDirektTreiber t(ports, s.wurzeln());
  std::string grund;

  // A thread that exists before the port is selected, like one the program
  // started early, and a worker started afterwards.
  std::latch gewaehlt(1);
  Ergebnis frueh, spaet;
  std::thread vorher([&] {
    gewaehlt.wait();
    arbeiten(t, frueh);
  });
  ASSERT_TRUE(t.waehleBasis(0x378, grund)) << grund;
  gewaehlt.count_down();
  std::thread nachher([&] { arbeiten(t, spaet); });
  vorher.join();
  nachher.join();

  for (const Ergebnis* e : {&frueh, &spaet}) {
    EXPECT_TRUE(e->geschrieben);
    EXPECT_TRUE(e->gelesen);
    EXPECT_EQ(e->wert, 0xD8);
    EXPECT_EQ(ports.anfragen(e->faden), 1) << "one grant per thread, not one per access";
  }
  EXPECT_EQ(ports.verstoesse(), 0);
}

TEST(DirektFaeden, VerweigerteErlaubnisLaesstDenZugriffScheitern) {
  SystemBaum s;
  FakePorts ports;
  ports.setzen(0x378, 0x00);
  TDirektTreiber t(ports, s.wurzeln());
  std::string grund;
  ASSERT_TRUE(t.waehleBasis(0x378, grund)) << grund;

  Ergebnis e;
  std::thread([&] {
    ports.diesemFadenVerweigern();
    arbeiten(t, e);
  }).join();
  EXPECT_FALSE(e.geschrieben);
  EXPECT_FALSE(e.gelesen);
  EXPECT_EQ(ports.verstoesse(), 0) << "no access ran without the grant";
  EXPECT_EQ(ports.wert(0x378), 0x00);
}

TEST(DirektFaeden, NeueBasisGiltAuchImLaufendenFaden) {
  SystemBaum s;
  FakePorts ports;
  ports.setzen(0x379, 0xD8);
  ports.setzen(0x279, 0x58);
  TDirektTreiber t(ports, s.wurzeln());
  std::string grund;
  ASSERT_TRUE(t.waehleBasis(0x378, grund)) << grund;

  std::latch erster(1), umgestellt(1);
  Ergebnis vorher, nachher;
  std::set<uint16_t> erlaubtNachher;
  std::thread faden([&] {
    arbeiten(t, vorher);
    erster.count_down();
    umgestellt.wait();
    nachher.faden = std::this_thread::get_id();
    nachher.gelesen = t.lesen(0x279, nachher.wert);
    erlaubtNachher = ports.erlaubt(nachher.faden);
  });
  erster.wait();
  ASSERT_TRUE(t.waehleBasis(0x278, grund)) << grund;
  umgestellt.count_down();
  faden.join();

  EXPECT_EQ(vorher.wert, 0xD8);
  EXPECT_TRUE(nachher.gelesen);
  EXPECT_EQ(nachher.wert, 0x58);
  EXPECT_EQ(erlaubtNachher, (std::set<uint16_t>{0x278, 0x279, 0x27A})) << "the old range was dropped";
  EXPECT_EQ(ports.verstoesse(), 0);
}
