#include "ctl_gcode.h"

#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>

#include "gcode_grenzen.h"
#include "gcode_leser.h"
#include "gcode_programm.h"
#include "gcode_trockenlauf.h"
#include "zahlen.h"
#include "zitat.h"

namespace {

struct TGcodeAufruf {
  std::string datei;
  bool trocken = false;
  long abZeile = 0;
  std::string svg;
};

bool lesen(const TCtlAufruf& a, TGcodeAufruf& g, std::string& fehler) {
  if (a.operanden.size() != 1) {
    fehler = "gcode takes 1 operand, the program (- for standard input), got " + std::to_string(a.operanden.size());
    return false;
  }
  g.datei = a.operanden[0];
  for (const auto& [name, wert] : a.optionen) {
    if (name == "dry-run" && wert.empty()) {
      g.trocken = true;
    } else if (name == "from-line") {
      const auto n = ganzzahlLesen(wert);
      if (!n || *n < 1) {
        fehler = "--from-line needs a line number of 1 or more, not " + zitat(wert);
        return false;
      }
      g.abZeile = *n;
    } else if (name == "svg" && !wert.empty()) {
      g.svg = wert;
    } else {
      fehler = "unknown option " + zitat("--" + name) + " for gcode";
      return false;
    }
  }
  if (!g.trocken) {
    // Running on the machine needs the machine profile; until then only the
    // dry run.
    fehler = "gcode runs only with --dry-run for now";
    return false;
  }
  return true;
}

}  // namespace

TGcodeMaschine gcodeMaschineAusProfil() {
  // TEMPORARY stand-in: a small router, 400 x 300 mm, Z from -80 to 40 mm
  // around where it stands (a dry run plans from 0).
  TGcodeMaschine m;
  m.achsen[0] = {100, 0, 400, 1200};
  m.achsen[1] = {100, 0, 300, 1200};
  m.achsen[2] = {100, -80, 40, 600};
  m.bogenToleranzMm = 0.01;
  m.sichereZMm = 20;
  m.spindelPin = 1;
  m.flutPin = 14;
  return m;
}

TCtlLauf ctlGcodePruefen(const TCtlAufruf& a, std::string& fehler) {
  TGcodeAufruf g;
  if (!lesen(a, g, fehler)) return {};
  // Reached only from a run file: the command line runs it before the port.
  return [](TCtlAusgabe& aus) {
    aus.fehler = "gcode cannot stand in a run file";
    return kCtlFalscherAufruf;
  };
}

int ctlGcodeOhnePort(const TCtlAufruf& a, std::ostream& aus, std::ostream& err) {
  TGcodeAufruf g;
  std::string fehler;
  if (!lesen(a, g, fehler)) {
    err << "ostrelctl: " << fehler << "\n";
    return kCtlFalscherAufruf;
  }
  std::optional<TGcodeLeser> leser;
  if (g.datei == "-") {
    // Standard input cannot be read twice: it is read whole, up to the limit.
    std::string inhalt;
    char puffer[65536];
    while (std::cin.read(puffer, sizeof puffer) || std::cin.gcount() > 0) {
      inhalt.append(puffer, static_cast<std::size_t>(std::cin.gcount()));
      if (inhalt.size() > gcode::kMaxProgrammBytes) break;
    }
    leser.emplace(TGcodeLeser::text(std::move(inhalt), "-"));
  } else {
    leser.emplace(TGcodeLeser::datei(g.datei));
  }
  const TGcodeMaschine m = gcodeMaschineAusProfil();
  TGcodeOptionen o;
  o.abZeile = g.abZeile;  // planned from 0 until positions are kept between runs
  std::ofstream svg;
  if (!g.svg.empty()) {
    svg.open(g.svg, std::ios::binary | std::ios::trunc);
    if (!svg) {
      err << "ostrelctl: cannot write " << zitat(g.svg) << "\n";
      return kCtlFalscherAufruf;
    }
  }
  const auto format = a.json ? TGcodeTrockenlauf::Format::Json : TGcodeTrockenlauf::Format::Text;
  const TGcodeErgebnis e = gcodeTrockenlauf(*leser, m, o, &aus, format, g.svg.empty() ? nullptr : &svg);
  if (!e.ok) {
    err << e.meldung(einzeilig(g.datei)) << "\n";
    return kCtlFalscherAufruf;
  }
  if (svg.is_open()) {
    svg.close();
    if (!svg) {
      err << "ostrelctl: cannot write " << zitat(g.svg) << "\n";
      return kCtlFalscherAufruf;
    }
  }
  return kCtlOk;
}
