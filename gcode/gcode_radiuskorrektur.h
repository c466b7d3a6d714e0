#pragma once
// Cutter radius compensation (G41, G42, G41.1, G42.1, G40) in the XY plane
// (and XZ):
// the tool's centre runs one tool radius beside the programmed path, to the
// left (G41) or right (G42) of it seen in the direction of travel.
//
// It sits between the interpreter and its sink with one move of look-ahead:
// where a move of the tool may end is known only once the next move is
// known (an inside corner shortens it, an outside corner adds an arc around
// the corner after it), so the last move is held, and whatever the program
// asks after it (dwells, outputs, notes) waits behind it to keep the order.
// The rules are LinuxCNC's: the first move after G41/G42 is the entry (it
// ends one radius beside its programmed end, square to its direction), the
// first after G40 the exit (straight, from where the tool stands), and the
// same corners, arcs and refusals.
//
// Plain geometry on machine mm (the offsets are translations, so the
// program's and the machine's XY differ by a constant). Copyable, so that
// a state can be kept and put back (a refused line of a streamed program).

#include <array>
#include <string>
#include <variant>
#include <vector>

#include "gcode_bogen.h"
#include "gcode_senke.h"

// One move of the tool's path: straight, or an arc in the plane (a helix
// when the axis normal to it changes) around (mitteA, mitteB).
struct TGcodeZug {
  long zeile = 0;
  bool eilgang = false;
  bool bogen = false;
  std::array<double, 3> von{};   // machine mm; filled when the move is handed on
  std::array<double, 3> ziel{};
  TGcodeEbene ebene{0, 1, 2};
  double mitteA = 0, mitteB = 0;  // in the plane's axes a and b
  int drehung = 0;               // an arc: +1 counterclockwise, -1 clockwise
  double vorschubMmMin = 0;      // the feed of its block
  // Held: the direction of a straight move and the sweep of the programmed
  // arc, to see a shortened move turn back on itself (a gouge).
  double richtungX = 0, richtungY = 0;
  double sweep = 0;
};

class TGcodeRadiusKorrektur : public TGcodeSenke {
 public:
  enum class Seite { Aus, Links, Rechts };

  // Where the moves that are handed on go: the interpreter makes them
  // segments (and those come back through aktion, to the sink).
  class TAusgabe {
   public:
    virtual void zug(const TGcodeZug& z) = 0;

   protected:
    ~TAusgabe() = default;
  };

  explicit TGcodeRadiusKorrektur(TGcodeSenke& senke) : senke_(&senke) {}
  // A copy of the stage hands on to another sink (a check of the rest).
  void senkeSetzen(TGcodeSenke& senke) { senke_ = &senke; }

  // Any action: on to the sink, or behind the held moves.
  void aktion(const TGcodeAktion& a) override;
  // A probing move goes to the sink that runs it, for its answer. The
  // interpreter refuses one while compensation holds a move back.
  TGcodeTastErgebnis antasten(const TGcodeAntasten& a) override { return senke_->antasten(a); }

  bool an() const { return seite_ != Seite::Aus; }
  Seite seite() const { return seite_; }
  // A move goes through here: compensation with a radius, or the exit move.
  bool nimmt() const { return (an() && radius_ > 0) || austritt_; }
  // The move just after G40 is still to come: it must be straight.
  bool austritt() const { return austritt_; }

  // G41/G42 with the radius in mm (negative: the other side), the tool at
  // `pos` (machine mm), in the plane `ebene` (XY, or XZ as LinuxCNC allows
  // for lathes). Compensation must be off.
  void ein(Seite seite, double radiusMm, const std::array<double, 3>& pos, TGcodeEbene ebene);
  // G40: the held moves end where the tool stands; the next move is the
  // exit. Empty, or why the last move cannot be cut (it would run backwards).
  std::string aus(double einheit, TAusgabe& a);
  // The end of the program: the held moves go out, compensation is off.
  std::string ende(double einheit, TAusgabe& a);

  // A programmed move (z.ziel: its end in machine mm; an arc with its centre
  // and direction, found from the programmed start). Empty: taken; else why
  // it cannot be cut (nothing changed then but what was handed on).
  // `einheit` is mm per program unit (LinuxCNC's tolerances are in units).
  std::string gerade(const TGcodeZug& z, double einheit, TAusgabe& a);
  std::string bogen(const TGcodeZug& z, double einheit, TAusgabe& a);

 private:
  using TEintrag = std::variant<TGcodeZug, TGcodeAktion>;
  void weitergeben(TAusgabe& a);
  std::string endeVerschieben(double x, double y, double einheit, TAusgabe& a);
  void endpunkt(double x, double y);
  // Holds the compensated move z back (the next move's corner may still
  // change it): the tool then stands at its end, the program at programmiert.
  void zurueckhalten(const TGcodeZug& z, const std::array<double, 3>& programmiert);
  std::array<double, 3> punkt(double a, double b, double n) const;
  const TGcodeZug* vorneZug() const;

  TGcodeSenke* senke_;
  Seite seite_ = Seite::Aus;
  TGcodeEbene e_{0, 1, 2};
  double radius_ = 0;
  bool erster_ = true;     // the next move is the entry
  bool austritt_ = false;  // the next move is the exit
  std::array<double, 3> aktuell_{};      // where the tool is to be after the last programmed move
  std::array<double, 3> programmiert_{};  // where that move was programmed to end
  std::array<double, 3> gesendet_{};      // where the path handed on ends
  double endX_ = 0, endY_ = 0;            // the start of the held moves in XY
  bool endGueltig_ = false;
  std::vector<TEintrag> warten_;
};

// The arc of a move of the tool's path, for its chords.
TGcodeBogen gcodeZugBogen(const TGcodeZug& z);
