#pragma once
// The window font: "MS Sans Serif" at 8 point, the size whose characters are
// 11 px high on a 96 dpi screen. The window's fixed geometry was laid out in
// it; a wider font clips captions (Qt's usual DejaVu Sans 9 pt runs about
// 17 % wider). In order of preference:
//   1. "MS Sans Serif" where the system has it;
//   2. Wine's stand-in for it (Debian's fonts-wine), which fontconfig does
//      not list, loaded from its file; a bitmap font whose 13 px strike is
//      the 8 point size;
//   3. Liberation Sans (fonts-liberation) at 11 px, about 3 % wider;
//   4. the application's default font.
// Without "MS Sans Serif" the program says once on standard error which font
// it took, since captions may then be clipped. Needs a QGuiApplication; the
// choice is made once per process.

#include <QFont>

inline constexpr const char* kFensterSchriftDatei = "/usr/share/wine/fonts/ms_sans_serif.ttf";

const QFont& fensterSchrift();
