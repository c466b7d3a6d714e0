// The Value Change Dump writer on its own: the fixed layout, pin levels with
// the port's inversions, gaps, and exact nanoseconds from any counter rate.

#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <memory>
#include <string>

#include "spur_vcd.h"
#include "vcd_lesen.h"

namespace {

// Writes through a TVcdSchreiber into a temporary file and reads it back.
struct Vcd {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f{std::tmpfile(), std::fclose};
  TVcdSchreiber w;
  explicit Vcd(int64_t frequenz = 1'000'000'000, int64_t ursprung = 0) : w(f.get(), frequenz, ursprung) {
    w.kopf("2000-01-01 00:00:00", "Ostrel test", "a test");
  }
  std::string text() {
    std::fflush(f.get());
    std::rewind(f.get());
    std::string s;
    char puffer[4096];
    size_t n;
    while ((n = std::fread(puffer, 1, sizeof puffer, f.get())) > 0) s.append(puffer, n);
    return s;
  }
  TVcd lesen(int64_t ende) {
    w.schluss(ende);
    TVcd v = vcdLesen(text());
    EXPECT_EQ(v.fehler, "");
    return v;
  }
};

}  // namespace

TEST(SpurVcd, FesteGestaltUndPinPegel) {
  Vcd d;
  TVcd leer = d.lesen(0);
  EXPECT_EQ(leer.kopf.at("timescale"), "1 ns");
  EXPECT_EQ(leer.scopes, std::vector<std::string>{"module lpt"});
  EXPECT_EQ(leer.namen, (std::vector<std::string>{"X_DIR", "X_STEP", "Y_DIR", "Y_STEP", "Z_DIR", "Z_STEP", "D6",
                                                  "D7", "PIN10", "PIN11", "PIN12", "PIN13", "PIN15", "PIN1", "PIN14",
                                                  "PIN16", "PIN17"}));
  EXPECT_EQ(std::string(leer.anfang.begin(), leer.anfang.end()), std::string(17, 'x'))
      << "nothing is known before a register is seen";
  EXPECT_EQ(leer.schluss, "no port was selected; trace complete");

  struct Fall {
    TSpurArt art;
    uint32_t wert;
    const char* pins;  // X_DIR .. PIN17 afterwards
  };
  // Status bit 7 and control bits 0, 1 and 3 are inverted at the pin.
  const Fall faelle[] = {
      {TSpurArt::Daten, 0x81, "10000001xxxxxxxxx"},  {TSpurArt::Status, 0x00, "1000000101000xxxx"},
      {TSpurArt::Status, 0xF8, "1000000110111xxxx"}, {TSpurArt::Status, 0x78, "1000000111111xxxx"},
      {TSpurArt::Steuer, 0x00, "10000001111111101"}, {TSpurArt::Steuer, 0x0F, "10000001111110010"},
      {TSpurArt::Steuer, 0xF4, "10000001111111111"}, {TSpurArt::Basis, 0x378, "xxxxxxxxxxxxxxxxx"},
      {TSpurArt::Daten, 0x02, "01000000xxxxxxxxx"},  {TSpurArt::Luecke, 7, "xxxxxxxxxxxxxxxxx"},
  };
  Vcd d2;
  for (size_t i = 0; i < std::size(faelle); ++i)
    d2.w.ereignis({static_cast<int64_t>(i + 1), faelle[i].wert, faelle[i].art});
  const TVcd v = d2.lesen(100);
  // One time stamp per event: rebuild the pins after each.
  std::string stand(v.anfang.begin(), v.anfang.end());
  size_t k = 0;
  for (size_t i = 0; i < std::size(faelle); ++i) {
    for (; k < v.aenderungen.size() && v.aenderungen[k].zeit == static_cast<int64_t>(i + 1); ++k)
      stand[static_cast<size_t>(v.aenderungen[k].draht)] = v.aenderungen[k].wert;
    EXPECT_EQ(stand, faelle[i].pins) << "event " << i;
  }
  EXPECT_EQ(k, v.aenderungen.size());
  EXPECT_EQ(v.ende, 100);
  EXPECT_EQ(d2.w.verloren(), 7u);
  EXPECT_EQ(v.schluss,
            "port 0x0378 from 8 ns; TRACE INCOMPLETE: 7 register accesses were not recorded in 1 gaps "
            "(the wires read x there)");
}

TEST(SpurVcd, NurAenderungenUndZeitLaeuftNieZurueck) {
  Vcd d;
  d.w.ereignis({10, 0x01, TSpurArt::Daten});
  d.w.ereignis({20, 0x01, TSpurArt::Daten});  // the same value: nothing to write
  d.w.ereignis({5, 0x03, TSpurArt::Daten});   // earlier than the last stamp: written at it
  const TVcd v = d.lesen(5);
  ASSERT_EQ(v.aenderungen.size(), 9u) << "eight data wires, then X_STEP";
  EXPECT_EQ(v.aenderungen.back().zeit, 10);
  EXPECT_EQ(v.aenderungen.back().draht, 1);
  EXPECT_EQ(v.ende, 10) << "the end is never before the last change";
}

TEST(SpurVcd, NanosekundenGenauBeiJederZaehlerrate) {
  struct Fall {
    int64_t frequenz, ursprung, zeit, ns;
  };
  const Fall faelle[] = {
      {1'000'000'000, 500, 1500, 1000},                 // the programs' counter: ns already
      {100'000, 7, 7 + 123'456, 1'234'560'000},         // the tests' counter: 10 us a tick
      {3, 0, 1, 333'333'333},                           // cut, not rounded
      {3, 0, 3'000'000'000, 1'000'000'000'000'000'000},      // 31 years at 3 Hz, no overflow
      {10'000'000'000, 0, 25'000'000'001, 2'500'000'000},    // faster than ns: cut
      {1'000'000'000, 100, 50, 0},                      // before the origin: 0
      {0, 0, 42, 42},                                   // no rate: ticks taken as ns
  };
  for (const Fall& f : faelle) {
    TVcdSchreiber w(nullptr, f.frequenz, f.ursprung);
    EXPECT_EQ(w.nanosekunden(f.zeit), f.ns) << f.frequenz << " Hz, " << f.zeit;
  }
}
