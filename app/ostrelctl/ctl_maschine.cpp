/*
 * Carries out the machine mode commands on one profile and one machine session held in globals.
 * ctlProfilLaden() must come first, then ctlMaschineOeffnen(), which claims the port if the run
 * moves and opens the session; ctlMaschineSchliessen() undoes this. Commands work in two stages: a
 * check of the arguments returns a function, and that function does the work later. Moves are
 * planned by the session, which may refuse them, then driven, and fahrtErgebnis() turns the
 * outcome into text, JSON and an exit status. ctlNotHaltVorher() and ctlNotHaltNachher() add the
 * E-stop's verdict before and after a command.
 */
#include "ctl_maschine.h"

#include <unistd.h>

#include <iostream>

#include "ctl_profil_neu.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "ctl_fortschritt.h"
#include "ctl_jog_tasten.h"
#include "ctl_versatz.h"
#include "bahn_grenzen.h"
#include "datei_zugang.h"
#include "zahlen.h"
#include "lager.h"
#include "lpt_abbruch.h"
#include "lpt_not_halt.h"
#include "lpt_rampe.h"
#include "maschine.h"
#include "maschinen_kern.h"
#include "profil.h"
#include "sim_karte.h"
#include "start_maschine.h"
#include "treiber_wahl.h"
#include "vorschub.h"
#include "zeko_lpt.h"
#include "zitat.h"

namespace {

// Empty means no machine mode. It outlives ctlMaschineSchliessen(), which drops the session but
// leaves the profile loaded.
std::optional<TProfil> gProfil;


std::unique_ptr<TMaschinenKern> gKern;  // the process's one machine session
// This run's ownership of the port, while it may move the machine.
TDateiFd gBesitz;
// Another program owned the port when this run (one that does not move) opened it.
bool gFremdBesessen = false;
// The simulated card, when the driver is sim: profile test reads its stalls.
std::shared_ptr<sim::TSimKarte> gKarte;
// Where profile test's answers come from; standard input on a terminal.
std::istream* gAntworten = nullptr;
// True exactly when gAntworten was set to a stream; otherwise profile test falls back to the
// terminal.
bool gAntwortenGesetzt = false;

char gross(size_t i) { return static_cast<char>('X' + static_cast<int>(i)); }
std::string klein(size_t i) { return std::string(1, static_cast<char>('x' + static_cast<int>(i))); }

std::string mm(double wert) {
  char t[32];
  std::snprintf(t, sizeof t, "%.3f", wert);
  return t;
}

// Rounded to the micrometre for JSON, so that 10 mm reads as 10.
double mmJson(double wert) { return std::round(wert * 1000.0) / 1000.0; }

// Calls f with 0, 1 and 2 and stores the results under "x", "y" and "z", in that order, so the
// reports share one shape.
template <typename F>
nlohmann::ordered_json achsJson(F f) {
  nlohmann::ordered_json j;
  for (size_t i = 0; i < 3; ++i) j[klein(i)] = f(i);
  return j;
}

// "X=10 Y=-2.5": the axes a goto or jog names.
struct TMmZiel {
  std::array<std::optional<double>, 3> mm;
};

// Fills z from the operands and stops at the first bad one, with fehler set. z may then be partly
// filled, so the caller must drop it.
bool mmOperanden(const TCtlAufruf& a, TMmZiel& z, std::string& fehler) {
  if (a.operanden.empty()) {
    fehler = a.befehl + " needs at least one of X=MM, Y=MM, Z=MM";
    return false;
  }
  for (const std::string& op : a.operanden) {
    const size_t gleich = op.find('=');
    const std::string_view achsen = "xyzXYZ";
    if (gleich != 1 || achsen.find(op[0]) == std::string_view::npos) {
      fehler = a.befehl + " takes X=MM, Y=MM and Z=MM, not " + zitat(op);
      return false;
    }
    // The six letters hold the three axes twice, so the remainder ignores case: 'Y' is found at 4,
    // and 4 % 3 is 1.
    const size_t i = achsen.find(op[0]) % 3;
    const std::string zahl = op.substr(2);
    char* ende = nullptr;
    // An empty number is not parsed, and the test below looks at that first, because ende is still
    // null then.
    const double d = zahl.empty() ? std::nan("") : std::strtod(zahl.c_str(), &ende);
    // strtod() must use up the whole text. The character list also refuses forms it would accept,
    // such as "0x10" or leading blanks, and an overflow such as "1e999" fails the finite test.
    if (zahl.empty() || ende != zahl.c_str() + zahl.size() || !std::isfinite(d) || std::fabs(d) > 1e7 ||
        zahl.find_first_not_of("0123456789+-.eE") != std::string::npos) {
      fehler = std::string(1, gross(i)) + " needs millimetres (such as 10 or -2.5), not " + zitat(zahl);
      return false;
    }
    // "x=1 X=2" ends here as well, since both letters give the same index.
    if (z.mm[i]) {
      fehler = std::string(1, gross(i)) + " is given twice";
      return false;
    }
    z.mm[i] = d;
  }
  return true;
}

// Leaves vorschub as it was when there is no --feed; gotoPruefen() starts it at 0, which stands
// for no feed given. Signs and exponents are refused, so 600.5 passes but 6e2 does not.
bool vorschubOption(const TCtlAufruf& a, double& vorschub, std::string& fehler) {
  for (const auto& [name, wert] : a.optionen) {
    if (name != "feed") {
      fehler = "unknown option " + zitat("--" + name) + " for " + a.befehl;
      return false;
    }
    char* ende = nullptr;
    vorschub = std::strtod(wert.c_str(), &ende);
    if (wert.empty() || ende != wert.c_str() + wert.size() || !std::isfinite(vorschub) || vorschub <= 0 ||
        wert.find_first_not_of("0123456789.") != std::string::npos) {
      fehler = "--feed needs mm/min above 0 (such as 600), not " + zitat(wert);
      return false;
    }
  }
  return true;
}

void positionBerichten(const TMaschine& m, TCtlAusgabe& aus) {
  const TProfil& p = m.profil;
  aus.json["position_mm"] = achsJson([&](size_t i) { return mmJson(schritteZuMm(p.achsen[i], m.stand.schritte[i])); });
  aus.json["position_steps"] = achsJson([&](size_t i) { return m.stand.schritte[i]; });
  aus.json["homed"] = achsJson([&](size_t i) { return m.stand.referenziert[i]; });
}

// Reports a move of the machine layer and gives its exit status.
int fahrtErgebnis(const TFahrtBericht& b, nlohmann::ordered_json& j, TCtlAusgabe& aus) {
  TMaschine& m = gKern->maschine();
  ctlFahrtEndeBerichten(b.ende, b.schritte, j, aus.zeilen);
  positionBerichten(m, aus);
  std::string zeile = "position:";
  for (size_t i = 0; i < 3; ++i)
    zeile += std::string(" ") + gross(i) + "=" + mm(schritteZuMm(m.profil.achsen[i], m.stand.schritte[i]));
  aus.zeilen.push_back(zeile + " mm");
  // An error text wins over the reference input. Other endings without one, an abort included,
  // give kCtlOk; the "ended" entry tells them apart.
  if (!b.fehler.empty()) {
    aus.fehler = b.fehler;
    return kCtlNichtVerfuegbar;
  }
  if (b.ende == TlptFahrtEnde::Schalter) {
    aus.fehler = "the reference input stopped the move; the position is exact";
    return kCtlSchalter;
  }
  return kCtlOk;
}

// goto and jog: from millimetres to one vector move.
int mmFahrt(bool relativ, const TMmZiel& z, double vorschub, bool ungehomt, TCtlAusgabe& aus) {
  TMaschinenKern& kern = *gKern;
  const TMaschine& m = kern.maschine();
  const TProfil& p = m.profil;
  // Planning moves nothing. It gives the target, the distance and the rates, or the reason for a
  // refusal; the machine starts at kern.fahren().
  TKernFahrt f = kern.mmPlanen(z.mm, relativ, vorschub, ungehomt);
  const TAchsWerte& ziel = f.ziel;
  auto& j = aus.json[relativ ? "jog" : "goto"];
  // Set before the refusal is looked at, so that the JSON of a refused move still names the target
  // that was asked for.
  j["target_mm"] = achsJson([&](size_t i) { return mmJson(schritteZuMm(p.achsen[i], ziel[i])); });
  if (const auto& v = f.verweigert) {
    aus.fehler = v->text;
    j["refused"] = v->text;
    aus.zeilen.push_back((relativ ? "jog: refused: " : "goto: refused: ") + v->text);
    positionBerichten(m, aus);
    return kCtlFalscherAufruf;
  }
  // Collects the axes that are about to move without having been homed. Planning has let them
  // through by now, so they are listed as moving without soft limits.
  std::vector<std::string> ohne;
  for (size_t i = 0; i < 3; ++i)
    if (ziel[i] != m.stand.schritte[i] && !m.stand.referenziert[i]) ohne.push_back(klein(i));
  const TAchsWerte& delta = f.delta;
  const auto& r = f.raten;
  std::string zeile = relativ ? "jog: to" : "goto:";
  for (size_t i = 0; i < 3; ++i) zeile += std::string(" ") + gross(i) + "=" + mm(schritteZuMm(p.achsen[i], ziel[i]));
  if (!ohne.empty()) {
    nlohmann::ordered_json liste = nlohmann::ordered_json::array();
    std::string namen;
    for (const std::string& a : ohne) {
      liste.push_back(a);
      namen += (namen.empty() ? "" : ", ") + a;
    }
    j["unhomed"] = liste;
    aus.zeilen.push_back("unhomed: " + namen + " moved without soft limits (--unhomed)");
  }
  // Without rates there is no distance to cover, and the line says "already there".
  if (r) {
    j["feed"] = std::round(r->vorschubMmMin * 10) / 10;
    j["start"] = r->startFreq;
    j["work"] = r->arbeitsFreq;
    j["ramp"] = r->rampenLaenge;
    char t[120];
    std::snprintf(t, sizeof t, " mm (feed %.1f mm/min: start %d, work %d steps/s, ramp %d ms)", r->vorschubMmMin,
                  r->startFreq, r->arbeitsFreq, r->rampenLaenge);
    zeile += t;
    // The longest axis sets the length of the progress display: distances of 100, -2500 and 0
    // steps give 2500. The display object lives to the end of this block, so it is gone before the
    // result is reported.
    const TCtlFortschritt::TZeile anzeige(aus.fortschritt, relativ ? "jog" : "goto",
                                            static_cast<uint64_t>(std::max({std::llabs(delta[0]), std::llabs(delta[1]),
                                                                            std::llabs(delta[2])})));
    kern.fahren(f);
  } else {
    zeile += " mm (already there)";
    kern.fahren(f);  // keeps the commanded target
  }
  aus.zeilen.push_back(zeile);
  return fahrtErgebnis(f.bericht, j, aus);
}

// Serves both goto and jog and tells them apart by the command's name. --keys branches off first
// because it takes no operand, which mmOperanden() would refuse. The returned function holds
// copies, so it does not depend on the call's arguments.
TCtlLauf gotoPruefen(const TCtlAufruf& a, std::string& fehler) {
  const bool relativ = a.befehl == "jog";
  if (relativ && std::any_of(a.optionen.begin(), a.optionen.end(), [](const auto& o) { return o.first == "keys"; }))
    return ctlJogTastenPruefen(a, fehler);
  TMmZiel z;
  double vorschub = 0;
  if (!ctlBrauchtProfil(a, fehler) || !mmOperanden(a, z, fehler) || !vorschubOption(a, vorschub, fehler)) return {};
  return [=, ungehomt = a.ungehomt](TCtlAusgabe& aus) { return mmFahrt(relativ, z, vorschub, ungehomt, aus); };
}

TCtlLauf wherePruefen(const TCtlAufruf& a, std::string& fehler) {
  if (!ctlNurProfil(a, fehler)) return {};
  return [](TCtlAusgabe& aus) {
    const TMaschine& m = gKern->maschine();
    positionBerichten(m, aus);
    aus.json["known"] = m.bekannt;
    aus.json["travel_mm"] = achsJson([&](size_t i) {
      return nlohmann::ordered_json::array({m.profil.achsen[i].wegMinMm, m.profil.achsen[i].wegMaxMm});
    });
    if (!m.bekannt) aus.zeilen.push_back(m.warnung);
    aus.json["estop"] = m.stand.notHalt;
    if (m.stand.notHalt) aus.zeilen.push_back("E-stop active: release the E-stop input, then ostrelctl reset");
    for (size_t i = 0; i < 3; ++i) {
      const TAchsProfil& ap = m.profil.achsen[i];
      // A homed axis has a known position even while the machine as a whole does not. The work
      // position further down asks for m.bekannt itself.
      const bool bekannt = m.bekannt || m.stand.referenziert[i];
      std::string z = std::string(1, gross(i)) + ": ";
      z += bekannt ? mm(schritteZuMm(ap, m.stand.schritte[i])) + " mm (" + std::to_string(m.stand.schritte[i]) + " steps)"
                   : std::string("unknown");
      z += m.stand.referenziert[i] ? ", homed" : ", not homed";
      z += ", travel " + mm(ap.wegMinMm) + " .. " + mm(ap.wegMaxMm) + " mm";
      aus.zeilen.push_back(z);
    }
    if (m.bekannt) ctlWerkPosition(m, aus);
    return kCtlOk;
  };
}

TCtlLauf resetPruefen(const TCtlAufruf& a, std::string& fehler) {
  if (!ctlNurProfil(a, fehler)) return {};
  return [](TCtlAusgabe& aus) {
    TMaschine& m = gKern->maschine();
    std::string warum;
    // Noted before the reset, so that the message can tell a cleared latch from a reset that had
    // nothing to clear.
    const bool war = m.stand.notHalt;
    if (!maschineNotHaltReset(m, warum)) {
      aus.fehler = warum;
      aus.json["reset"] = false;
      // Two reasons to fail, two statuses: the input is still active, or something else went
      // wrong, such as what warum describes.
      return lptNotHaltAktiv() ? kCtlNotHalt : kCtlNichtVerfuegbar;
    }
    aus.json["reset"] = true;
    aus.zeilen.push_back(war ? "reset: E-stop latch cleared" : "reset: no E-stop latch was set");
    if (!m.bekannt || m.stand.verloren) aus.zeilen.push_back("the position is unknown: home first");
    return kCtlOk;
  };
}

// ctlOhneTreiber() deals with sim-reset and the profile commands other than test before a driver
// is needed. What still arrives here is turned down.
TCtlLauf eigenerLauf(const TCtlAufruf& a, std::string& fehler) {
  fehler = a.befehl + " runs on its own, not in a run file";
  return {};
}

// The profile's text with axis achse's key set to wert, a comment line
// above it; "" when the table or key is not found.
std::string schluesselErsetzt(const std::string& text, size_t achse, const std::string& schluessel, double wert,
                              const std::string& kommentar) {
  // Edits the text instead of writing the profile anew, so the other lines keep their comments and
  // layout. The header counts only at the start of a line; a mention of it inside a comment is
  // passed over.
  const std::string kopf = std::string("[axis.") + kAchsBuchstaben[achse] + "]";
  size_t a = text.find(kopf);
  while (a != std::string::npos && a != 0 && text[a - 1] != '\n') a = text.find(kopf, a + 1);
  if (a == std::string::npos) return "";
  // The next line that starts with "[" ends the table. A key found beyond it belongs to another
  // axis and counts as missing.
  size_t ende = text.find("\n[", a);
  if (ende == std::string::npos) ende = text.size();
  size_t z = text.find("\n" + schluessel + " ", a);
  if (z == std::string::npos) z = text.find("\n" + schluessel + "=", a);
  if (z == std::string::npos || z > ende) return "";
  // Steps over the line break, so that z stands on the key's first letter and the new comment line
  // goes in right before it.
  ++z;
  // The old line is replaced up to its end, along with a comment behind the value. Without a final
  // line break, find() gives npos and the text's size is taken.
  const size_t zEnde = std::min(text.find('\n', z), text.size());
  char t[64];
  std::snprintf(t, sizeof t, " = %.1f", wert);
  return text.substr(0, z) + "# " + kommentar + "\n" + schluessel + t + text.substr(zEnde);
}

// Finds the fastest rate an axis keeps up with: back and forth at a rising rate, asking the
// operator after each round, then an offer to write the result, less a margin, into the profile.
TCtlLauf profilTestPruefen(const TCtlAufruf& a, std::string& fehler) {
  if (!ctlBrauchtProfil(a, fehler)) return {};
  if (a.operanden.size() != 2 || a.operanden[1].size() != 1 || std::string("xyz").find(a.operanden[1]) == std::string::npos) {
    fehler = "profile test takes one axis: x, y or z";
    return {};
  }
  const size_t achse = std::string("xyz").find(a.operanden[1]);
  const TAchsProfil& ap = gProfil->achsen[achse];
  // The test starts at a quarter of the profile's rate and may rise to the step rate limit in
  // mm/min. With a limit of, say, 40000 steps/s and 400 steps/mm that is 100 mm/s, or 6000 mm/min.
  double weg = 10, von = ap.maxRateMmMin / 4, faktor = 1.25, bis = kBahnMaxSchrittrate / ap.schritteProMm * 60,
         rand = 0.8;
  for (const auto& [n, w] : a.optionen) {
    // Maps the option's name to the variable it sets; null marks an unknown name and is tested
    // before the number is used.
    double* ziel = n == "distance" ? &weg : n == "from" ? &von : n == "factor" ? &faktor : n == "to" ? &bis
                 : n == "margin" ? &rand : nullptr;
    const std::optional<double> d = kommazahlLesen(w);
    if (ziel == nullptr) {
      fehler = "profile test has no option --" + n;
      return {};
    }
    if (!d || !(*d > 0)) {
      fehler = "--" + n + " needs a number above 0, not " + zitat(w);
      return {};
    }
    *ziel = *d;
  }
  // Written as negations so that a NaN is refused too. A factor above 1 is what makes the loop
  // below come to an end.
  if (!(faktor > 1) || !(rand <= 1) || !(von <= bis)) {
    fehler = "profile test: --factor must be above 1, --margin at most 1, --from at most --to";
    return {};
  }
  return [=](TCtlAusgabe& aus) -> int {
    std::istream* ein = gAntwortenGesetzt ? gAntworten : (isatty(STDIN_FILENO) ? &std::cin : nullptr);
    std::ostream& frage = aus.meldungen != nullptr ? *aus.meldungen : std::cerr;
    if (ein == nullptr) {
      aus.fehler = "profile test asks after each step whether the motor kept up: it needs a terminal";
      return kCtlFalscherAufruf;
    }
    TMaschinenKern& kern = *gKern;
    TMaschine& m = kern.maschine();
    // A reference into the session's own profile: raising the rate here is what lets mmPlanen()
    // accept the faster move. Each way out after a change must put vorher back.
    TAchsProfil& p = m.profil.achsen[achse];
    const double vorher = p.maxRateMmMin;
    const char X = gross(achse);
    double gut = 0, zuletzt = 0;
    bool abgerissen = false;
    // The small allowance keeps rounding in the repeated product from skipping the last rate. From
    // 600 with factor 1.25 the rounds run at 600, 750, 937.5 and so on, until one stalls or the
    // end is reached.
    for (double r = von; r <= bis * (1 + 1e-9) && !abgerissen; r *= faktor) {
      // The test may go past the profile's own rate, up to what the step loop runs.
      p.maxRateMmMin = std::min(r, kBahnMaxSchrittrate / p.schritteProMm * 60);
      // The simulated card counts lost steps on from round to round, so the count before the moves
      // is taken off to get this round's share.
      const uint64_t vorherAb = gKarte ? gKarte->maschine().abgerissen(static_cast<sim::TAchse>(achse)) : 0;
      // Out and back by the same distance, so a round without lost steps ends where it began. The
      // moves are planned without leave for unhomed axes.
      for (const double d : {weg, -weg}) {
        std::array<std::optional<double>, 3> z{};
        z[achse] = d;
        TKernFahrt f = kern.mmPlanen(z, true, p.maxRateMmMin, false);
        if (f.verweigert) {
          p.maxRateMmMin = vorher;
          aus.fehler = "profile test: " + f.verweigert->text;
          return kCtlFalscherAufruf;
        }
        kern.fahren(f);
        // A round cut short says nothing about the motor, so the test ends here with the move's
        // own report and no question.
        if (f.bericht.ende != TlptFahrtEnde::Fertig || !f.bericht.fehler.empty()) {
          p.maxRateMmMin = vorher;
          auto& j = aus.json["profile_test"];
          return fahrtErgebnis(f.bericht, j, aus);
        }
      }
      zuletzt = p.maxRateMmMin;
      char t[160];
      std::snprintf(t, sizeof t, "profile test: %c back and forth %.3f mm at %.1f mm/min (%.0f steps/s)", X, weg,
                    zuletzt, zuletzt * p.schritteProMm / 60);
      std::string zeile = t;
      if (gKarte)
        zeile += ", simulated machine: " +
                 std::to_string(gKarte->maschine().abgerissen(static_cast<sim::TAchse>(achse)) - vorherAb) +
                 " steps lost";
      frage << zeile << "\nkept up? Enter: yes, anything else: it stalled: " << std::flush;
      std::string antwort;
      // The end of the input counts as a stall, so a closed terminal cannot confirm a rate. A bare
      // "\r" still passes as Enter, while a typed "y" counts as a stall.
      if (!std::getline(*ein, antwort)) antwort = "end";
      if (!antwort.empty() && antwort != "\r") {
        abgerissen = true;
      } else {
        gut = zuletzt;
      }
      if (zuletzt >= bis) break;
    }
    p.maxRateMmMin = vorher;
    auto& j = aus.json["profile_test"];
    j["axis"] = klein(achse);
    j["last_good_mm_min"] = gut;
    j["stalled_at_mm_min"] = abgerissen ? nlohmann::ordered_json(zuletzt) : nlohmann::ordered_json(nullptr);
    // Taking the homed mark away and saving it at once makes later runs see the loss too, whatever
    // is answered about the profile.
    if (abgerissen) {
      // A stalled motor is somewhere the count does not know.
      m.stand.referenziert[achse] = false;
      m.stand.verloren = true;
      std::string warum;
      if (!maschineSpeichern(m, warum)) aus.fehler = warum;
      aus.zeilen.push_back(std::string("profile test: ") + X + " stalled at " + mm(zuletzt) +
                           " mm/min: its position is unknown, home it");
    }
    if (gut <= 0) {
      aus.zeilen.push_back("profile test: no rate kept up; nothing to write");
      return kCtlOk;
    }
    // Rounded down to a tenth, so that rounding does not eat into the margin: 937.5 at a margin of
    // 0.7 is 656.25 and becomes 656.2. schluesselErsetzt() writes one decimal, so the file gets
    // this same value.
    const double neu = std::floor(gut * rand * 10) / 10;
    aus.zeilen.push_back(std::string("profile test: ") + X + " kept up at " + mm(gut) + " mm/min");
    frage << "write max_rate_mm_min = " << mm(neu) << " (" << static_cast<int>(std::lround(rand * 100))
          << " % of it) for " << X << " into " << m.profil.datei << "? [y/N]: " << std::flush;
    std::string antwort;
    // Here "y" or "yes" is needed; Enter, other text or the end of the input leaves the file as it
    // is.
    if (!std::getline(*ein, antwort) || (antwort != "y" && antwort != "yes")) {
      aus.zeilen.push_back("profile test: the profile is unchanged");
      return kCtlOk;
    }
    std::string text, warum;
    // The file is read again as text, because the loaded profile no longer has its comments and
    // layout.
    if (!eingabeGanzLesen(m.profil.datei, {"profile", kProfilHoechstGroesse, false}, text, warum)) {
      aus.fehler = warum;
      return kCtlNichtVerfuegbar;
    }
    // The share is rounded, not cut: 1 - 0.8 can come out just below 0.2 as a double, and cutting
    // would then print 19 instead of 20.
    char k[96];
    std::snprintf(k, sizeof k, "profile test: kept up at %.1f mm/min, less %d %%", gut,
                  static_cast<int>(std::lround((1 - rand) * 100)));
    std::string neuText = schluesselErsetzt(text, achse, "max_rate_mm_min", neu, k);
    // The reference run may not be faster than the axis.
    if (!neuText.empty() && m.profil.achsen[achse].referenzRateMmMin > neu)
      neuText = schluesselErsetzt(neuText, achse, "reference_rate_mm_min", neu, "profile test: not above max_rate_mm_min");
    // The edited text must parse as a profile before it replaces the file. warum stays empty when
    // the key was not found, and the message then ends after the file name.
    if (neuText.empty() || !profilLesen(neuText, m.profil.datei, warum)) {
      aus.fehler = "profile test: cannot set max_rate_mm_min in " + m.profil.datei + (warum.empty() ? "" : ": " + warum);
      return kCtlNichtVerfuegbar;
    }
    if (!ausgabeErsetzen(m.profil.datei, neuText, warum)) {
      aus.fehler = warum;
      return kCtlNichtVerfuegbar;
    }
    // The session goes on with the old rate, restored above; the new one counts once the file is
    // loaded again.
    j["written_mm_min"] = neu;
    aus.zeilen.push_back("profile test: " + m.profil.datei + ": " + klein(achse) + " max_rate_mm_min = " + mm(neu));
    return kCtlOk;
  };
}

TCtlLauf profilPruefen(const TCtlAufruf& a, std::string& fehler) {
  if (!a.operanden.empty() && a.operanden[0] == "test") return profilTestPruefen(a, fehler);
  return eigenerLauf(a, fehler);
}

}  // namespace

// Replaces the loaded profile, even by none when the load fails. Having no profile is no error:
// the result is true and machine mode stays off. A profile's address takes the place of the one in
// a. fehler must be empty on entry, as it decides the outcome.
bool ctlProfilLaden(TCtlAufruf& a, std::string& fehler) {
  gProfil = startProfilLaden(a.start, fehler);
  if (!fehler.empty()) return false;
  if (gProfil) a.adresse = gProfil->adresse;
  return true;
}

bool ctlMaschinenModus() { return gProfil.has_value(); }

bool ctlBrauchtProfil(const TCtlAufruf& a, std::string& fehler) {
  if (gProfil) return true;
  fehler = a.befehl + " works in machine mode only: give a machine profile with --profile=FILE";
  return false;
}

bool ctlOhneArgumente(const TCtlAufruf& a, std::string& fehler) {
  if (a.operanden.empty() && a.optionen.empty()) return true;
  fehler = a.befehl + " takes no operand and no option";
  return false;
}

// The profile is asked for first, so its absence is reported ahead of surplus arguments.
bool ctlNurProfil(const TCtlAufruf& a, std::string& fehler) {
  return ctlBrauchtProfil(a, fehler) && ctlOhneArgumente(a, fehler);
}

namespace {

constexpr const char* kNotHaltText =
    "E-stop active: every output is off and the moving axes' position is lost; release the E-stop input, then "
    "ostrelctl reset, then home";

}  // namespace

// Refuses a command that moves or switches while the E-stop is latched in the store, active at the
// input or tripped during this run. Others, such as where and reset, pass. A new command that
// moves has to be added to the list by its name in the command table.
int ctlNotHaltVorher(const TCtlBefehl& b, TCtlAusgabe& aus) {
  if (!gKern) return kCtlOk;
  static constexpr std::string_view kBewegenOderSchalten[] = {"gcode", "goto", "home", "jog", "move", "output", "probe"};
  if (std::find(std::begin(kBewegenOderSchalten), std::end(kBewegenOderSchalten), b.name) ==
      std::end(kBewegenOderSchalten))
    return kCtlOk;
  if (!gKern->maschine().stand.notHalt && !lptNotHaltAktiv() && !lptNotHaltAusgeloest()) return kCtlOk;
  aus.fehler = kNotHaltText;
  aus.json["refused"] = kNotHaltText;
  return kCtlNotHalt;
}

// A trip during the command overrides whatever status it returned. If the machine layer has set
// the latch already, its record of the axes stands.
int ctlNotHaltNachher(int status, TCtlAusgabe& aus) {
  if (!gKern || !lptNotHaltAusgeloest()) return status;
  TMaschine& m = gKern->maschine();
  if (!m.stand.notHalt) {
    // Tripped outside the machine layer's own moves (a program run).
    maschineNotHaltFolgen(m, {true, true, true});
    std::string fehler;
    maschineSpeichern(m, fehler);
  }
  aus.fehler = kNotHaltText;
  aus.json["estop"] = true;
  return kCtlNotHalt;
}

// Points into the global, so the pointer holds until the next ctlProfilLaden(); null outside
// machine mode.
const TProfil* ctlProfil() { return gProfil ? &*gProfil : nullptr; }

// Null before ctlMaschineOeffnen() and after ctlMaschineSchliessen(). The move commands use the
// session without a test, so they need it open.
TMaschinenKern* ctlMaschine() { return gKern.get(); }

// Can be called again: the old session goes first, then its claim on the port. True without a
// profile means success with no session; false means that the port could not be claimed.
bool ctlMaschineOeffnen(const std::shared_ptr<sim::TSimKarte>& karte, std::ostream& err, bool bewegt) {
  gKern.reset();
  gBesitz = {};
  gFremdBesessen = false;
  if (!gProfil) return true;
  if (bewegt) {
    std::string fehler;
    // Claimed before the session is opened, so that the position it starts from is not being
    // changed by another program's move.
    gBesitz = startPortBesitzen(*gProfil, fehler);
    if (!fehler.empty()) {
      err << "ostrelctl: " << einzeilig(fehler) << "\n";
      return false;
    }
  }
  gKarte = karte;
  gKern = startMaschineOeffnen(*gProfil, karte);
  if (!gKern) return true;
  TMaschine& m = gKern->maschine();
  // A run that does not move claims nothing and just looks for an owner. If the store says a move
  // is under way, its position is out of date, and the warning names the process to wait for.
  if (!bewegt)
    if (const auto pid = lagerBesitzer(m.lagerDatei)) {
      gFremdBesessen = true;
      if (m.stand.bewegt)
        m.warnung =
            "position unknown while PID " + std::to_string(*pid) + " moves the machine: ask again when it has ended";
    }
  if (!m.warnung.empty()) err << "ostrelctl: " << m.warnung << "\n";
  return true;
}

bool ctlPortFremdBesessen() { return gFremdBesessen; }

void ctlMaschineAlsServer() { lagerBesitzAlsServer(gBesitz); }

// The last step needs the claim on the port, so a run that just reads, perhaps beside the program
// that owns it, leaves the signals alone.
void ctlMaschinePortGewaehlt() {
  if (!gKern) return;
  gKern->portGewaehlt();
  if (gBesitz) maschineNebensignaleHalten(gKern->maschine());
}

// Null goes back to the terminal. The stream is not owned and must live as long as profile test
// may read from it.
void ctlSetAntwortQuelle(std::istream* ein) {
  gAntworten = ein;
  gAntwortenGesetzt = ein != nullptr;
}

// The E-stop setting is withdrawn while the session still exists, and the claim on the port is
// given up after the session is gone.
void ctlMaschineSchliessen() {
  lptSetNotHalt(nullptr, false);
  gKarte.reset();
  gKern.reset();
  gBesitz = {};
  gFremdBesessen = false;
}

// True means that the command is finished and status is set; false sends the caller on to the
// port, in which case status is untouched.
bool ctlOhneTreiber(const TCtlAufruf& a, std::ostream& aus, std::ostream& err, int& status) {
  if (a.befehl == "profile" && !a.operanden.empty() && a.operanden[0] == "new") {
    // The answers come from the terminal when there is one.
    status = ctlProfilNeu(a, isatty(STDIN_FILENO) ? &std::cin : nullptr, aus, err);
    return true;
  }
  if (a.befehl == "profile" && !a.operanden.empty() && a.operanden[0] == "test") return false;  // on the port
  if (a.befehl == "profile") {
    if (a.operanden.size() != 2 || a.operanden[0] != "check" || !a.optionen.empty()) {
      err << "ostrelctl: profile takes: check FILE, or new FILE [OPTIONS]\n";
      status = kCtlFalscherAufruf;
      return true;
    }
    std::string fehler;
    // Loaded into a local, so checking a file does not change the profile in use.
    const auto p = profilLaden(a.operanden[1], fehler);
    if (!p) {
      err << "ostrelctl: " << einzeilig(fehler) << "\n";
      status = kCtlFalscherAufruf;
      return true;
    }
    if (a.json) {
      nlohmann::ordered_json j;
      j["profile"] = p->datei;
      j["ok"] = true;
      j["driver"] = p->treiber;
      j["address"] = ctlAdresseText(p->adresse);
      j["steps_per_mm"] = achsJson([&](size_t i) { return p->achsen[i].schritteProMm; });
      j["travel_mm"] = achsJson(
          [&](size_t i) { return nlohmann::ordered_json::array({p->achsen[i].wegMinMm, p->achsen[i].wegMaxMm}); });
      j["homing_order"] = p->referenzReihenfolge;
      aus << j.dump() << "\n";
    } else {
      aus << profilBeschreibung(*p);
    }
    status = kCtlOk;
    return true;
  }
  if (a.befehl == "sim-reset") {
    if (std::string fehler; !ctlOhneArgumente(a, fehler)) {
      err << "ostrelctl: " << fehler << "\n";
      status = kCtlFalscherAufruf;
      return true;
    }
    if (!gProfil || a.start.treiber != TTreiberArt::Sim) {
      err << "ostrelctl: sim-reset needs a profile of the simulated machine (driver sim)\n";
      status = kCtlFalscherAufruf;
      return true;
    }
    std::string fehler;
    // Claiming the store first keeps it from being removed under a program that is using the
    // simulated machine. The claim lasts until this block is left.
    const TDateiFd besitz = lagerBesitzen(lagerPfad("sim", gProfil->adresse), fehler);
    if (!besitz || !lagerEntfernen(lagerPfad("sim", gProfil->adresse), fehler)) {
      err << "ostrelctl: " << fehler << "\n";
      status = kCtlNichtVerfuegbar;
      return true;
    }
    if (a.json)
      aus << nlohmann::ordered_json{{"sim_reset", true}}.dump() << "\n";
    else
      aus << "sim-reset: the simulated machine starts from its defaults, nothing homed\n";
    status = kCtlOk;
    return true;
  }
  return false;
}

// goto and jog share one check function that goes by the name, and ctlNotHaltVorher() compares
// names too, so renaming a command here means changing those places as well.
std::vector<TCtlBefehl> ctlMaschinenBefehle() {
  return {
      {"where", "where", "Machine mode: each axis's position in mm and steps, homed or not, its travel, and the work position.",
       wherePruefen,
       "Reads the position store of the profile's port. After a program ended during a move the position\n"
       "is unknown until the axes are homed again."},
      {"goto", "goto [X=MM] [Y=MM] [Z=MM] [--feed=MM_PER_MIN]",
       "Machine mode: an absolute move in machine coordinates, as one vector move.", gotoPruefen,
       "The axes named must be homed (or --unhomed given) and the target within their travel (soft limits,\n"
       "exit status 2, nothing moves). Without --feed the move runs as fast as the profile allows. The\n"
       "reference input stopping the move is exit status 4; the position stays exact."},
      {"jog", "jog [X=MM] [Y=MM] [Z=MM] [--feed=MM_PER_MIN] | jog --keys",
       "Machine mode: a move relative to where the machine stands, or jogging from the keys (--keys).",
       gotoPruefen,
       "As goto, with distances instead of targets. The distance is added to the target in mm that the\n"
       "last goto, jog or homing commanded (kept in the position store), and only that sum is rounded to\n"
       "whole steps, so many small jogs do not drift.\n"
       "--keys (standard input a terminal): the arrows move X and Y, PgUp and PgDn Z. 0 chooses continuous\n"
       "jogging: the axis moves while the key repeats and stops within about 150 ms once it no longer\n"
       "does; 1, 2 and 3 choose steps of 1, 0.1 and 0.01 mm a press. + and - choose the speed (10, 25,\n"
       "50, 100 % of what the axis can stop from in 30 ms, at most its max rate). A jog stops at the\n"
       "travel's end instead of being refused; the axes must be homed. q or Esc ends and prints where the\n"
       "machine stands. A status line shows the mode, speed, work and machine position."},
      {"reset", "reset", "Machine mode: clears the E-stop latch once the E-stop input is released.", resetPruefen,
       "After the E-stop input ([estop] in the profile) stopped the machine, every command that moves or\n"
       "switches is refused (exit status 6) until the input is released and reset is given. Refused\n"
       "(exit status 6) while the input is still active. The axes that were moving stay unknown: home them."},
      {"profile", "profile check FILE | profile new FILE [OPTIONS] | profile test AXIS [OPTIONS]",
       "Loads and checks a machine profile and shows what it understood; new: writes one from answers; test: finds an axis's rate.",
       profilPruefen,
       kCtlProfilNeuHilfe},
      {"sim-reset", "sim-reset",
       "Machine mode, simulated machine: back to its defaults, and its stored position forgotten.", eigenerLauf},
  };
}

void ctlFahrtEndeBerichten(TlptFahrtEnde ende, const std::array<int64_t, 3>& schritte, nlohmann::ordered_json& j,
                           std::vector<std::string>& zeilen) {
  j["ended"] = lptFahrtEndeText(ende);
  j["steps"] = achsJson([&](size_t i) { return schritte[i]; });
  zeilen.push_back(std::string("ended: ") + lptFahrtEndeText(ende) + " (steps X=" + std::to_string(schritte[0]) +
                   " Y=" + std::to_string(schritte[1]) + " Z=" + std::to_string(schritte[2]) + ")");
}

// Takes motor units directly: distances in steps, start and work rates in steps/s, the ramp in ms.
// Apart from the planning call it follows the same path as mmFahrt().
int ctlMaschineMove(int32_t x, int32_t y, int32_t z, int32_t start, int32_t arbeit, int32_t rampe,
                    TCtlAusgabe& aus) {
  TMaschinenKern& kern = *gKern;
  const TMaschine& m = kern.maschine();
  TKernFahrt f = kern.motorPlanen({x, y, z}, start, arbeit, rampe);
  auto& j = aus.json["move"];
  // Assigns the whole object, so "refused" and "aborted" have to be added after it.
  j = {{"x", x}, {"y", y}, {"z", z}, {"start", start}, {"work", arbeit}, {"ramp", rampe}};
  aus.zeilen.push_back("move: X=" + std::to_string(x) + " Y=" + std::to_string(y) + " Z=" + std::to_string(z) +
                       " (start " + std::to_string(start) + ", work " + std::to_string(arbeit) + ", ramp " +
                       std::to_string(rampe) + " ms)");
  if (const auto& v = f.verweigert) {
    aus.fehler = v->text;
    j["refused"] = v->text;
    aus.zeilen.push_back("move: refused: " + v->text);
    positionBerichten(m, aus);
    return kCtlFalscherAufruf;
  }
  {
    const TCtlFortschritt::TZeile anzeige(aus.fortschritt, "move", lptAchsenWaehlen(x, y, z).n);
    kern.fahren(f);
  }
  // Given on its own because an abort without an error text leaves the exit status at kCtlOk.
  j["aborted"] = f.bericht.ende == TlptFahrtEnde::Abbruch;
  return fahrtErgebnis(f.bericht, j, aus);
}

// Homes the axes one after another, in the profile's order for "all" and otherwise in the order of
// the letters given. The first failure ends the run; axes homed before it keep their result.
int ctlMaschineHome(const std::string& achsenWahl, TCtlAusgabe& aus) {
  TMaschinenKern& kern = *gKern;
  const TMaschine& m = kern.maschine();
  const std::string achsen = achsenWahl == "all" ? m.profil.referenzReihenfolge : achsenWahl;
  auto& j = aus.json["home"];
  j["axes"] = achsen;
  int status = kCtlOk;
  for (char c : achsen) {
    if (lptAbbruchAngefordert()) break;
    // Setting bit 0x20 makes an ASCII letter small, so 'Y' and 'y' both give 1. The letters must
    // be x, y or z, since the index is not checked.
    const size_t i = static_cast<size_t>((c | 0x20) - 'x');
    TReferenzBericht b;
    {
      // A length of 0 is passed because the way to the switch is not known beforehand.
      const TCtlFortschritt::TZeile anzeige(aus.fortschritt, std::string("home ") + c, 0);
      b = kern.referenzfahrt(i);
    }
    // Looked at before ok, so that an abort is not reported as failed homing: the status stays
    // kCtlOk and "aborted" tells of it.
    if (b.abgebrochen) break;
    if (!b.ok) {
      j["failed"] = b.fehler;
      aus.zeilen.push_back("home: failed: " + b.fehler);
      aus.fehler = "homing failed: " + b.fehler;
      status = kCtlNichtVerfuegbar;
      break;
    }
    aus.zeilen.push_back(std::string("home ") + gross(i) + ": homed at " +
                         mm(m.profil.achsen[i].homePositionMm) + " mm");
  }
  j["aborted"] = lptAbbruchAngefordert();
  positionBerichten(m, aus);
  return status;
}
