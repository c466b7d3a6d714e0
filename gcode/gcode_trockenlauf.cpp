/*
 * Turns the stream of canonical actions into a printed listing with running totals, and into an
 * SVG drawing seen from above. The entry function checks the program first, then runs it once into
 * a distributor that feeds the printer, the drawing, both or neither. The printer gathers count,
 * length, time and bounds while it writes, so its summary is complete only after the last action.
 * The drawing opens its XML in the constructor and keeps one path element open across calls, so it
 * needs its closing call at the end. The listing shows program coordinates, the drawing machine
 * coordinates, because its frame is the machine's travel.
 */
#include "gcode_trockenlauf.h"

#include <algorithm>
#include <optional>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Numbers as short as they are exact to the micrometre.
std::string n(double v, int stellen = 4) {
  // Zeros are cut only behind a decimal point: 12.5000 becomes 12.5 and 3.0000 becomes 3, while
  // 800 printed with no decimals keeps its zeros. Text that would not fit in the buffer comes out
  // as 0.
  char t[48];
  int laenge = std::snprintf(t, sizeof t, "%.*f", stellen, v);
  if (laenge <= 0 || laenge >= static_cast<int>(sizeof t)) return "0";
  if (std::strchr(t, '.')) {
    while (t[laenge - 1] == '0') --laenge;
    if (t[laenge - 1] == '.') --laenge;
  }
  // The shortened text must end here, because the comparison below reads up to the terminator.
  t[laenge] = '\0';
  // A small negative number rounds to "-0".
  if (std::strcmp(t, "-0") == 0) return "0";
  return std::string(t, static_cast<std::size_t>(laenge));
}

std::string jsonText(std::string_view t) {
  std::string s = "\"";
  for (char c : t) {
    // Quote and backslash would end or change a JSON string, so they get a backslash in front.
    if (c == '"' || c == '\\') {
      s += '\\';
      s += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char b[8];
      std::snprintf(b, sizeof b, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
      s += b;
    } else {
      s += c;
    }
  }
  return s + '"';
}

}  // namespace

// Call this in place of aktion for a segment, not in addition: both end in schreiben, which adds
// to the totals each time.
void TGcodeTrockenlauf::geplant(const TGcodeSegment& s, const TGcodePlanWerte& w) { schreiben(s, &w); }

void TGcodeTrockenlauf::schreiben(const TGcodeSegment& s, const TGcodePlanWerte* w, const char* art) {
  ++z_.segmente;
  z_.laengeMm += s.laengeMm;
  // A plan brings its own duration. Without one the time is length over rate: 50 mm at 600 mm/min
  // adds 5 s. A rate of 0 adds nothing, which also avoids the division by zero.
  if (w != nullptr)
    z_.dauerS += w->dauerS;
  else if (s.bahnMmMin > 0)
    z_.dauerS += s.laengeMm / s.bahnMmMin * 60;
  // The first segment sets both bounds, later ones widen them. The flag may drop only after the
  // loop, or Y and Z would be compared with their initial 0. Only ends count, so the start of the
  // first segment is not in the bounds.
  for (std::size_t i = 0; i < 3; ++i) {
    z_.minMm[i] = z_.leer ? s.programmMm[i] : std::min(z_.minMm[i], s.programmMm[i]);
    z_.maxMm[i] = z_.leer ? s.programmMm[i] : std::max(z_.maxMm[i], s.programmMm[i]);
  }
  z_.leer = false;
  const auto& p = s.programmMm;
  const auto& st = s.zielSchritte;
  if (format_ == Format::Json) {
    aus_ << "{\"line\": " << s.zeile << ", \"move\": \"" << (art ? art : s.eilgang ? "rapid" : "feed") << "\", \"to_mm\": {\"x\": "
         << n(p[0]) << ", \"y\": " << n(p[1]) << ", \"z\": " << n(p[2]) << "}, \"to_steps\": {\"x\": " << st[0]
         << ", \"y\": " << st[1] << ", \"z\": " << st[2] << "}, \"feed_mm_min\": " << n(s.bahnMmMin, 3);
    // The three planned speeds appear only with a plan, so a script must treat these keys as
    // optional.
    if (w != nullptr)
      aus_ << ", \"entry_mm_min\": " << n(w->einMmMin, 1) << ", \"cruise_mm_min\": " << n(w->reiseMmMin, 1)
           << ", \"exit_mm_min\": " << n(w->ausMmMin, 1);
    aus_ << "}\n";
  } else {
    aus_ << s.zeile << ": " << (art ? art : s.eilgang ? "rapid" : "feed ") << " X" << n(p[0]) << " Y" << n(p[1]) << " Z"
         << n(p[2]) << " mm  steps " << st[0] << " " << st[1] << " " << st[2] << "  at " << n(s.bahnMmMin, 1)
         << " mm/min";
    if (w != nullptr)
      aus_ << "  (" << n(w->einMmMin, 1) << " > " << n(w->reiseMmMin, 1) << " > " << n(w->ausMmMin, 1) << ")";
    aus_ << "\n";
  }
}

void TGcodeTrockenlauf::aktion(const TGcodeAktion& a) {
  const bool json = format_ == Format::Json;
  std::visit(
      TUeberladen{
          [&](const TGcodeSegment& s) { schreiben(s, nullptr); },
          [&](const TGcodeVerweilen& v) {
            // Dwells count toward the estimated time. Operator pauses and the wait for E1 do not,
            // as their real length is unknown here.
            z_.dauerS += v.sekunden;
            if (json)
              aus_ << "{\"line\": " << v.zeile << ", \"dwell_s\": " << n(v.sekunden, 6) << "}\n";
            else
              aus_ << v.zeile << ": dwell " << n(v.sekunden, 6) << " s\n";
          },
          [&](const TGcodeAusgang& o) {
            if (json)
              aus_ << "{\"line\": " << o.zeile << ", \"output\": {\"pin\": " << o.pin
                   << ", \"on\": " << (o.an ? "true" : "false") << "}}\n";
            else
              aus_ << o.zeile << ": output pin " << o.pin << (o.an ? " on" : " off") << "\n";
          },
          [&](const TGcodeDrehzahl& d) {
            // JSON gives the duty as a fraction, the text as a percentage: 0.25 is printed as 0.25
            // and as 25 %.
            if (json)
              aus_ << "{\"line\": " << d.zeile << ", \"spindle_speed\": {\"s\": " << n(d.s, 3)
                   << ", \"duty\": " << n(d.anteil, 4) << "}}\n";
            else
              aus_ << d.zeile << ": spindle speed S" << n(d.s, 3) << " (" << n(d.anteil * 100, 1) << " %)\n";
          },
          [&](const TGcodePause& p) {
            if (json)
              aus_ << "{\"line\": " << p.zeile << ", \"pause\": " << jsonText(p.text)
                   << (p.optional ? ", \"optional\": true" : "") << "}\n";
            else
              aus_ << p.zeile << ": pause: " << p.text << (p.optional ? " (only with --optional-stop)" : "") << "\n";
          },
          [&](const TGcodeWartenE1& w) {
            if (json)
              aus_ << "{\"line\": " << w.zeile << ", \"wait_e1_s\": " << n(w.zeitlimitS, 6) << "}\n";
            else
              aus_ << w.zeile << ": wait for E1 high, at most " << n(w.zeitlimitS, 6) << " s\n";
          },
          [&](const TGcodeHinweis& h) {
            if (json)
              aus_ << "{\"line\": " << h.zeile << ", \"note\": " << jsonText(h.text) << "}\n";
            else
              aus_ << h.zeile << ": note: " << h.text << "\n";
          },
          [&](const TGcodeEnde& e) {
            if (json)
              aus_ << "{\"line\": " << e.zeile << ", \"end\": true}\n";
            else
              aus_ << e.zeile << ": end\n";
          },
          // The offset store is the run's business; the moves above already
          // carry the offsets in their machine coordinates.
          [](const TGcodeVersatzAktion&) {},
          // Assumed to reach its target in contact (the pass does not move).
          [&](const TGcodeAntasten& t) { schreiben(t.bahn, nullptr, t.bisKontakt ? "probe" : "probe-away"); },
      },
      a);
}

void TGcodeTrockenlauf::zusammenfassungSchreiben() {
  const char* achse[3] = {"x", "y", "z"};
  if (format_ == Format::Json) {
    aus_ << "{\"summary\": {\"segments\": " << z_.segmente << ", \"length_mm\": " << n(z_.laengeMm)
         << ", \"estimated_s\": " << n(z_.dauerS, 3) << ", \"bounds_mm\": {";
    // With no segment the bounds stay an empty JSON object, so the line still parses.
    if (!z_.leer)
      for (std::size_t i = 0; i < 3; ++i)
        aus_ << (i ? ", " : "") << "\"" << achse[i] << "\": [" << n(z_.minMm[i]) << ", " << n(z_.maxMm[i]) << "]";
    aus_ << "}}}\n";
  } else {
    aus_ << z_.segmente << " segments, " << n(z_.laengeMm, 3) << " mm, about " << n(z_.dauerS, 1) << " s";
    if (!z_.leer)
      for (std::size_t i = 0; i < 3; ++i)
        aus_ << ", " << static_cast<char>('X' + i) << " " << n(z_.minMm[i]) << " to " << n(z_.maxMm[i]);
    aus_ << "\n";
  }
}

TGcodeSvg::TGcodeSvg(std::ostream& aus, const TGcodeMaschine& m) : aus_(aus) {
  const auto& x = m.achsen[0];
  const auto& y = m.achsen[1];
  // At least 1 mm each way, so that an axis without travel gives neither an empty picture nor a
  // division by zero in the height below.
  const double b = std::max(x.maxMm - x.minMm, 1.0), h = std::max(y.maxMm - y.minMm, 1.0);
  const double rand = std::max(b, h) / 50;
  const double strich = std::max(b, h) / 600;
  // The top of the travel becomes y 0 in the picture: with a maximum of 200, a point at Y 150 is
  // drawn at 50.
  yOben_ = y.maxMm;
  // SVG's y runs down: a point is drawn at (x, yOben - y).
  aus_ << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
       << "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"" << n(x.minMm - rand) << " " << n(-rand) << " "
       << n(b + 2 * rand) << " " << n(h + 2 * rand) << "\" width=\"800\" height=\"" << n(800 * (h + 2 * rand) / (b + 2 * rand), 0)
       << "\">\n"
       << "<rect x=\"" << n(x.minMm) << "\" y=\"0\" width=\"" << n(b) << "\" height=\"" << n(h)
       << "\" fill=\"#fafafa\" stroke=\"#888\" stroke-width=\"" << n(strich * 2) << "\"/>\n"
       << "<g fill=\"none\" stroke-linejoin=\"round\" stroke-linecap=\"round\" stroke-width=\"" << n(strich) << "\">\n";
  // Dashes scale with the picture.
  strich_ = strich;
}

// Ends the d attribute and its element. Without an open path it writes nothing, so it can be
// called before any other element.
void TGcodeSvg::pfadSchliessen() {
  if (offen_) aus_ << "\"/>\n";
  offen_ = false;
}

// Probing moves arrive here too, through the base class's antasten, and are drawn up to their
// target like a feed.
void TGcodeSvg::aktion(const TGcodeAktion& a) {
  if (const auto* s = std::get_if<TGcodeSegment>(&a)) segment(*s);
  if (const auto* t = std::get_if<TGcodeAntasten>(&a)) segment(t->bahn);
}

void TGcodeSvg::segment(const TGcodeSegment& s) {
  // A plunge does not show from above: a ring marks where the tool goes down.
  if (!s.eilgang && s.zielMm[0] == s.vonMm[0] && s.zielMm[1] == s.vonMm[1]) {
    // A feed straight up draws nothing and leaves the open path as it is, since X and Y have not
    // changed.
    if (s.zielMm[2] < s.vonMm[2]) {
      // The path's d attribute is still open in the output, so it has to end before a circle can
      // be written. The next drawn move then starts a new path.
      pfadSchliessen();
      aus_ << "<circle stroke=\"#1a5fb4\" cx=\"" << n(s.zielMm[0]) << "\" cy=\"" << n(yOben_ - s.zielMm[1])
           << "\" r=\"" << n(strich_ * 3) << "\"/>\n";
    }
    return;
  }
  // A new path when the kind of move changes, and now and then so that no
  // line of the file grows without end.
  if (!offen_ || s.eilgang != eilgang_ || punkte_ >= 1000) {
    pfadSchliessen();
    eilgang_ = s.eilgang;
    punkte_ = 0;
    if (eilgang_)
      aus_ << "<path stroke=\"#d33\" stroke-dasharray=\"" << n(strich_ * 4) << " " << n(strich_ * 3) << "\" d=\"";
    else
      aus_ << "<path stroke=\"#1a5fb4\" d=\"";
    // Each path begins with its own start point, so splitting after 1000 points leaves no gap in
    // the line.
    aus_ << "M" << n(s.vonMm[0]) << " " << n(yOben_ - s.vonMm[1]);
    offen_ = true;
  }
  // Only the end is written: inside a path, each move is taken to start where the one before it
  // ended.
  aus_ << " L" << n(s.zielMm[0]) << " " << n(yOben_ - s.zielMm[1]);
  ++punkte_;
}

void TGcodeSvg::abschliessen() {
  pfadSchliessen();
  aus_ << "</g>\n</svg>\n";
}

TGcodeErgebnis gcodeTrockenlauf(TGcodeLeser& leser, const TGcodeMaschine& m, const TGcodeOptionen& o,
                                std::ostream* aus, TGcodeTrockenlauf::Format format, std::ostream* svg) {
  // The check comes before either output is set up, so a program that fails it leaves both streams
  // untouched.
  TGcodeErgebnis e = gcodePruefen(leser, m, o);
  if (!e.ok) return e;
  TGcodeVerteiler alle;
  std::optional<TGcodeTrockenlauf> druck;
  std::optional<TGcodeSvg> bild;
  // The distributor keeps plain pointers to the objects inside the optionals, so these must stay
  // in place until the run is over.
  if (aus) alle.dazu(druck.emplace(*aus, format));
  if (svg) alle.dazu(bild.emplace(*svg, m));
  e = gcodeLauf(leser, m, o, alle);
  // A run that fails gets no summary, as its totals would cover only part of the program. The
  // picture is closed either way, to leave complete XML.
  if (druck && e.ok) druck->zusammenfassungSchreiben();
  if (bild) bild->abschliessen();
  return e;
}
