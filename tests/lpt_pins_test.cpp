// The pin map against the assignments the machines are wired for, and the
// places that read it: the port library's masks, the simulated card's
// outputs, the simulated machine's inputs and axes.

#include "lpt_pins.h"
#include "sim_port.h"

namespace {

// Expected values for one line of the map. The reference ties each row to the map's own object,
// while the other fields are literals, so a changed map entry cannot change its expectation along
// with it.
struct Fakt {
  const TlptLeitung& leitung;
  const char* name;
  TlptRegister reg;
  uint8_t bit;
  uint8_t pin;
  bool invertiert;
};

using R = TlptRegister;
// Bits count from 0 within their register, so bit 3 of the status register has the mask 1 << 3 =
// 0x08. Pin numbers do not follow bit order there: bit 7 is pin 11, bit 6 is pin 10.
const Fakt kFakten[] = {
    {kLeitungXRichtung, "X_DIR", R::Daten, 0, 2, false}, {kLeitungXTakt, "X_STEP", R::Daten, 1, 3, false},
    {kLeitungYRichtung, "Y_DIR", R::Daten, 2, 4, false}, {kLeitungYTakt, "Y_STEP", R::Daten, 3, 5, false},
    {kLeitungZRichtung, "Z_DIR", R::Daten, 4, 6, false}, {kLeitungZTakt, "Z_STEP", R::Daten, 5, 7, false},
    {kLeitungPin10, "PIN10", R::Status, 6, 10, false},   {kLeitungPin11, "PIN11", R::Status, 7, 11, true},
    {kLeitungPin12, "PIN12", R::Status, 5, 12, false},   {kLeitungPin13, "PIN13", R::Status, 4, 13, false},
    {kLeitungPin15, "PIN15", R::Status, 3, 15, false},   {kLeitungPin1, "PIN1", R::Steuer, 0, 1, true},
    {kLeitungPin14, "PIN14", R::Steuer, 1, 14, true},    {kLeitungPin16, "PIN16", R::Steuer, 2, 16, false},
    {kLeitungPin17, "PIN17", R::Steuer, 3, 17, true},
};

}  // namespace

TEST(Pinbelegung, HaeltDieVerdrahtungDerMaschinen) {
  for (const Fakt& f : kFakten) {
    EXPECT_STREQ(f.leitung.name, f.name);
    EXPECT_EQ(f.leitung.reg, f.reg) << f.name;
    EXPECT_EQ(f.leitung.bit, f.bit) << f.name;
    EXPECT_EQ(f.leitung.pin, f.pin) << f.name;
    EXPECT_EQ(f.leitung.invertiert, f.invertiert) << f.name;
  }
  // The status masks the port library names.
  EXPECT_EQ(kPin15, 0x08u);
  EXPECT_EQ(kPin13E1, 0x10u);
  EXPECT_EQ(kPin12, 0x20u);
  EXPECT_EQ(kPin10, 0x40u);
  EXPECT_EQ(kPin11, 0x80u);
}

// Compares against the map, not literals; the bits themselves are pinned by kFakten.
TEST_F(SimPort, BitBelegungKommtAusDerPinbelegung) {
  EXPECT_EQ(lptBitBelegung.xTakt, kLeitungXTakt.maske());
  EXPECT_EQ(lptBitBelegung.xRichtung, kLeitungXRichtung.maske());
  EXPECT_EQ(lptBitBelegung.yTakt, kLeitungYTakt.maske());
  EXPECT_EQ(lptBitBelegung.yRichtung, kLeitungYRichtung.maske());
  EXPECT_EQ(lptBitBelegung.zTakt, kLeitungZTakt.maske());
  EXPECT_EQ(lptBitBelegung.zRichtung, kLeitungZRichtung.maske());
}

TEST_F(SimPort, AusgaengeUndEingaengeFolgenDerPinbelegung) {
  for (const TlptLeitung& a : kLptAusgaenge) {
    for (int zustand : {0, 1}) {
      lptSetAusgang(a.pin, zustand);
      // "reset" (0) sets the control bit; the card drives the pin from it.
      EXPECT_EQ(karte->steuer() & a.maske(), zustand == 0 ? a.maske() : 0) << a.name;
      // The level depends on the line's inversion as well as its bit, so the card's answer is
      // compared with the map's own calculation from the same control byte.
      EXPECT_EQ(karte->ausgangsPegel(a.pin), a.pegel(karte->steuer())) << a.name;
    }
  }
  for (const TlptLeitung& e : kLptEingaenge) {
    for (bool hoch : {false, true}) {
      // The pin's level, as the port presents it in its bit.
      const auto bit = static_cast<uint8_t>(hoch != e.invertiert ? e.maske() : 0);
      karte->statusFolge(std::vector<uint8_t>(10, bit));
      // The inversion has to be undone on reading: for pin 11, a high level arrives as a 0 in bit
      // 7, for pin 10 as 0x40, and both must read as true.
      EXPECT_EQ(lptGetEingang(e.maske()), hoch) << e.name;
    }
  }
}

TEST(Pinbelegung, DieSimulierteMaschineSchrittIhreAchsenAufDenTaktleitungen) {
  sim::TSimKarte k;
  const uint16_t d = k.basis();
  for (size_t i = 0; i < kLptAchsLeitungen.size(); ++i) {
    const TlptAchsLeitungen& l = kLptAchsLeitungen[i];
    // Relies on kLptAchsLeitungen listing the axes in the order of TAchse's values.
    const auto achse = static_cast<sim::TAchse>(i);
    const int64_t vorher = k.maschine().position(achse);
    // Direction goes out before the clock and stays set while the clock rises, which makes the
    // step count upwards. For X the three writes are 0x01, 0x03, 0x00.
    k.schreiben(d, l.richtung.maske());
    k.schreiben(d, static_cast<uint8_t>(l.richtung.maske() | l.takt.maske()));
    k.schreiben(d, 0);
    EXPECT_EQ(k.maschine().position(achse), vorher + 1) << l.takt.name;
  }
}
