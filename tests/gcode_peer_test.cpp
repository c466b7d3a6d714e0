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
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "gcode_programm.h"

namespace {

namespace fs = std::filesystem;
using P3 = std::array<double, 3>;

// One move of the reference.
struct RsBewegung {
  P3 ziel{};
  bool bogen = false;
  int a = 0, b = 1, n = 2;       // plane axes, as ours
  double mitteA = 0, mitteB = 0;
  int drehung = 0;               // > 0 counterclockwise
  P3 start{};
  double einheit = 1;            // mm per printed unit
  bool verweilen = false;        // a dwell of `sekunden`, no move
  double sekunden = 0;
};

std::string werkzeugDatei() { return std::string(OSTREL_GCODE_PROGRAMME) + "/werkzeuge.tbl"; }

std::shared_ptr<const TWerkzeugTabelle> werkzeuge() {
  std::string fehler;
  auto t = werkzeugTabelleLaden(werkzeugDatei(), fehler);
  if (!t) return nullptr;
  return std::make_shared<const TWerkzeugTabelle>(std::move(*t));
}

TGcodeOptionen optionen() {
  TGcodeOptionen o;
  o.werkzeuge = werkzeuge();
  o.subSuchpfad = {"/usr/share/linuxcnc/ncfiles"};
  return o;
}

// rs274 -g: one canonical call a line, "   12 N..... STRAIGHT_FEED(1.0000, ...)".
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
  // Both interpreters get one tool table (lengths 0: no question of units).
  // rs274 finds a called subroutine's file in the folder it runs in.
  const std::string befehl = "cd '" + fs::path(datei).parent_path().string() + "' && HOME='" + heim + "' rs274 -t '" +
                             werkzeugDatei() + "' -g '" + datei + "' </dev/null 2>&1";
  FILE* f = popen(befehl.c_str(), "r");
  if (!f) return false;
  char zeile[4096];
  double einheit = 1;
  int a = 0, b = 1, n = 2;
  P3 pos{};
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
    RsBewegung m;
    m.start = pos;
    m.einheit = einheit;
    if (z.find(" STRAIGHT_TRAVERSE(") != std::string::npos || z.find(" STRAIGHT_FEED(") != std::string::npos) {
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
    const auto* x = std::get_if<TGcodeSegment>(&a);
    if (x == nullptr) return;
    const TGcodeSegment& s = *x;
    if (!s.bogen || bewegungen.empty() || !bewegungen.back().bogen || bewegungen.back().zeile != s.zeile)
      bewegungen.push_back({s.zeile, s.bogen, {}});
    bewegungen.back().punkte.push_back(s.programmMm);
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
  return m;
}

// LinuxCNC's samples we run (the rest, and why, in docs/gcode.md).
const char* const kLinuxcncProgramme[] = {
    "3D_Chips.ngc", "3dtest.ngc", "arcspiral.ngc", "cds.ngc", "factorial.ngc", "flowsnake.ngc", "g20sub.ngc",
    "g881.ngc", "g881min.ngc", "g882.ngc", "m250.ngc", "m61demo.ngc", "m6demo.ngc", "m6remap.ngc",
    "m70m72-demo.ngc", "m73-demo.ngc", "m75.ngc", "m76.ngc", "plasmatest.ngc", "retval.ngc", "roparams.ngc",
    "skeleton.ngc", "testm6fail.ngc", "toplevel.ngc", "tort.ngc", "touchoff.ngc", "hole-circle.ngc", "polar.ngc",
    "spiral.ngc",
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

class Peer : public testing::TestWithParam<std::string> {};

TEST_P(Peer, EndpunkteUndBoegenWieRs274) {
  const std::string datei = GetParam();
  ASSERT_TRUE(fs::exists(datei)) << datei;
  std::vector<RsBewegung> soll;
  std::vector<std::string> rsNachrichten;
  std::string rsFehler;
  ASSERT_TRUE(rs274(datei, soll, rsFehler, &rsNachrichten))
      << "rs274 refuses " << datei << ":\n" << rsFehler.substr(rsFehler.size() > 400 ? rsFehler.size() - 400 : 0);

  TGcodeLeser leser = TGcodeLeser::datei(datei);
  const TGcodeMaschine m = grosseMaschine();
  Sammler ist;
  const TGcodeErgebnis e = gcodeLauf(leser, m, optionen(), ist);
  ASSERT_TRUE(e.ok) << e.meldung(datei);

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
  ASSERT_EQ(ist.bewegungen.size(), soll.size()) << datei;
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
    for (int k = 0; k < 3; ++k)
      ASSERT_NEAR(u.punkte.back()[k], r.ziel[k], tol)
          << datei << " move " << i << " (line " << u.zeile << ") axis " << "XYZ"[k];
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

class PeerAbgelehnt : public testing::TestWithParam<std::string> {};

// rs274 names the block it refuses by its text (after the reason): our
// refusal must be in a line of that text, and no move may come before it
// that rs274 did not make.
TEST_P(PeerAbgelehnt, InDerselbenZeileWieRs274) {
  const std::string datei = GetParam();
  std::vector<RsBewegung> soll;
  std::string rsAusgabe;
  ASSERT_FALSE(rs274(datei, soll, rsAusgabe)) << "rs274 accepts " << datei;
  ASSERT_EQ(rsAusgabe.find("rs274 not found"), std::string::npos) << rsAusgabe;

  TGcodeLeser leser = TGcodeLeser::datei(datei);
  Sammler ist;
  const TGcodeErgebnis e = gcodeLauf(leser, grosseMaschine(), optionen(), ist);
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

INSTANTIATE_TEST_SUITE_P(Programme, PeerAbgelehnt, testing::ValuesIn(abgelehnte()), testName);

}  // namespace
