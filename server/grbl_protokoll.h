#pragma once
// The grbl 1.1 serial protocol as a sender sees it, without any I/O: which
// bytes are realtime commands, the 128-byte receive buffer that holds the
// lines a character-counting sender has sent ahead, the answers to a line
// (grbl's error numbers), and the reports (status, settings, offsets,
// parser state) in grbl's own format. The server (grbl_server.h) puts these
// together on a pseudo-terminal.

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "gcode_versatz.h"
#include "profil.h"

inline constexpr const char* kGrblGruss = "Grbl 1.1h ['$' for help]";
// grbl's receive buffer: a character-counting sender keeps at most this
// many bytes of unanswered lines in flight.
inline constexpr size_t kGrblEmpfangGroesse = 128;
// Lines handed on to the machine and not answered yet, at most: grbl's
// planner blocks (Bf's first figure counts the free ones).
inline constexpr int kGrblPlanerBloecke = 15;

// The realtime commands: acted on as they arrive, never part of a line.
enum class TGrblEchtzeit : uint8_t {
  Status,        // '?'
  Halt,          // '!'
  Start,         // '~'
  Reset,         // 0x18
  JogAbbruch,    // 0x85
  VorschubVoll,  // 0x90
  VorschubPlus10, VorschubMinus10, VorschubPlus1, VorschubMinus1,  // 0x91-0x94
  EilgangVoll, EilgangHalb, EilgangViertel,                         // 0x95-0x97
  Sonstige,      // a realtime byte this machine has nothing for (spindle, coolant, door): ignored
};

// The realtime command of byte b, or none when b belongs to a line.
std::optional<TGrblEchtzeit> grblEchtzeit(uint8_t b);

// The feed override after c (10-200 %, as grbl), from prozent.
int grblVorschubNach(TGrblEchtzeit c, int prozent);

// The receive buffer: bytes that are not realtime commands, up to 128 of
// them; a line ends at LF or CR (an empty line is dropped). Bytes that
// arrive when it is full are lost, as on grbl; a sender that counts never
// sends them.
class TGrblEmpfang {
 public:
  void byte(char c);
  // The oldest complete line, without taking it.
  std::optional<std::string> vorne() const;
  // Takes the oldest complete line out; false when there is none.
  bool nehmen(std::string& zeile);
  size_t frei() const { return kGrblEmpfangGroesse - belegt_; }
  // Soft reset: everything received is dropped.
  void leeren();
  // Bytes lost because it was full (since the last leeren).
  size_t verloren() const { return verloren_; }

 private:
  std::deque<std::string> zeilen_;
  std::string laufend_;
  size_t belegt_ = 0;  // bytes of zeilen_ (with their ends) and laufend_
  size_t verloren_ = 0;
};

// The answer to a line the machine refused, from its message
// ("NAME:LINE:COLUMN: text"): grbl's error number.
int grblFehlerNummer(std::string_view meldung);
// Whether the refusal is a target outside the travel (grbl: ALARM:2).
bool grblWegVerletzt(std::string_view meldung);
// The message without its "NAME:LINE:COLUMN: " head, for [MSG:...].
std::string grblMeldungText(std::string_view meldung);
// "[MSG:text]": a feedback line of grbl's, on one line, no bracket inside.
std::string grblNachricht(std::string_view text);

// The state names of the status report.
enum class TGrblZustand : uint8_t { Idle, Run, Hold0, Hold1, Jog, Alarm, Door, Check, Home };
const char* grblZustandName(TGrblZustand z);

// What one status report says.
struct TGrblStatus {
  TGrblZustand zustand = TGrblZustand::Idle;
  std::array<double, 3> maschineMm{};
  std::array<double, 3> wcoMm{};  // machine minus work coordinates
  double vorschubMmMin = 0;
  int vorschubProzent = 100, eilgangProzent = 100;
  int planerFrei = kGrblPlanerBloecke;
  size_t empfangFrei = kGrblEmpfangGroesse;
};
// "<Idle|MPos:0.000,0.000,0.000|FS:0,0|WCO:...|Ov:100,100,100|Bf:15,128>"
std::string grblStatusBericht(const TGrblStatus& s);

// "$$": the profile's values in grbl's numbering, one "$N=V" per line
// (each line ends in "\n").
std::string grblEinstellungen(const TProfil& p);
// "$#": the work systems G54-G59, G28, G30, G92, the tool length and the
// last probe (none here), each "[NAME:x,y,z]\n", in machine mm.
std::string grblVersatzBericht(const TGcodeVersatz& v);

// The parser state that "$G" prints, kept from the lines the machine
// accepted (the interpreter keeps its own; this is what a sender is shown).
// The work system and the units come from the offset store.
class TGrblModal {
 public:
  // An accepted line.
  void zeile(std::string_view text);
  void setSystem(int aktiv) { system_ = aktiv; }
  void setZoll(bool zoll) { zoll_ = zoll; }
  // "[GC:G0 G54 G17 G21 G90 G94 M5 M9 T0 F0 S0]"
  std::string bericht() const;
  // The modal words a new job must start with to go on where the last one
  // stopped: distance mode, plane, feed and motion mode.
  std::string fortsetzung() const;
  void zuruecksetzen() { *this = TGrblModal{}; }

 private:
  std::string bewegung_ = "G0";
  int system_ = 0;
  std::string ebene_ = "G17";
  bool zoll_ = false;
  bool relativ_ = false;
  std::string spindel_ = "M5";
  bool flut_ = false, nebel_ = false;
  long werkzeug_ = 0;
  double f_ = 0, s_ = 0;
};

// A "$J=" line's words: checked, in the units and coordinates given.
struct TGrblJog {
  std::array<std::optional<double>, 3> achsen;
  bool relativ = false;  // G91
  bool zoll = false;     // G20
  bool maschine = false; // G53
  double vorschub = 0;   // F, in the units given, per minute
};
// Reads the words after "$J=" with the parser's units and distance mode as
// defaults. nullopt with fehler (grbl's number) when it is no jog.
std::optional<TGrblJog> grblJogLesen(std::string_view worte, bool zoll, bool relativ, int& fehler);
