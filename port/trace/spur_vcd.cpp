/*
 * Renders register events as value-change text, collected in a memory buffer that goes to the file
 * in blocks. kopf has to run first: it declares the wires and writes time 0. ereignis then turns
 * each event into wire changes through setzen, and schluss adds the end stamp and a summary. wert_
 * keeps the level last written per wire and letzteNs_ the last stamp, so unchanged wires and
 * repeated stamps produce no text. Nothing here locks, so calls must not overlap.
 */
#include "spur_vcd.h"

#include <cerrno>
#include <charconv>
#include <cstring>

#include "hex.h"
#include "lpt_pins.h"

namespace {

// The wires are the pin map's lines, in its register order.
constexpr const auto& kDraehte = kLptLeitungen;
// Loops and wert_ run to kSpurDraehte but index the pin table, so a shorter table would be read
// past its end.
static_assert(kLptLeitungen.size() == kSpurDraehte);

// Identifier codes: letters, so that no reader mistakes one for a time stamp
// ('#') or a keyword ('$').
char kennung(int draht) { return static_cast<char>('A' + draht); }

constexpr size_t kPufferGrenze = 1 << 16;

void zahlAnhaengen(std::string& s, uint64_t z) {
  // The largest 64-bit value has 20 digits, so the conversion cannot run out of room; to_chars
  // writes no terminator.
  char text[24];
  const auto ende = std::to_chars(text, text + sizeof text, z).ptr;
  s.append(text, ende);
}

}  // namespace

TVcdSchreiber::TVcdSchreiber(std::FILE* datei, int64_t frequenz, int64_t ursprung)
    : datei_(datei), frequenz_(frequenz), ursprung_(ursprung) {
  for (char& w : wert_) w = 'x';
  puffer_.reserve(2 * kPufferGrenze);
}

// Whole seconds and remainder are scaled separately, because d * 10^9 would overflow once d passes
// about 9.2 * 10^9. At 10 MHz, d = 25000003 splits into 2 s and 5000003 ticks, giving 2500000300
// ns. Times before the origin become 0.
int64_t TVcdSchreiber::nanosekunden(int64_t zeit) const {
  const int64_t d = zeit - ursprung_;
  if (d <= 0) return 0;
  constexpr int64_t kMilliarde = 1'000'000'000;
  if (frequenz_ < 1 || frequenz_ == kMilliarde) return d;
  const int64_t ganz = d / frequenz_, rest = d % frequenz_;
  // rest * 10^9 fits in 63 bits while the counter runs below 9.2 GHz.
  if (frequenz_ <= INT64_MAX / kMilliarde) return ganz * kMilliarde + rest * kMilliarde / frequenz_;
  return ganz * kMilliarde +
         static_cast<int64_t>(static_cast<long double>(rest) * kMilliarde / static_cast<long double>(frequenz_));
}

void TVcdSchreiber::kopf(std::string_view datum, std::string_view version, std::string_view kommentar) {
  puffer_ += "$date ";
  puffer_ += datum;
  puffer_ += " $end\n$version ";
  puffer_ += version;
  puffer_ += " $end\n$comment ";
  puffer_ += kommentar;
  puffer_ += " $end\n$timescale 1 ns $end\n$scope module lpt $end\n";
  for (int i = 0; i < kSpurDraehte; ++i) {
    puffer_ += "$var wire 1 ";
    puffer_ += kennung(i);
    puffer_ += ' ';
    puffer_ += kDraehte[static_cast<size_t>(i)].name;
    puffer_ += " $end\n";
  }
  puffer_ += "$upscope $end\n$enddefinitions $end\n#0\n$dumpvars\n";
  for (int i = 0; i < kSpurDraehte; ++i) {
    puffer_ += wert_[i];
    puffer_ += kennung(i);
    puffer_ += '\n';
  }
  puffer_ += "$end\n";
  // #0 is already in the text, so changes at time 0 follow without a second stamp.
  letzteNs_ = 0;
  weitergeben();
}

void TVcdSchreiber::zeitstempel(int64_t ns) {
  if (ns <= letzteNs_) return;
  puffer_ += '#';
  zahlAnhaengen(puffer_, static_cast<uint64_t>(ns));
  puffer_ += '\n';
  letzteNs_ = ns;
}

void TVcdSchreiber::setzen(int draht, char wert, int64_t ns) {
  // Tested before the stamp is written, so an event that changes no wire leaves no trace in the
  // dump.
  if (wert_[draht] == wert) return;
  zeitstempel(ns);
  wert_[draht] = wert;
  puffer_ += wert;
  puffer_ += kennung(draht);
  puffer_ += '\n';
}

void TVcdSchreiber::allesUnbekannt(int64_t ns) {
  for (int i = 0; i < kSpurDraehte; ++i) setzen(i, 'x', ns);
}

void TVcdSchreiber::ereignis(const TSpurEreignis& e) {
  // Time never runs backwards in a dump; a stamp from before the last one
  // (which no monotonic counter gives) is written at the last one.
  int64_t ns = nanosekunden(e.zeit);
  if (ns < letzteNs_) ns = letzteNs_;
  switch (e.art) {
    case TSpurArt::Luecke:
      verloren_ += e.zahl;
      ++luecken_;
      allesUnbekannt(ns);
      break;
    case TSpurArt::Basis:
      basen_.emplace_back(static_cast<uint16_t>(e.zahl), ns);
      allesUnbekannt(ns);
      break;
    default: {
      const TlptRegister reg = e.art == TSpurArt::Daten    ? TlptRegister::Daten
                               : e.art == TSpurArt::Status ? TlptRegister::Status
                                                           : TlptRegister::Steuer;
      // Wires of the other two registers keep their level. Data going from 0x01 to 0x03 writes a
      // single change, 1B.
      for (int i = 0; i < kSpurDraehte; ++i) {
        const TlptLeitung& d = kDraehte[static_cast<size_t>(i)];
        if (d.reg == reg) setzen(i, d.pegel(e.zahl) ? '1' : '0', ns);
      }
      break;
    }
  }
  if (puffer_.size() >= kPufferGrenze) weitergeben();
}

void TVcdSchreiber::schluss(int64_t zeit) {
  int64_t ns = nanosekunden(zeit);
  if (ns < letzteNs_) ns = letzteNs_;
  zeitstempel(ns);
  // After the last time stamp, where no reader loses data over it.
  puffer_ += "$comment ";
  if (basen_.empty()) {
    puffer_ += "no port was selected;";
  } else {
    puffer_ += "port";
    for (const auto& [basis, ab] : basen_) {
      puffer_ += ' ' + hex4(basis) + " from ";
      zahlAnhaengen(puffer_, static_cast<uint64_t>(ab));
      puffer_ += " ns";
    }
    puffer_ += ';';
  }
  // ereignis summed these counts, so a last gap has to be passed to it before schluss.
  if (verloren_ == 0) {
    puffer_ += " trace complete $end\n";
  } else {
    puffer_ += " TRACE INCOMPLETE: ";
    zahlAnhaengen(puffer_, verloren_);
    puffer_ += " register accesses were not recorded in ";
    zahlAnhaengen(puffer_, luecken_);
    puffer_ += " gaps (the wires read x there) $end\n";
  }
  weitergeben();
}

void TVcdSchreiber::weitergeben() {
  if (puffer_.empty()) return;
  // After the first failure nothing more is written, yet the buffer is still emptied, so memory
  // stays bounded and the first error is kept.
  if (fehler_ == 0 && std::fwrite(puffer_.data(), 1, puffer_.size(), datei_) != puffer_.size())
    fehler_ = errno != 0 ? errno : EIO;
  puffer_.clear();
}
