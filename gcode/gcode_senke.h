#pragma once
// What a G-code program asks the machine to do, in the order it asks it:
// the canonical actions. Positions are machine coordinates; every action
// carries the program line it comes from (1-based, physical lines).

#include <array>
#include <cstdint>
#include <string_view>

#include "gcode_versatz.h"

enum class TGcodeBahnModus { Genauhalt, Genauhalt611, Ueberschleifen };  // G61, G61.1, G64

// One straight move: a rapid, a feed, or one chord of an arc.
struct TGcodeSegment {
  long zeile = 0;
  bool eilgang = false;
  bool bogen = false;                   // a chord of a G2/G3
  std::array<double, 3> vonMm{};        // machine mm where it starts
  std::array<double, 3> zielMm{};       // machine mm where it ends
  std::array<double, 3> programmMm{};   // the end in the program's coordinates, in mm
  // Steps from machine zero, rounded from the absolute target: rounding never
  // accumulates over chords and segments.
  std::array<std::int64_t, 3> zielSchritte{};
  double laengeMm = 0;
  double vorschubMmMin = 0;   // F in force (0 for a rapid)
  double bahnMmMin = 0;       // the path rate it runs at: F or rapid, limited by every axis's maximum
  TGcodeBahnModus modus = TGcodeBahnModus::Genauhalt;
  double toleranzMm = 0;      // G64 P (0: none given)
};

class TGcodeSenke {
 public:
  virtual ~TGcodeSenke() = default;
  virtual void segment(const TGcodeSegment& s) = 0;
  virtual void verweilen(long zeile, double sekunden) = 0;          // G4
  virtual void ausgang(long zeile, int pin, bool an) = 0;           // M3-M9, M62-M65
  virtual void pause(long zeile, std::string_view text, bool optional) = 0;  // M0, M1 (optional), M6
  virtual void wartenE1(long zeile, double zeitlimitS) = 0;         // M66 P0 L3 Q
  virtual void hinweis(long zeile, std::string_view text) = 0;      // said once, changes nothing
  virtual void ende(long zeile) = 0;                                // M2, M30 or end of file
  // The offsets, stored positions or tool changed (G10, G92, G28.1, G54 ...,
  // G43, M6): the whole new state, for the offset store. Changes nothing
  // that moves; a sink that keeps no store ignores it.
  virtual void versatz(long /*zeile*/, const TGcodeVersatz& /*v*/) {}
};

// Takes every action and does nothing: the check pass.
class TGcodeNullSenke : public TGcodeSenke {
 public:
  void segment(const TGcodeSegment&) override {}
  void verweilen(long, double) override {}
  void ausgang(long, int, bool) override {}
  void pause(long, std::string_view, bool) override {}
  void wartenE1(long, double) override {}
  void hinweis(long, std::string_view) override {}
  void ende(long) override {}
};
