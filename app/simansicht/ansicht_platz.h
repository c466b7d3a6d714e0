#pragma once
// Where the view opens: beside the operator window, never over it when the
// screen has room for both, and below it otherwise. The operator window
// centres itself on its screen, so the view works out where that window
// will stand from its size; it narrows itself (down to its least size) to
// fit the room beside it before it goes below, and takes its compact layout
// (narrower, taller) where only that fits beside or below it. Plain
// arithmetic, no Qt.

#include <cstdint>

struct TRechteck {
  int x = 0, y = 0, breite = 0, hoehe = 0;
  int rechts() const { return x + breite; }
  int unten() const { return y + hoehe; }
  bool schneidet(const TRechteck& r) const {
    return x < r.rechts() && r.x < rechts() && y < r.unten() && r.y < unten();
  }
};

struct TAnsichtGroesse {
  int breite = 0, hoehe = 0;         // what it would like
  int minBreite = 0, minHoehe = 0;   // the least it can show itself in
};

// The operator window's frame of this size (client area plus decoration),
// centred on the screen as it centres itself.
TRechteck fensterZentriert(const TRechteck& bildschirm, int breite, int hoehe);

// The view's frame: on the free area of the screen (without panels),
// beside fenster (right, else left), else below it, else above it; only
// when none has room does it overlap, at its least size against the edge of
// the free area where it covers the least of the window.
TRechteck ansichtPlatz(const TRechteck& frei, const TRechteck& fenster, const TAnsichtGroesse& g);

// How much of b the rectangle a covers, in pixels.
int64_t ueberdeckung(const TRechteck& a, const TRechteck& b);

// Of the view's two layouts: the normal one where it stands clear of the
// window at a size it can show itself in, else the compact one where that
// does; else, over the window, the normal one, unless only the compact one
// is all on the free area, or both are and the compact one covers less.
struct TAnsichtWahl {
  TRechteck platz;
  bool kompakt = false;
};
TAnsichtWahl ansichtWaehlen(const TRechteck& frei, const TRechteck& fenster, const TAnsichtGroesse& normal,
                            const TAnsichtGroesse& kompakt);

// The --window=WxH option's value: the operator window's client size.
bool fensterGroesseLesen(const char* text, int& breite, int& hoehe);
