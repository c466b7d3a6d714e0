#include "ansicht_platz.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace {

// Between the two frames.
constexpr int kAbstand = 8;

int einpassen(int wert, int von, int laenge, int frei) {
  return std::max(von, std::min(wert, von + frei - laenge));
}

}  // namespace

TRechteck fensterZentriert(const TRechteck& bildschirm, int breite, int hoehe) {
  return {bildschirm.x + (bildschirm.breite - breite) / 2, bildschirm.y + (bildschirm.hoehe - hoehe) / 2, breite,
          hoehe};
}

TRechteck ansichtPlatz(const TRechteck& frei, const TRechteck& fenster, const TAnsichtGroesse& g) {
  const int hoehe = std::min(g.hoehe, frei.hoehe);
  const int breite = std::min(g.breite, frei.breite);
  // Beside: the room right of the window, then left of it.
  const int rechts = frei.rechts() - (fenster.rechts() + kAbstand);
  const int links = fenster.x - kAbstand - frei.x;
  const int yNeben = einpassen(fenster.y, frei.y, hoehe, frei.hoehe);
  if (rechts >= g.minBreite && rechts >= links) {
    const int b = std::min(g.breite, rechts);
    return {fenster.rechts() + kAbstand, yNeben, b, hoehe};
  }
  if (links >= g.minBreite) {
    const int b = std::min(g.breite, links);
    return {fenster.x - kAbstand - b, yNeben, b, hoehe};
  }
  // Below, then above.
  const int xUnter = einpassen(fenster.x + (fenster.breite - breite) / 2, frei.x, breite, frei.breite);
  const int unten = frei.unten() - (fenster.unten() + kAbstand);
  const int oben = fenster.y - kAbstand - frei.y;
  if (unten >= g.minHoehe && unten >= oben) return {xUnter, fenster.unten() + kAbstand, breite, std::min(hoehe, unten)};
  if (oben >= g.minHoehe) {
    const int h = std::min(hoehe, oben);
    return {xUnter, fenster.y - kAbstand - h, breite, h};
  }
  // No room anywhere: at its least size against one edge of the screen,
  // the edge where it covers the least of the window.
  const int b = std::min(breite, std::max(g.minBreite, 1));
  const int h = std::min(hoehe, std::max(g.minHoehe, 1));
  const TRechteck kandidaten[] = {
      {frei.rechts() - b, yNeben, b, hoehe},
      {frei.x, yNeben, b, hoehe},
      {xUnter, frei.unten() - h, breite, h},
      {xUnter, frei.y, breite, h},
  };
  const TRechteck* best = &kandidaten[0];
  for (const TRechteck& k : kandidaten)
    if (ueberdeckung(k, fenster) < ueberdeckung(*best, fenster)) best = &k;
  return *best;
}

int64_t ueberdeckung(const TRechteck& a, const TRechteck& b) {
  const int64_t bx = std::max(0, std::min(a.rechts(), b.rechts()) - std::max(a.x, b.x));
  const int64_t by = std::max(0, std::min(a.unten(), b.unten()) - std::max(a.y, b.y));
  return bx * by;
}

TAnsichtWahl ansichtWaehlen(const TRechteck& frei, const TRechteck& fenster, const TAnsichtGroesse& normal,
                            const TAnsichtGroesse& kompakt) {
  auto freiStehend = [&](const TRechteck& p, const TAnsichtGroesse& g) {
    return !p.schneidet(fenster) && p.breite >= g.minBreite && p.hoehe >= g.minHoehe;
  };
  const TRechteck n = ansichtPlatz(frei, fenster, normal);
  if (freiStehend(n, normal)) return {n, false};
  const TRechteck k = ansichtPlatz(frei, fenster, kompakt);
  if (freiStehend(k, kompakt)) return {k, true};
  // Over the window either way: the compact one only where all of it is on
  // the screen, and it covers less or the normal one would not be all there.
  auto ganz = [&frei](const TAnsichtGroesse& g) { return g.minBreite <= frei.breite && g.minHoehe <= frei.hoehe; };
  if (ganz(kompakt) && (!ganz(normal) || ueberdeckung(k, fenster) < ueberdeckung(n, fenster))) return {k, true};
  return {n, false};
}

bool fensterGroesseLesen(const char* text, int& breite, int& hoehe) {
  int b = 0, h = 0;
  char rest = 0;
  if (std::sscanf(text, "%5dx%5d%c", &b, &h, &rest) != 2 || b <= 0 || h <= 0) return false;
  breite = b;
  hoehe = h;
  return true;
}
