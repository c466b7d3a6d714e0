// The port library's texts, German and English, in one table so that they
// can be translated further in one place. The German ones quoted as the
// window's messages keep their exact wording.

#include <array>
#include <atomic>

#include "lpt_meldung.h"

namespace {

// The views refer to string literals, which live as long as the program, so the table can be
// constexpr and owns no memory.
struct TText {
  TMeldungId id;
  std::string_view deutsch, englisch;
};

using I = TMeldungId;
// A row's position is its lookup index. Values fill the "{}" marks from left to right in either
// language, so both texts of a row must need them in the same order: KeinPort takes the address
// first, then the reason.
constexpr std::array kTexte{
    TText{I::TreiberFehlt, "InitializeWinIo() failed",
          "no Linux parallel-port driver started (ppdev, direct port access)"},
    TText{I::ZaehlerFehlt, "QueryPerformanceFrequency() failed.\nKein Performance Counter vorhanden!",
          "QueryPerformanceFrequency() failed.\nNo performance counter present!"},
    TText{I::KeinePortadresse, "{} ist keine Portadresse (hexadezimal, z. B. 0x378).",
          "{} is no port address (hexadecimal, such as 0x378)."},
    TText{I::KeinPort, "Unter der Adresse {} antwortet kein Parallelport.\n{}",
          "No parallel port answers at address {}.\n{}"},
    TText{I::TreiberNichtGestartet, "Der Porttreiber ist nicht gestartet.", "The port driver is not started."},
    TText{I::SimAndereBasis, "Die simulierte Karte steht unter {}.", "The simulated card is at {}."},
    TText{I::DirektUnterGrenze, "{} liegt unter 0x0100, bei den Bausteinen des Systems; dort ist nie ein Parallelport.",
          "{} lies below 0x0100, among the system's own chips; a parallel port is never there."},
    TText{I::DirektUeberGrenze, "Die drei Register ab {} reichen über 0xFFFF hinaus.",
          "The three registers from {} reach beyond 0xFFFF."},
    TText{I::DirektVerboten, "Portzugriff auf {} nicht erlaubt (ioperm: {})",
          "Port access to {} not permitted (ioperm: {})"},
    TText{I::DirektVerbotenRoot, "Portzugriff auf {} nicht erlaubt (ioperm: {}; nur für root oder mit CAP_SYS_RAWIO)",
          "Port access to {} not permitted (ioperm: {}; needs root or CAP_SYS_RAWIO)"},
    TText{I::DirektAlleFF, "Alle drei Register ab {} lesen 0xFF: dort antwortet keine Hardware.",
          "All three registers from {} read 0xFF: no hardware answers there."},
    TText{I::GeraeteKeine, "Das System kennt keinen Parallelport.", "The system knows no parallel port."},
    TText{I::GeraeteListe, "Die Parallelports des Systems: {}.", "The system's parallel ports: {}."},
    TText{I::GeraetBei, "bei", "at"},
    TText{I::PpdevFehlt, "{} fehlt (ist das Modul ppdev geladen?)", "{} is missing (is the ppdev module loaded?)"},
    TText{I::PpdevVerweigert, "{}: Zugriff verweigert (Gruppe lp?)", "{}: access denied (group lp?)"},
    TText{I::PpdevBelegt, "{} ist belegt (ein anderes Programm oder der Druckertreiber lp hält den Port)",
          "{} is busy (another program or the printer driver lp holds the port)"},
    TText{I::PpdevKeinPort, "{}: kein Port dahinter", "{}: no port behind it"},
    TText{I::PpdevKeinGeraet, "{} ist kein ppdev-Gerät", "{} is no ppdev device"},
    TText{I::SpurUnvollstaendig,
          "Die Spur {} ist unvollständig: {} Registerzugriffe wurden nicht aufgezeichnet (der Schreiber kam "
          "nicht nach); die Leitungen lesen x über die {} Lücken",
          "trace {} is incomplete: {} register accesses were not recorded (the trace writer fell behind); "
          "the wires read x over the {} gaps"},
    TText{I::SpurSchreibfehler, "Die Spur {} konnte nicht geschrieben werden: {}",
          "trace {} could not be written: {}"},
};

// Every id has its row, in the order of the enum.
constexpr bool vollstaendig() {
  // Comparing each id with its position catches a swapped or repeated row, or one left out before
  // the last.
  for (size_t i = 0; i < kTexte.size(); ++i)
    if (static_cast<size_t>(kTexte[i].id) != i) return false;
  // A row missing at the end passes the loop, so the count is checked too: the last id has value
  // 20, which calls for 21 rows. An id added after SpurSchreibfehler must replace it here.
  return static_cast<size_t>(I::SpurSchreibfehler) + 1 == kTexte.size();
}
// lptText indexes the table without a range check and relies on this.
static_assert(vollstaendig(), "one row for every TMeldungId, in order");

// Atomic because a text may be built on one thread while another sets the language.
std::atomic<TSprache> gSprache{TSprache::Deutsch};

}  // namespace

void lptSetSprache(TSprache sprache) { gSprache.store(sprache); }
TSprache lptSprache() { return gSprache.load(); }

// Values beyond the marks are ignored, and marks beyond the values stay in the text as "{}".
std::string lptText(TSprache sprache, TMeldungId id, std::initializer_list<std::string_view> werte) {
  const TText& t = kTexte[static_cast<size_t>(id)];
  const std::string_view muster = sprache == TSprache::Deutsch ? t.deutsch : t.englisch;
  std::string text;
  const auto* wert = werte.begin();
  for (size_t i = 0; i < muster.size(); ++i) {
    // At the last character compare sees only one character, which cannot equal "{}", so nothing
    // is read past the end.
    if (muster.compare(i, 2, "{}") == 0 && wert != werte.end()) {
      // The value goes straight to the output and is not scanned again, so a "{}" inside it stays
      // as it is.
      text += *wert++;
      // Skips the closing brace; the loop's own step skips the opening one.
      ++i;
    } else {
      text += muster[i];
    }
  }
  return text;
}

// Reads the language once per call, so a change during the call cannot mix two languages in one
// text.
std::string lptText(TMeldungId id, std::initializer_list<std::string_view> werte) {
  return lptText(gSprache.load(), id, werte);
}
