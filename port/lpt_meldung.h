#pragma once
// Messages the operator must see, and notes on how the program runs. The
// port library knows no window and writes nowhere itself: everything it has
// to say goes through this seam, and the program decides where it goes (a
// modal warning box, standard error) and what it means for the exit status.
//
// The library's own texts live in one table (lpt_meldung_texte.cpp) with a
// German and an English text each. The window speaks German, the command
// line English; the program chooses once, at start.

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

inline constexpr std::string_view kFehlerTitel = "F E H L E R";

// Every text of the library. "{}" in a text stands for the next value.
enum class TMeldungId {
  TreiberFehlt,           // the port driver did not start
  ZaehlerFehlt,           // no high-resolution counter
  KeinePortadresse,       // {text}: no hexadecimal port address
  KeinPort,               // {address}, {why}: no parallel port answers there
  TreiberNichtGestartet,  // a port chosen before the driver started
  SimAndereBasis,         // {address}: where the simulated card is
  DirektUnterGrenze,      // {address} below 0x0100
  DirektUeberGrenze,      // {address}: registers beyond 0xFFFF
  DirektVerboten,         // {address}, {errno text}: ioperm refused
  DirektVerbotenRoot,     // the same for EPERM, with how to get it
  DirektAlleFF,           // {address}: nothing decodes it
  GeraeteKeine,           // the system has no parallel port
  GeraeteListe,           // {list}: the system's parallel ports
  GeraetBei,              // the word between a device and its address in a list
  PpdevFehlt,             // {node}: no such device node
  PpdevVerweigert,        // {node}: access denied
  PpdevBelegt,            // {node}: another program holds it
  PpdevKeinPort,          // {node}: no port behind it
  PpdevKeinGeraet,        // {node}: not a ppdev device
  SpurUnvollstaendig,     // {file}, {lost}, {gaps}: the trace writer fell behind
  SpurSchreibfehler,      // {file}, {errno text}: the trace could not be written
};

enum class TSprache { Deutsch, Englisch };

// The language of the library's texts from now on; German until set.
void lptSetSprache(TSprache sprache);
TSprache lptSprache();

// The text of id in the current language with the values filled in.
std::string lptText(TMeldungId id, std::initializer_list<std::string_view> werte = {});
// The text in a given language.
std::string lptText(TSprache sprache, TMeldungId id, std::initializer_list<std::string_view> werte = {});

using TMeldungsZiel = std::function<void(std::string_view text, std::string_view titel)>;

// nullptr (an empty function) goes back to the default: "titel: text" on
// standard error.
void lptSetMeldungsZiel(TMeldungsZiel ziel);
void lptMeldung(std::string_view text, std::string_view titel = kFehlerTitel);
inline void lptMeldung(TMeldungId id, std::initializer_list<std::string_view> werte = {}) {
  lptMeldung(lptText(id, werte));
}

// A message at the end of the process, when the program's target may be
// gone already: always "program: text" on standard error.
void lptMeldungAmEnde(std::string_view text);

// Notes: how the program runs, not an error; never a box. Wichtig is what a
// user must know (one line), Detail what a user asks for (--verbose). The
// motion worker's thread may send them, once per process.
enum class THinweisStufe { Wichtig, Detail };
using THinweisZiel = std::function<void(std::string_view text, THinweisStufe stufe)>;

// nullptr goes back to the default: Wichtig as "program: text" on standard
// error, Detail dropped. Set it before a worker starts.
void lptSetHinweisZiel(THinweisZiel ziel);
void lptHinweis(std::string_view text, THinweisStufe stufe);
