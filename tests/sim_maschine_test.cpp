// The simulated machine: steps on rising clock edges, switch levels on the
// status pins for each wiring and polarity.

#include <gtest/gtest.h>

#include "lpt_pins.h"
#include "sim_karte.h"

using sim::TAchse;

TEST(SimMaschine, ZaehltSchritteBeiSteigenderTaktflanke) {
  sim::TSimKarte k;
  const uint16_t d = k.basis();
  k.schreiben(d, 0x01);  // X direction positive, no edge
  k.schreiben(d, 0x03);  // X clock rises: +1
  k.schreiben(d, 0x03);  // stays high: nothing
  k.schreiben(d, 0x01);
  k.schreiben(d, 0x02);  // direction low and clock rising in one write: -1
  k.schreiben(d, 0x00);
  k.schreiben(d, 0x2C);  // Y +1 (dir set), Z -1 (dir clear) at once
  EXPECT_EQ(k.maschine().position(TAchse::X), 3000);
  EXPECT_EQ(k.maschine().schritte(TAchse::X), 2u);
  EXPECT_EQ(k.maschine().position(TAchse::Y), 2001);
  EXPECT_EQ(k.maschine().position(TAchse::Z), 999);
}

TEST(SimMaschine, AnDenEndanschlaegenGehenSchritteVerloren) {
  sim::TSimEinstellungen e;
  e.start = {5, 0, 100};
  e.min = {sim::kOhneGrenzeUnten, -2, sim::kOhneGrenzeUnten};
  e.max = {7, sim::kOhneGrenzeOben, 90};  // Z starts beyond its end stop
  sim::TSimKarte k(e);
  const uint16_t d = k.basis();
  auto schritte = [&](uint8_t richtung, int n) {
    for (int i = 0; i < n; ++i) {
      k.schreiben(d, richtung);
      k.schreiben(d, static_cast<uint8_t>(richtung | kLeitungXTakt.maske() | kLeitungYTakt.maske() | kLeitungZTakt.maske()));  // all three clocks rise
    }
  };
  schritte(0x15, 4);  // all positive
  schritte(0x00, 7);  // all negative
  const sim::TSimMaschine& m = k.maschine();
  EXPECT_EQ(m.position(TAchse::X), 0) << "up to 7, then down by 7";
  EXPECT_EQ(m.schritte(TAchse::X), 9u);
  EXPECT_EQ(m.verloren(TAchse::X), 2u);
  EXPECT_EQ(m.position(TAchse::Y), -2) << "up to 4, then down to -2";
  EXPECT_EQ(m.schritte(TAchse::Y), 10u);
  EXPECT_EQ(m.verloren(TAchse::Y), 1u);
  EXPECT_EQ(m.position(TAchse::Z), 93) << "beyond max it may only come back";
  EXPECT_EQ(m.verloren(TAchse::Z), 4u);
}

// Above its stall rate a motor loses steps: its position drifts from the
// count. Table: time between two X steps, and whether the second is kept.
TEST(SimMaschine, UeberDerAbrissRateGehenSchritteVerloren) {
  sim::TSimEinstellungen e;
  e.start = {0, 0, 0};
  e.abrissRate = 2000;  // steps/s: 500 us apart at the least
  sim::TSimKarte k(e);
  int64_t jetzt = 0;
  k.setUhr([&jetzt] { return jetzt; });
  const uint16_t d = k.basis();
  auto schritt = [&](int64_t abstandNs) {
    jetzt += abstandNs;
    k.schreiben(d, kLeitungXRichtung.maske());
    k.schreiben(d, static_cast<uint8_t>(kLeitungXRichtung.maske() | kLeitungXTakt.maske()));
  };
  schritt(0);  // the first step has no step before it
  struct Fall {
    int64_t abstandNs;
    bool gemacht;
  };
  const Fall faelle[] = {{1'000'000, true}, {500'000, true}, {499'999, false}, {100'000, false}, {600'000, true}};
  int64_t soll = 1;
  uint64_t abgerissen = 0;
  for (const Fall& f : faelle) {
    schritt(f.abstandNs);
    soll += f.gemacht ? 1 : 0;
    abgerissen += f.gemacht ? 0 : 1;
    EXPECT_EQ(k.maschine().position(TAchse::X), soll) << f.abstandNs;
  }
  EXPECT_EQ(k.maschine().abgerissen(TAchse::X), abgerissen);
  EXPECT_EQ(k.maschine().verloren(TAchse::X), 0u) << "no end stop";

  // Without a stall rate (the default) every step counts, however close.
  sim::TSimKarte ohne(sim::TSimEinstellungen{});
  ohne.setUhr([] { return int64_t{0}; });
  const int64_t vorher = ohne.maschine().position(TAchse::X);
  ohne.schreiben(ohne.basis(), kLeitungXRichtung.maske());
  ohne.schreiben(ohne.basis(), static_cast<uint8_t>(kLeitungXRichtung.maske() | kLeitungXTakt.maske()));
  ohne.schreiben(ohne.basis(), kLeitungXRichtung.maske());
  ohne.schreiben(ohne.basis(), static_cast<uint8_t>(kLeitungXRichtung.maske() | kLeitungXTakt.maske()));
  EXPECT_EQ(ohne.maschine().position(TAchse::X), vorher + 2);
}

TEST(SimMaschine, SchalterAufDenStatuspins) {
  struct Fall {
    sim::TVerdrahtung v;
    sim::TPolaritaet p;
    TAchse gedrueckt;
    uint8_t status;  // bits 5, 6, 7 as the port reads them, E1 and pin 15 high
  };
  using V = sim::TVerdrahtung;
  using P = sim::TPolaritaet;
  const Fall faelle[] = {
      {V::Getrennt, P::GedruecktLow, TAchse::X, 0x18 | 0x20},         // pin 10 low
      {V::Getrennt, P::GedruecktLow, TAchse::Y, 0x18 | 0x60 | 0x80},  // pin 11 low: bit 7 reads 1
      {V::Getrennt, P::GedruecktLow, TAchse::Z, 0x18 | 0x40},         // pin 12 low
      {V::Getrennt, P::GedruecktHigh, TAchse::X, 0x18 | 0x40 | 0x80},
      {V::Getrennt, P::GedruecktHigh, TAchse::Y, 0x18},
      {V::Gemeinsam, P::GedruecktLow, TAchse::Z, 0x18 | 0x60 | 0x80},
      {V::Gemeinsam, P::GedruecktHigh, TAchse::X, 0x18},
  };
  for (const Fall& f : faelle) {
    sim::TSimEinstellungen e;
    e.verdrahtung = f.v;
    e.polaritaet = f.p;
    sim::TSimKarte k(e);
    k.maschine().setPosition(f.gedrueckt, 0);  // at the switch: pressed
    uint8_t s = 0;
    ASSERT_TRUE(k.lesen(static_cast<uint16_t>(k.basis() + 1), s));
    EXPECT_EQ(s, f.status) << static_cast<int>(f.v) << static_cast<int>(f.p) << index(f.gedrueckt);
  }
}

TEST(SimKarte, AntwortetNurAnIhrerAdresse) {
  sim::TSimEinstellungen e;
  e.basis = 0xFFFE;
  sim::TSimKarte k(e);
  uint8_t w = 0;
  EXPECT_TRUE(k.lesen(0xFFFE, w));
  EXPECT_TRUE(k.lesen(0xFFFF, w));
  EXPECT_FALSE(k.lesen(0x0000, w)) << "no wrap-around past 0xFFFF";
  EXPECT_FALSE(k.lesen(0xFFFD, w));
  EXPECT_FALSE(k.schreiben(0x378, 1));
}
