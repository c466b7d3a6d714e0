/*
 * Finds parallel ports by reading a directory tree the kernel fills in, so no port is opened or
 * touched. Each entry must pass two strict parsers, one for its name and one for its address,
 * before it joins the list; the lookup and the text for messages then work on that list alone.
 */
#include "lpt_geraete.h"

#include "hex.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// "parport12" -> 12; -1 for any other name ("default", "parportX").
int parportNummer(const std::string& name) {
  constexpr std::string_view kVorsilbe = "parport";
  if (name.size() <= kVorsilbe.size() || name.compare(0, kVorsilbe.size(), kVorsilbe) != 0) return -1;
  int n = -1;
  const char* anfang = name.data() + kVorsilbe.size();
  const char* ende = name.data() + name.size();
  const auto [p, fehler] = std::from_chars(anfang, ende, n);
  // from_chars stops at the first character it can't use and accepts a minus, so "parport1x" fails
  // on p and "parport-1" on n.
  if (fehler != std::errc{} || p != ende || n < 0) return -1;
  return n;
}

// The first of the decimal numbers in base-addr, when it is an I/O address.
bool basisLesen(const fs::path& datei, uint16_t& basis) {
  std::ifstream ein(datei);
  std::string text;
  if (!ein || !std::getline(ein, text)) return false;
  const size_t anfang = text.find_first_not_of(" \t");
  if (anfang == std::string::npos) return false;
  unsigned long wert = 0;
  const char* ende = text.data() + text.size();
  const auto [p, fehler] = std::from_chars(text.data() + anfang, ende, wert);
  // The number must end at a blank or the end of the line: "888 1912" gives 888, while "0x378"
  // stops at the x after reading 0 and is refused.
  if (fehler != std::errc{} || (p != ende && *p != ' ' && *p != '\t')) return false;
  if (wert > 0xFFFF) return false;  // a memory-mapped port: no I/O address
  basis = static_cast<uint16_t>(wert);
  return true;
}

}  // namespace

std::vector<TParportGeraet> lptParportGeraete(const TSystemWurzeln& w) {
  std::vector<TParportGeraet> geraete;
  const fs::path verzeichnis = fs::path(w.proc) / "sys/dev/parport";
  std::error_code fehler;
  // With the error code, a directory that can't be opened gives an empty list instead of an
  // exception.
  for (const fs::directory_entry& e : fs::directory_iterator(verzeichnis, fehler)) {
    const std::string name = e.path().filename().string();
    const int n = parportNummer(name);
    TParportGeraet g;
    if (n < 0 || !basisLesen(e.path() / "base-addr", g.basis)) continue;
    g.nummer = n;
    g.knoten = (fs::path(w.dev) / name).string();
    g.knotenDa = fs::exists(g.knoten, fehler);
    geraete.push_back(std::move(g));
  }
  // Directory order is unspecified; comparing numbers puts parport2 before parport10, which
  // comparing names would not.
  std::sort(geraete.begin(), geraete.end(),
            [](const TParportGeraet& a, const TParportGeraet& b) { return a.nummer < b.nummer; });
  return geraete;
}

// The result points into geraete and holds only as long as that vector is unchanged; with equal
// addresses the first entry wins.
const TParportGeraet* lptGeraetBei(const std::vector<TParportGeraet>& geraete, uint16_t basis) {
  for (const TParportGeraet& g : geraete)
    if (g.basis == basis) return &g;
  return nullptr;
}

std::string lptGeraeteListe(const std::vector<TParportGeraet>& geraete, const char* bei) {
  std::string text;
  for (const TParportGeraet& g : geraete) {
    if (!text.empty()) text += ", ";
    text += g.knoten + " " + bei + " " + hex4(g.basis);
  }
  return text;
}
