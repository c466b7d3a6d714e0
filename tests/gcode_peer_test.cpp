// Our interpreter against LinuxCNC's rs274, a peer: for each program, the end
// points of our moves (an arc's chords taken as one move to its last point)
// must be rs274's, every chord must lie on rs274's arc, and the dwells come
// in the same places. A program that rs274 refuses we refuse in the same line.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <stdlib.h>
#include <sys/wait.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "gcode_programm.h"
#include "gcode_werkzeuge.h"

namespace {

namespace fs = std::filesystem;
using P3 = std::array<double, 3>;

// One move of the reference.
struct RsBewegung {
  P3 ziel{};
  P3 maschine{};                 // ziel plus the offsets rs274 said were in force
  bool bogen = false;
  int a = 0, b = 1, n = 2;       // plane axes, as ours
  double mitteA = 0, mitteB = 0;
  int drehung = 0;               // > 0 counterclockwise
  P3 start{};
  double einheit = 1;            // mm per printed unit
  bool verweilen = false;        // a dwell of `sekunden`, no move
  double sekunden = 0;
};

// A parameter file or tool table beside the program (NAME.var, NAME.tbl).
std::string daneben(const std::string& datei, const char* endung) {
  const fs::path p = fs::path(datei).replace_extension(endung);
  return fs::exists(p) ? p.string() : std::string();
}

// "NUMBER VALUE" lines, as rs274's parameter file; the fixtures are in mm.
std::map<int, double> parameterLesen(const std::string& pfad) {
  std::map<int, double> v;
  std::ifstream f(pfad);
  int n = 0;
  double x = 0;
  while (f >> n >> x) v[n] = x;
  return v;
}

// The offsets a parameter file gives (RS274/NGC's numbers), in mm.
TGcodeVersatz versatzAusParametern(const std::map<int, double>& v) {
  auto wert = [&](int n) {
    const auto i = v.find(n);
    return i == v.end() ? 0.0 : i->second;
  };
  TGcodeVersatz x;
  for (int k = 0; k < kGcodeSysteme; ++k)
    for (int i = 0; i < 3; ++i) x.systeme[static_cast<size_t>(k)][static_cast<size_t>(i)] = wert(5221 + 20 * k + i);
  x.aktiv = static_cast<int>(std::lround(wert(5220) == 0 ? 1 : wert(5220))) - 1;
  if (wert(5210) == 1)
    for (int i = 0; i < 3; ++i) x.g92[static_cast<size_t>(i)] = wert(5211 + i);
  x.g92Gespeichert = {wert(5211), wert(5212), wert(5213)};
  if (v.count(5161)) x.g28 = P3{wert(5161), wert(5162), wert(5163)};
  if (v.count(5181)) x.g30 = P3{wert(5181), wert(5182), wert(5183)};
  return x;
}

// The standalone rs274 keeps its machine in inches: its parameter file and
// tool table get the fixture's millimetres divided by 25.4.
void inZollSchreiben(const std::string& var, const std::string& tbl, const std::string& heim) {
  if (!var.empty()) {
    std::ofstream aus(heim + "/rs274.var");
    char t[64];
    for (const auto& [n, x] : parameterLesen(var)) {
      std::snprintf(t, sizeof t, "%d %.17g\n", n, (n == 5210 || n == 5220) ? x : x / 25.4);
      aus << t;
    }
  }
  if (!tbl.empty()) {
    std::string fehler;
    const auto t = werkzeugTabelleLaden(tbl, fehler);
    std::ofstream aus(heim + "/rs274.tbl");
    char z[128];
    for (const TWerkzeug& w : t->werkzeuge) {
      std::snprintf(z, sizeof z, "T%ld P%ld Z%.17g D%.17g\n", w.nummer, w.tasche, w.laengeMm / 25.4,
                    w.durchmesserMm / 25.4);
      aus << z;
    }
  }
}

// A program's tool table: the same name ending in .tbl, or the one that
// all others share (LinuxCNC's samples among them).
std::string werkzeugDatei(const std::string& datei) {
  const std::string t = daneben(datei, ".tbl");
  return t.empty() ? std::string(OSTREL_GCODE_PROGRAMME) + "/werkzeuge.tbl" : t;
}

TGcodeOptionen optionen(const std::string& datei) {
  TGcodeOptionen o;
  o.subSuchpfad = {"/usr/share/linuxcnc/ncfiles"};
  if (const std::string var = daneben(datei, ".var"); !var.empty()) o.versatz = versatzAusParametern(parameterLesen(var));
  if (const std::string t = werkzeugDatei(datei); !t.empty()) {
    std::string fehler;
    auto tabelle = werkzeugTabelleLaden(t, fehler);
    EXPECT_TRUE(tabelle) << fehler;
    if (tabelle) o.werkzeuge = std::make_shared<const TWerkzeugTabelle>(std::move(*tabelle));
  }
  return o;
}

// rs274 -g: one canonical call a line, "   12 N..... STRAIGHT_FEED(1.0000, ...)".
// With NAME.var beside the program it reads it (-v), and the program's tool table (-t).
bool rs274(const std::string& datei, std::vector<RsBewegung>& aus, std::string& fehler,
           std::vector<std::string>* nachrichten = nullptr) {
  // rs274 keeps its tool table in $HOME/.tool.mmap, truncated at start: two
  // at once in one home kill each other (SIGBUS). Each gets a home of its own.
  std::string heim = ::testing::TempDir() + "ostrel_rs274_XXXXXX";
  if (!mkdtemp(heim.data())) return false;
  struct Weg {
    std::string pfad;
    ~Weg() { fs::remove_all(pfad); }
  } weg{heim};
  const std::string var = daneben(datei, ".var"), tbl = werkzeugDatei(datei);
  inZollSchreiben(var, tbl, heim);
  // rs274 finds a called subroutine's file in the folder it runs in.
  const std::string befehl = "cd '" + fs::path(datei).parent_path().string() + "' && HOME='" + heim + "' rs274 -g" +
                             (var.empty() ? "" : " -v '" + heim + "/rs274.var'") + " -t '" + heim + "/rs274.tbl' '" +
                             datei + "' </dev/null 2>&1";
  FILE* f = popen(befehl.c_str(), "r");
  if (!f) return false;
  char zeile[4096];
  double einheit = 1;
  int a = 0, b = 1, n = 2;
  P3 pos{};
  P3 g5x{}, g92{}, werkzeug{};  // the offsets in force, mm
  std::string alles;
  while (std::fgets(zeile, sizeof zeile, f)) {
    const std::string z = zeile;
    alles += z;
    const auto klammer = z.find('(');
    auto werte = [&]() {
      std::vector<double> v;
      const char* p = z.c_str() + klammer + 1;
      while (*p && *p != ')') {
        char* e = nullptr;
        const double x = std::strtod(p, &e);
        if (e == p) break;
        v.push_back(x);
        p = e;
        while (*p == ',' || *p == ' ') ++p;
      }
      return v;
    };
    if (const auto m = z.find(" MESSAGE(\""); m != std::string::npos && nachrichten) {
      const auto ende = z.rfind("\")");
      if (ende != std::string::npos && ende > m + 10) nachrichten->push_back(z.substr(m + 10, ende - m - 10));
    }
    if (z.find("USE_LENGTH_UNITS(CANON_UNITS_INCHES)") != std::string::npos) einheit = 25.4;
    if (z.find("USE_LENGTH_UNITS(CANON_UNITS_MM)") != std::string::npos) einheit = 1;
    if (z.find("SELECT_PLANE(CANON_PLANE_XY)") != std::string::npos) a = 0, b = 1, n = 2;
    if (z.find("SELECT_PLANE(CANON_PLANE_XZ)") != std::string::npos) a = 2, b = 0, n = 1;
    if (z.find("SELECT_PLANE(CANON_PLANE_YZ)") != std::string::npos) a = 1, b = 2, n = 0;
    if (z.find(" SET_G5X_OFFSET(") != std::string::npos) {
      const auto v = werte();
      for (int i = 0; i < 3; ++i) g5x[i] = v.at(i + 1) * einheit;
      continue;
    }
    if (z.find(" SET_G92_OFFSET(") != std::string::npos) {
      const auto v = werte();
      for (int i = 0; i < 3; ++i) g92[i] = v.at(i) * einheit;
      continue;
    }
    if (z.find(" USE_TOOL_LENGTH_OFFSET(") != std::string::npos) {
      const auto v = werte();
      for (int i = 0; i < 3; ++i) werkzeug[i] = v.at(i) * einheit;
      continue;
    }
    RsBewegung m;
    m.start = pos;
    m.einheit = einheit;
    if (z.find(" STRAIGHT_TRAVERSE(") != std::string::npos || z.find(" STRAIGHT_FEED(") != std::string::npos ||
        z.find(" STRAIGHT_PROBE(") != std::string::npos) {
      const auto v = werte();
      for (int i = 0; i < 3; ++i) m.ziel[i] = v.at(i) * einheit;
    } else if (z.find(" ARC_FEED(") != std::string::npos) {
      const auto v = werte();
      m.bogen = true;
      m.a = a, m.b = b, m.n = n;
      m.ziel[a] = v.at(0) * einheit;
      m.ziel[b] = v.at(1) * einheit;
      m.mitteA = v.at(2) * einheit;
      m.mitteB = v.at(3) * einheit;
      m.drehung = static_cast<int>(v.at(4));
      m.ziel[n] = v.at(5) * einheit;
    } else if (z.find(" DWELL(") != std::string::npos) {
      m.verweilen = true;
      m.sekunden = werte().at(0);
      aus.push_back(m);
      continue;
    } else {
      continue;
    }
    // rs274 sends moves that go nowhere (G28 without axes); we do not.
    const double eps = 0.00005 * einheit;
    const bool nirgendwo = std::fabs(m.ziel[0] - pos[0]) <= eps && std::fabs(m.ziel[1] - pos[1]) <= eps &&
                           std::fabs(m.ziel[2] - pos[2]) <= eps;
    pos = m.ziel;
    for (int i = 0; i < 3; ++i) m.maschine[i] = m.ziel[i] + g5x[i] + g92[i] + werkzeug[i];
    if (!m.bogen && nirgendwo) continue;
    aus.push_back(m);
  }
  const int status = pclose(f);
  // Whole: rs274's reason (standard error) may come before its last moves.
  if (status != 0) fehler = alles;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127) fehler = "rs274 not found: install linuxcnc-uspace";
  return status == 0;
}

// Our moves, an arc's chords together.
struct UnsereBewegung {
  long zeile = 0;
  bool bogen = false;
  std::vector<P3> punkte;  // chord ends; the last is the move's end
  bool verweilen = false;
  double sekunden = 0;
  P3 maschine{};           // the end in machine coordinates
  std::vector<P3> maschinenPunkte{};  // each chord end in machine coordinates
};

class Sammler : public TGcodeNullSenke {
 public:
  std::vector<UnsereBewegung> bewegungen;
  std::vector<std::string> notizen;
  void aktion(const TGcodeAktion& a) override {
    if (const auto* h = std::get_if<TGcodeHinweis>(&a)) notizen.push_back(h->text);
    if (const auto* v = std::get_if<TGcodeVerweilen>(&a)) {
      bewegungen.push_back({v->zeile, false, {}, true, v->sekunden});
      return;
    }
    const auto* t = std::get_if<TGcodeAntasten>(&a);
    const auto* x = t != nullptr ? &t->bahn : std::get_if<TGcodeSegment>(&a);
    if (x == nullptr) return;
    const TGcodeSegment& s = *x;
    if (!s.bogen || bewegungen.empty() || !bewegungen.back().bogen || bewegungen.back().zeile != s.zeile)
      bewegungen.push_back({s.zeile, s.bogen, {}});
    bewegungen.back().punkte.push_back(s.programmMm);
    bewegungen.back().maschine = s.zielMm;
    bewegungen.back().maschinenPunkte.push_back(s.zielMm);
  }
};

// A large machine: the peer knows no soft limits.
TGcodeMaschine grosseMaschine() {
  TGcodeMaschine m;
  for (auto& a : m.achsen) a = {1000, -10000, 10000, 5000};
  m.bogenToleranzMm = 0.01;
  m.spindelPin = 1;
  m.spindelRichtungPin = 14;
  m.flutPin = 16;
  m.nebelPin = 17;
  m.taster = true;
  return m;
}

// LinuxCNC's samples we run (the rest, and why, in docs/gcode.md).
const char* const kLinuxcncProgramme[] = {
    "3D_Chips.ngc", "3dtest.ngc", "arcspiral.ngc", "cds.ngc", "factorial.ngc", "flowsnake.ngc", "g20sub.ngc",
    "g881.ngc", "g881min.ngc", "g882.ngc", "m250.ngc", "m61demo.ngc", "m6demo.ngc", "m6remap.ngc",
    "m70m72-demo.ngc", "m73-demo.ngc", "m75.ngc", "m76.ngc", "plasmatest.ngc", "retval.ngc", "roparams.ngc",
    "skeleton.ngc", "testm6fail.ngc", "toplevel.ngc", "tort.ngc", "touchoff.ngc", "hole-circle.ngc", "polar.ngc",
    "spiral.ngc", "comp.ngc", "comp-g1.ngc", "comp311.ngc", "comp311_2.ngc", "gmoccapy_2_tools_with_cutter_radius_compensation.ngc", "gridprobe.ngc",
    "lathecomp.ngc",
};

std::vector<std::string> programme() {
  std::vector<std::string> p;
  for (const auto& e : fs::directory_iterator(OSTREL_GCODE_PROGRAMME))
    if (e.path().extension() == ".ngc") p.push_back(e.path().string());
  // Every sample LinuxCNC installs, but those docs/gcode.md lists as left
  // out (other axes, a lathe, spindle-synchronised motion, user M codes, ...).
  const char* kOrdner = "/usr/share/linuxcnc/ncfiles/";
  if (const char* alle = std::getenv("OSTREL_PEER_ALLE"); alle && *alle) {
    for (const auto& e : fs::directory_iterator(kOrdner))
      if (e.path().extension() == ".ngc") p.push_back(e.path().string());
  } else {
    for (const char* n : kLinuxcncProgramme) p.push_back(std::string(kOrdner) + n);
  }
  std::sort(p.begin(), p.end());
  return p;
}

void wieRs274(const std::string& datei) {
  ASSERT_TRUE(fs::exists(datei)) << datei;
  std::vector<RsBewegung> soll;
  std::vector<std::string> rsNachrichten;
  std::string rsFehler;
  ASSERT_TRUE(rs274(datei, soll, rsFehler, &rsNachrichten))
      << "rs274 refuses " << datei << ":\n" << rsFehler.substr(rsFehler.size() > 400 ? rsFehler.size() - 400 : 0);

  TGcodeLeser leser = TGcodeLeser::datei(datei);
  const TGcodeMaschine m = grosseMaschine();
  Sammler ist;
  const TGcodeErgebnis e = gcodeLauf(leser, m, optionen(datei), ist);
  ASSERT_TRUE(e.ok) << e.meldung(datei);
  // Two arcs of one line (cutter compensation goes around a corner, then
  // along the programmed arc) come as one run of chords: split it where
  // rs274's first arc ends, when rs274's next move is an arc ending where
  // the run does.
  auto bei = [](const P3& p, const P3& q) {
    return std::fabs(p[0] - q[0]) <= 0.002 && std::fabs(p[1] - q[1]) <= 0.002 && std::fabs(p[2] - q[2]) <= 0.002;
  };
  for (std::size_t i = 0; i < ist.bewegungen.size() && i + 1 < soll.size(); ++i) {
    UnsereBewegung& u = ist.bewegungen[i];
    if (!u.bogen || !soll[i].bogen || !soll[i + 1].bogen || !bei(u.punkte.back(), soll[i + 1].ziel)) continue;
    for (std::size_t k = 0; k + 1 < u.punkte.size(); ++k) {
      if (!bei(u.punkte[k], soll[i].ziel)) continue;
      const auto teil = static_cast<std::ptrdiff_t>(k) + 1;
      UnsereBewegung rest{u.zeile, true, {u.punkte.begin() + teil, u.punkte.end()}};
      rest.maschinenPunkte.assign(u.maschinenPunkte.begin() + teil, u.maschinenPunkte.end());
      rest.maschine = u.maschine;
      u.punkte.resize(k + 1);
      u.maschinenPunkte.resize(k + 1);
      u.maschine = u.maschinenPunkte.back();
      ist.bewegungen.insert(ist.bewegungen.begin() + static_cast<std::ptrdiff_t>(i) + 1, rest);
      break;
    }
  }

  // rs274's messages ((MSG,...), (DEBUG,...)) come among our notes, in order
  // and word for word.
  // The interpreter's version (#<_vmajor>, #<_vminor>) is LinuxCNC's own.
  rsNachrichten.erase(std::remove_if(rsNachrichten.begin(), rsNachrichten.end(),
                                     [](const std::string& t) { return t.find("_vm") != std::string::npos; }),
                      rsNachrichten.end());
  std::size_t n = 0;
  for (const std::string& t : ist.notizen)
    if (n < rsNachrichten.size() && t == rsNachrichten[n]) ++n;
  EXPECT_EQ(n, rsNachrichten.size()) << datei << ": rs274's message "
                                     << (n < rsNachrichten.size() ? rsNachrichten[n] : "") << " is not ours";
  ASSERT_EQ(ist.bewegungen.size(), soll.size()) << datei << [&] {
    // Both lists, to see where they part.
    std::ostringstream t;
    for (const RsBewegung& r : soll)
      t << "\nrs274 " << (r.bogen ? "arc " : "line ") << r.ziel[0] << " " << r.ziel[1] << " " << r.ziel[2];
    for (const UnsereBewegung& u : ist.bewegungen)
      if (!u.verweilen)
        t << "\nours  line " << u.zeile << (u.bogen ? " arc " : " line ") << u.punkte.back()[0] << " "
          << u.punkte.back()[1] << " " << u.punkte.back()[2];
    return t.str();
  }();
  for (std::size_t i = 0; i < soll.size(); ++i) {
    const RsBewegung& r = soll[i];
    const UnsereBewegung& u = ist.bewegungen[i];
    // rs274 prints four decimals of its unit.
    const double tol = 0.001 + 0.00005 * r.einheit;
    // A radius from printed centre and end points is off by up to two roundings in each axis.
    const double chordTol = m.bogenToleranzMm + 0.0002 * r.einheit;
    ASSERT_EQ(u.verweilen, r.verweilen) << datei << " move " << i << " (line " << u.zeile << ")";
    if (r.verweilen) {
      EXPECT_NEAR(u.sekunden, r.sekunden, 0.00005) << datei << " line " << u.zeile;
      continue;
    }
    ASSERT_EQ(u.bogen, r.bogen) << datei << " move " << i << " (line " << u.zeile << ")";
    for (int k = 0; k < 3; ++k) {
      ASSERT_NEAR(u.punkte.back()[k], r.ziel[k], tol)
          << datei << " move " << i << " (line " << u.zeile << ") axis " << "XYZ"[k];
      // The offsets too: where the machine goes.
      ASSERT_NEAR(u.maschine[k], r.maschine[k], tol)
          << datei << " move " << i << " (line " << u.zeile << ") axis " << "XYZ"[k] << " (machine)";
    }
    if (!r.bogen) continue;
    const double r1 = std::hypot(r.start[r.a] - r.mitteA, r.start[r.b] - r.mitteB);
    const double r2 = std::hypot(r.ziel[r.a] - r.mitteA, r.ziel[r.b] - r.mitteB);
    P3 vorher = r.start;
    for (const P3& p : u.punkte) {
      // The chord's end and its middle lie on the arc (a spiral's radius
      // runs from r1 to r2), and the chord turns the way rs274's arc does.
      const double mitte[2] = {(vorher[r.a] + p[r.a]) / 2, (vorher[r.b] + p[r.b]) / 2};
      for (const auto& q : {std::array<double, 2>{p[r.a], p[r.b]}, std::array<double, 2>{mitte[0], mitte[1]}}) {
        const double d = std::hypot(q[0] - r.mitteA, q[1] - r.mitteB);
        EXPECT_GE(d, std::min(r1, r2) - chordTol) << datei << " line " << u.zeile;
        EXPECT_LE(d, std::max(r1, r2) + chordTol) << datei << " line " << u.zeile;
      }
      const double kreuz = (vorher[r.a] - r.mitteA) * (p[r.b] - r.mitteB) -
                           (vorher[r.b] - r.mitteB) * (p[r.a] - r.mitteA);
      EXPECT_GT(kreuz * r.drehung, -1e-9) << datei << " line " << u.zeile << ": chord turns the wrong way";
      vorher = p;
    }
  }
}

class Peer : public testing::TestWithParam<std::string> {};

TEST_P(Peer, EndpunkteUndBoegenWieRs274) { wieRs274(GetParam()); }

std::string testName(const testing::TestParamInfo<std::string>& p) {
  std::string n = fs::path(p.param).stem().string();
  for (char& c : n)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return (p.param.find("/usr/share/") == 0 ? "linuxcnc_" : "") + n;
}

INSTANTIATE_TEST_SUITE_P(Programme, Peer, testing::ValuesIn(programme()), testName);

std::vector<std::string> abgelehnte() {
  std::vector<std::string> p;
  for (const auto& e : fs::directory_iterator(std::string(OSTREL_GCODE_PROGRAMME) + "/abgelehnt"))
    if (e.path().extension() == ".ngc") p.push_back(e.path().string());
  std::sort(p.begin(), p.end());
  return p;
}

std::string ohneRand(std::string s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
  std::size_t a = 0;
  while (a < s.size() && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  return s.substr(a);
}

// rs274 names the block it refuses by its text (after the reason): our
// refusal must be in a line of that text.
void abgelehntWieRs274(const std::string& datei) {
  std::vector<RsBewegung> soll;
  std::string rsAusgabe;
  ASSERT_FALSE(rs274(datei, soll, rsAusgabe)) << "rs274 accepts " << datei;
  ASSERT_EQ(rsAusgabe.find("rs274 not found"), std::string::npos) << rsAusgabe;

  TGcodeLeser leser = TGcodeLeser::datei(datei);
  Sammler ist;
  const TGcodeErgebnis e = gcodeLauf(leser, grosseMaschine(), optionen(datei), ist);
  ASSERT_FALSE(e.ok) << "we accept " << datei;
  std::ifstream f(datei);
  std::string zeile;
  for (long n = 1; n <= e.fehler.zeile && std::getline(f, zeile); ++n) {}
  zeile = ohneRand(zeile);
  bool gefunden = false;
  std::istringstream rs(rsAusgabe);
  for (std::string z; std::getline(rs, z);) gefunden = gefunden || ohneRand(z) == zeile;
  EXPECT_TRUE(gefunden) << e.meldung(datei) << "\nrs274:\n" << rsAusgabe;
}

class PeerAbgelehnt : public testing::TestWithParam<std::string> {};

TEST_P(PeerAbgelehnt, InDerselbenZeileWieRs274) { abgelehntWieRs274(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Programme, PeerAbgelehnt, testing::ValuesIn(abgelehnte()), testName);

// Cutter compensation on paths no one wrote by hand: random corners of
// every angle (near straight, square, near reversal), arcs tangent to the
// path and not, moves in Z alone, both sides, mm and inch. Whatever rs274
// makes of each, ours must match: the same path, or a refusal in the same
// line. The seed is fixed: the same programs every run.
TEST(PeerZufall, RadiusKorrekturWieRs274) {
  std::mt19937 zufall(27);
  auto gleich = [&](double a, double b) { return a + (b - a) * (static_cast<double>(zufall()) / 4294967296.0); };
  auto wahl = [&](int n) { return static_cast<int>(zufall() % static_cast<unsigned>(n)); };
  // A folder of this run's own: two build trees may run the test at once.
  std::string verzeichnis = ::testing::TempDir() + "ostrel_peer_zufall_XXXXXX";
  ASSERT_NE(mkdtemp(verzeichnis.data()), nullptr);
  constexpr double kPi = 3.14159265358979323846;
  for (int k = 0; k < 150; ++k) {
    std::ostringstream p;
    p.setf(std::ios::fixed);
    p.precision(4);
    p << (k % 5 == 4 ? "G20" : "G21") << " G17 G90 G94\nG0 X0 Y0 Z0\nG1 F100\n";
    p << (wahl(2) ? "G41.1" : "G42.1") << " D" << gleich(0.5, 5) << "\n";
    double x = 0, y = 0, winkel = gleich(0, 2 * kPi);
    auto gerade = [&](double laenge, const char* g) {
      x += laenge * std::cos(winkel);
      y += laenge * std::sin(winkel);
      p << g << " X" << x << " Y" << y << "\n";
    };
    gerade(gleich(5, 20), "G1");
    for (int n = 3 + wahl(8); n > 0; --n) {
      const int art = wahl(20);
      if (art < 7) {
        // An arc tangent to the path, to either side, small or large.
        const double r = wahl(2) ? gleich(0.5, 3) : gleich(3, 15);
        const int seite = wahl(2) ? 1 : -1;
        const double mx = x + r * std::cos(winkel + seite * kPi / 2), my = y + r * std::sin(winkel + seite * kPi / 2);
        const double ende = std::atan2(y - my, x - mx) + seite * gleich(0.3, 1.9 * kPi);
        const double nx = mx + r * std::cos(ende), ny = my + r * std::sin(ende);
        p << (seite > 0 ? "G3" : "G2") << " X" << nx << " Y" << ny << " I" << mx - x << " J" << my - y << "\n";
        x = nx, y = ny;
        winkel = ende + seite * kPi / 2;
      } else if (art < 12) {
        gerade(gleich(0.5, 20), "G1");
      } else if (art < 13) {
        p << "G1 Z" << gleich(-2, 0) << "\n";
      } else {
        const double knick[] = {gleich(-3, 3), kPi / 2, -kPi / 2, kPi * 0.99, gleich(-0.06, 0.06)};
        winkel += knick[wahl(5)];
        gerade(gleich(0.5, 20), wahl(4) ? "G1" : "G0");
      }
    }
    p << "G40\nG1 X" << gleich(60, 80) << " Y" << gleich(60, 80) << "\nM2\n";
    const std::string datei = verzeichnis + "/p" + std::to_string(k) + ".ngc";
    std::ofstream(datei) << p.str();
    SCOPED_TRACE(p.str());
    std::vector<RsBewegung> soll;
    std::string rsFehler;
    if (rs274(datei, soll, rsFehler))
      wieRs274(datei);
    else
      abgelehntWieRs274(datei);
  }
  fs::remove_all(verzeichnis);
}

}  // namespace
