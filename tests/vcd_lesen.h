#pragma once
// A strict reader for the Value Change Dumps the trace writes, so that tests
// can hold a trace against what the simulated machine saw. It refuses what
// the format or our layout does not allow: time stamps that do not increase,
// unknown identifiers, comments between value changes.

#include <cstdint>
#include <fstream>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

struct TVcd {
  struct Aenderung {
    int64_t zeit;  // ns
    int draht;     // index into namen
    char wert;     // '0', '1' or 'x'
    bool operator==(const Aenderung&) const = default;
  };
  std::map<std::string, std::string> kopf;  // "timescale" -> "1 ns", ...
  std::vector<std::string> scopes;
  std::vector<std::string> namen;           // wires in header order
  std::vector<char> anfang;                 // every wire's value at #0
  std::vector<Aenderung> aenderungen;       // after #0, in file order
  int64_t ende = -1;                        // the last time stamp
  std::string schluss;                      // the comment after it
  std::string fehler;                       // empty when the file read cleanly

  int draht(const std::string& name) const {
    for (size_t i = 0; i < namen.size(); ++i)
      if (namen[i] == name) return static_cast<int>(i);
    return -1;
  }
};

inline void PrintTo(const TVcd::Aenderung& a, std::ostream* os) {
  *os << "#" << a.zeit << " " << a.wert << " wire " << a.draht;
}

inline TVcd vcdLesen(const std::string& text) {
  TVcd v;
  std::istringstream in(text);
  std::string t;
  std::map<std::string, int> kennung;
  auto bisEnde = [&in]() {
    std::string inhalt, w;
    while (in >> w && w != "$end") inhalt += (inhalt.empty() ? "" : " ") + w;
    return inhalt;
  };
  // Header.
  while (in >> t && t != "$enddefinitions") {
    if (t == "$var") {
      std::string art, breite, id, name;
      in >> art >> breite >> id >> name;
      if (art != "wire" || breite != "1") v.fehler = "not a one-bit wire: " + name;
      kennung[id] = static_cast<int>(v.namen.size());
      v.namen.push_back(name);
      bisEnde();
    } else if (t == "$scope") {
      v.scopes.push_back(bisEnde());
    } else if (t.size() > 1 && t[0] == '$') {
      v.kopf[t.substr(1)] = bisEnde();
    } else {
      v.fehler = "stray token in the header: " + t;
    }
  }
  bisEnde();
  v.anfang.assign(v.namen.size(), '?');
  int64_t zeit = -1;
  bool dumpvars = false;
  while (in >> t) {
    if (!v.schluss.empty()) {
      v.fehler = "text after the closing comment: " + t;
      break;
    }
    if (t[0] == '#') {
      const int64_t neu = std::stoll(t.substr(1));
      if (neu <= zeit) v.fehler = "time stamp " + t + " does not increase";
      zeit = neu;
      v.ende = neu;
    } else if (t == "$dumpvars") {
      dumpvars = zeit == 0;
      if (!dumpvars) v.fehler = "$dumpvars after #0";
    } else if (t == "$end") {
      dumpvars = false;
    } else if (t == "$comment") {
      v.schluss = bisEnde();
      if (v.schluss.empty()) v.schluss = " ";
    } else if ((t[0] == '0' || t[0] == '1' || t[0] == 'x') && kennung.count(t.substr(1))) {
      if (zeit < 0) v.fehler = "value before the first time stamp";
      const int d = kennung[t.substr(1)];
      if (dumpvars)
        v.anfang[static_cast<size_t>(d)] = t[0];
      else
        v.aenderungen.push_back({zeit, d, t[0]});
    } else {
      v.fehler = "unknown token " + t;
    }
  }
  for (char c : v.anfang)
    if (c == '?') v.fehler = "a wire without a value at #0";
  return v;
}

inline TVcd vcdDateiLesen(const std::string& pfad) {
  std::ifstream f(pfad);
  std::stringstream s;
  s << f.rdbuf();
  return vcdLesen(s.str());
}
