// Where the view opens beside the operator window: on every screen that has
// room for both it stays clear of the window and on the free area; on a
// screen too small for that it goes below.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "ansicht_platz.h"

namespace {

bool innerhalb(const TRechteck& r, const TRechteck& frei) {
  return r.x >= frei.x && r.y >= frei.y && r.rechts() <= frei.rechts() && r.unten() <= frei.unten();
}

}  // namespace

TEST(AnsichtPlatz, NebenDemFensterNieDarueberWennPlatzIst) {
  // The operator window in machine mode with its frame; the view as it
  // would like to be, and the least it can show itself in.
  const TAnsichtGroesse ansicht{700, 620, 420, 480};
  struct Fall {
    int breite, hoehe;  // the screen; a 32-pixel panel at the top
    enum { Rechts, Unten, Knapp } wo;
  };
  const Fall faelle[] = {
      {1920, 1080, Fall::Rechts},  // the view's full width beside the window
      {1600, 1000, Fall::Rechts},  // narrowed to the room beside it
      {1080, 1920, Fall::Unten},   // a portrait screen: no room beside, room below
      {1366, 768, Fall::Rechts},   // just: 440 px beside the window
      {1024, 768, Fall::Knapp},    // room for both nowhere: at the bottom, as small as it gets
      {800, 600, Fall::Knapp},
  };
  for (const Fall& f : faelle) {
    SCOPED_TRACE(std::to_string(f.breite) + "x" + std::to_string(f.hoehe));
    const TRechteck bildschirm{0, 0, f.breite, f.hoehe};
    const TRechteck frei{0, 32, f.breite, f.hoehe - 32};
    const TRechteck fenster = fensterZentriert(bildschirm, 470, 463);
    const TRechteck p = ansichtPlatz(frei, fenster, ansicht);
    EXPECT_TRUE(innerhalb(p, frei)) << p.x << "," << p.y << " " << p.breite << "x" << p.hoehe;
    EXPECT_GE(p.breite, std::min(ansicht.minBreite, f.breite));
    switch (f.wo) {
      case Fall::Rechts:
        EXPECT_FALSE(p.schneidet(fenster));
        EXPECT_GT(p.x, fenster.rechts());
        break;
      case Fall::Unten:
        EXPECT_FALSE(p.schneidet(fenster));
        EXPECT_GT(p.y, fenster.unten());
        break;
      case Fall::Knapp: {
        // Against an edge, at its least size in the direction it gave up.
        const bool seitlich = p.x == frei.x || p.rechts() == frei.rechts();
        EXPECT_TRUE(seitlich ? p.breite == std::min(ansicht.minBreite, f.breite) : p.hoehe == ansicht.minHoehe);
        break;
      }
    }
  }
  // 1600 x 1000, the screen of the report: beside, at the width that fits.
  const TRechteck fenster = fensterZentriert({0, 0, 1600, 1000}, 470, 463);
  const TRechteck p = ansichtPlatz({0, 32, 1600, 968}, fenster, ansicht);
  EXPECT_EQ(p.x, fenster.rechts() + 8);
  EXPECT_EQ(p.rechts(), 1600);
  // The view as ostrelsim is laid out (675 x 746 at least), beside a window
  // centred on 1600 x 1000: no room beside or below, so it stands at the
  // right edge and covers only a strip of the window, not its middle.
  const TAnsichtGroesse gross{675, 746, 675, 746};
  const TRechteck knapp = ansichtPlatz({0, 0, 1600, 1000}, fensterZentriert({0, 0, 1600, 1000}, 470, 383), gross);
  EXPECT_EQ(knapp.rechts(), 1600);
  EXPECT_EQ(knapp.breite, 675);
  // Room on the left only (the window pushed right): left of it.
  const TRechteck rechtsSitzend{1100, 300, 470, 463};
  const TRechteck l = ansichtPlatz({0, 32, 1600, 968}, rechtsSitzend, ansicht);
  EXPECT_FALSE(l.schneidet(rechtsSitzend));
  EXPECT_LT(l.rechts(), rechtsSitzend.x);
}

// Of the two layouts (the normal one wider, the compact one narrower and
// taller), on a screen with a 32-pixel panel, beside the centred window.
TEST(AnsichtPlatz, WaehltDieAnordnungDieFreiSteht) {
  const TAnsichtGroesse normal{700, 820, 680, 780}, kompakt{600, 900, 520, 840};
  struct Fall {
    int breite, hoehe;
    bool kompakt, frei;
  };
  const Fall faelle[] = {
      {1920, 1080, false, true},  // the normal one beside
      {1600, 1000, true, true},   // only the compact one beside (557 pixels)
      {1366, 1000, true, false},  // 440 pixels: over the window either way, the compact one less
      {1366, 768, false, false},  // neither all on the screen: the normal one, over it
  };
  for (const Fall& f : faelle) {
    SCOPED_TRACE(std::to_string(f.breite) + "x" + std::to_string(f.hoehe));
    const TRechteck frei{0, 32, f.breite, f.hoehe - 32};
    const TRechteck fenster = fensterZentriert({0, 0, f.breite, f.hoehe}, 470, 383);
    const TAnsichtWahl w = ansichtWaehlen(frei, fenster, normal, kompakt);
    const TAnsichtGroesse& g = w.kompakt ? kompakt : normal;
    EXPECT_EQ(w.kompakt, f.kompakt);
    EXPECT_EQ(w.platz.schneidet(fenster), !f.frei);
    if (f.frei) {
      EXPECT_TRUE(innerhalb(w.platz, frei));
      EXPECT_GE(w.platz.breite, g.minBreite);
      EXPECT_GE(w.platz.hoehe, g.minHoehe);
    }
  }
}

TEST(AnsichtPlatz, FensterGroesseAusDerOption) {
  int b = 0, h = 0;
  EXPECT_TRUE(fensterGroesseLesen("466x431", b, h));
  EXPECT_EQ(b, 466);
  EXPECT_EQ(h, 431);
  for (const char* falsch : {"", "466", "466x", "x431", "0x431", "466x-1", "466x431x2", "466 x 431"})
    EXPECT_FALSE(fensterGroesseLesen(falsch, b, h)) << falsch;
}
