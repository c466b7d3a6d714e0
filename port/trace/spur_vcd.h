#pragma once
// Turns the register events of a parallel port into a Value Change Dump, the
// text format logic-analyser and waveform tools read (PulseView, sigrok-cli,
// GTKWave). The layout is fixed so that scripts can rely on it:
//
//   $timescale 1 ns, time 0 = the counter value given as origin, one scope
//   "lpt", one-bit wires X_DIR X_STEP Y_DIR Y_STEP Z_DIR Z_STEP D6 D7 (data
//   bits 0..7), PIN10 PIN11 PIN12 PIN13 PIN15 (status inputs), PIN1 PIN14
//   PIN16 PIN17 (control outputs), every one as the electrical level of its
//   pin: the port inverts status bit 7 and control bits 0, 1 and 3, the dump
//   shows the pin.
//
// A wire is x (unknown) until its register is first read or written, and
// again from a gap in the record (events lost, or another port selected)
// until its register is next seen. Comments stand only in the header and
// after the last time stamp: sigrok's VCD reader stops at a comment among
// the value changes.

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

enum class TSpurArt : uint8_t {
  Daten,   // data register (base) read or written: zahl is its value
  Status,  // status register (base + 1) read
  Steuer,  // control register (base + 2) read or written
  Luecke,  // zahl register accesses were not recorded from zeit on
  Basis    // from zeit on the port at base zahl is traced
};

struct TSpurEreignis {
  int64_t zeit = 0;  // counter ticks
  uint32_t zahl = 0;
  TSpurArt art = TSpurArt::Daten;
};

inline constexpr int kSpurDraehte = 17;

class TVcdSchreiber {
 public:
  // datei stays the caller's. frequenz: counter ticks per second (anything
  // below 1 is taken as nanoseconds); ursprung: the counter at time 0.
  TVcdSchreiber(std::FILE* datei, int64_t frequenz, int64_t ursprung);

  // The header and every wire's value (x) at #0. kommentar is one line.
  void kopf(std::string_view datum, std::string_view version, std::string_view kommentar);
  void ereignis(const TSpurEreignis& e);
  // The last time stamp (the end of the record) and a closing comment.
  void schluss(int64_t zeit);
  // Hands buffered text to the file (not fflush).
  void weitergeben();

  // Nanoseconds since the origin; exact for counters up to 9.2 GHz.
  int64_t nanosekunden(int64_t zeit) const;

  uint64_t verloren() const { return verloren_; }
  uint64_t luecken() const { return luecken_; }
  // errno of the first failed write, 0 while every write went through.
  int schreibFehler() const { return fehler_; }


 private:
  void zeitstempel(int64_t ns);
  void setzen(int draht, char wert, int64_t ns);
  void allesUnbekannt(int64_t ns);

  std::FILE* datei_;
  int64_t frequenz_;
  int64_t ursprung_;
  std::string puffer_;
  int64_t letzteNs_ = -1;  // the time stamp last written, -1 before #0
  char wert_[kSpurDraehte];
  uint64_t verloren_ = 0;
  uint64_t luecken_ = 0;
  std::vector<std::pair<uint16_t, int64_t>> basen_;  // port base, from ns
  int fehler_ = 0;
};
