/*
 * Hands out a program line by line, from a file descriptor or from a string, using one set of
 * offsets for both. For a file, the bytes from anfang_ to ende_ in puffer_ are unread and gelesen_
 * is the file offset just after ende_, so the position of the next line follows from these three.
 * anfangen has to run before the first naechste: it opens the file, sets how many bytes may be
 * read and allocates the buffer. naechste calls nachfuellen when no line end is buffered, and
 * springen moves inside the buffer where it can and seeks otherwise.
 */
#include "gcode_leser.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "datei_zugang.h"
#include "gcode_hoechstwerte.h"

namespace {
// Big enough that a read() call costs nothing per line, small enough to stay
// in the cache.
constexpr std::size_t kPuffer = 256 * 1024;
// A longest line with CR and LF takes 4098 bytes. In a smaller buffer nachfuellen could find no
// room while naechste still waits for a line end, and the loop there would not finish.
static_assert(kPuffer > gcode::kMaxZeichenProZeile + 2);
}  // namespace

TGcodeLeser TGcodeLeser::datei(std::string pfad) {
  TGcodeLeser l;
  l.name_ = pfad;
  l.pfad_ = std::move(pfad);
  l.ausDatei_ = true;
  return l;
}

TGcodeLeser TGcodeLeser::text(std::string inhalt, std::string name) {
  TGcodeLeser l;
  l.name_ = std::move(name);
  l.text_ = std::move(inhalt);
  return l;
}

std::unique_ptr<TGcodeLeser> TGcodeLeser::zweiter(std::string& fehler) const {
  auto l = std::unique_ptr<TGcodeLeser>(new TGcodeLeser(ausDatei_ ? datei(pfad_) : text(text_, name_)));
  l->name_ = name_;
  if (!l->anfangen(fehler)) return nullptr;
  if (ausDatei_) l->groesse_ = std::min(l->groesse_, groesse_);
  l->springen(marke());
  return l;
}

TGcodeLeser::TGcodeLeser(TGcodeLeser&& o) noexcept { *this = std::move(o); }

TGcodeLeser& TGcodeLeser::operator=(TGcodeLeser&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    name_ = std::move(o.name_);
    pfad_ = std::move(o.pfad_);
    text_ = std::move(o.text_);
    ausDatei_ = o.ausDatei_;
    fd_ = o.fd_;
    // The source must give up the descriptor, or its destructor would close the file under this
    // object.
    o.fd_ = -1;
    puffer_ = std::move(o.puffer_);
    anfang_ = o.anfang_;
    ende_ = o.ende_;
    rest_ = o.rest_;
    groesse_ = o.groesse_;
    gelesen_ = o.gelesen_;
    eof_ = o.eof_;
    lesefehler_ = o.lesefehler_;
    zeile_ = o.zeile_;
  }
  return *this;
}

TGcodeLeser::~TGcodeLeser() {
  if (fd_ >= 0) ::close(fd_);
}

bool TGcodeLeser::anfangen(std::string& fehler) {
  zeile_ = 0;
  rest_ = 0;
  anfang_ = ende_ = 0;
  lesefehler_ = false;
  if (!ausDatei_) {
    eof_ = true;
    return true;
  }
  if (fd_ >= 0) ::close(fd_);
  // A program is a regular file (a FIFO or /dev/zero would hang or never
  // end), read to the size it has now: one that grows meanwhile still ends.
  std::string warum;
  TDateiFd d = eingabeOeffnen(pfad_, {"program", kOhneGroessenGrenze, false}, warum);
  if (!d) {
    const size_t doppelpunkt = warum.find("': ");
    fehler = doppelpunkt == std::string::npos ? warum : warum.substr(doppelpunkt + 3);
    return false;
  }
  struct stat st {};
  if (::fstat(d.fd(), &st) != 0) {
    fehler = std::strerror(errno);
    return false;
  }
  rest_ = groesse_ = static_cast<std::size_t>(st.st_size);
  gelesen_ = 0;
  // A descriptor of this object's own, which does not depend on how long d lives.
  fd_ = ::dup(d.fd());
  if (fd_ < 0) {
    fehler = std::strerror(errno);
    return false;
  }
  if (!puffer_) puffer_ = std::make_unique<char[]>(kPuffer);
  eof_ = false;
  return true;
}

// Moves the unread bytes to the front and appends what one read delivers. A line view handed out
// before points into this buffer and is void afterwards.
bool TGcodeLeser::nachfuellen() {
  if (eof_) return false;
  if (anfang_ > 0) {
    std::memmove(puffer_.get(), puffer_.get() + anfang_, ende_ - anfang_);
    ende_ -= anfang_;
    anfang_ = 0;
  }
  while (ende_ < kPuffer) {
    if (rest_ == 0) {
      eof_ = true;
      break;
    }
    const ssize_t n = ::read(fd_, puffer_.get() + ende_, std::min(kPuffer - ende_, rest_));
    if (n < 0) {
      if (errno == EINTR) continue;
      lesefehler_ = true;
      eof_ = true;
      return false;
    }
    // The file is now shorter than rest_ says: the pass ends here.
    if (n == 0) {
      eof_ = true;
      break;
    }
    ende_ += static_cast<std::size_t>(n);
    rest_ -= static_cast<std::size_t>(n);
    gelesen_ += static_cast<std::size_t>(n);
    break;
  }
  return true;
}

TGcodeLeser::Ergebnis TGcodeLeser::naechste(std::string_view& zeile, std::string& fehler) {
  const char* daten = ausDatei_ ? puffer_.get() : text_.data();
  if (!ausDatei_) ende_ = text_.size();
  for (;;) {
    // Up to 4097 bytes without an LF may still become a valid line (4096 characters and a CR), so
    // more is read. From 4098 on the length check below refuses the line without looking for its
    // end.
    const std::size_t offen = ende_ - anfang_;
    const void* lf = offen ? std::memchr(daten + anfang_, '\n', offen) : nullptr;
    std::size_t laenge;
    bool letzte = false;
    if (lf) {
      laenge = static_cast<std::size_t>(static_cast<const char*>(lf) - (daten + anfang_));
    } else if (!eof_ && offen <= gcode::kMaxZeichenProZeile + 1) {
      nachfuellen();
      daten = puffer_.get();
      continue;
    } else {
      // Complete lines read before the error have been handed out by now. The broken rest is
      // reported as an error, not returned as a last line.
      if (lesefehler_) {
        ++zeile_;
        fehler = "cannot read the program";
        return Ergebnis::Fehler;
      }
      if (offen == 0) return Ergebnis::Ende;
      laenge = offen;
      letzte = true;
    }
    ++zeile_;
    std::size_t inhalt = laenge;
    // "G1" with CR LF: laenge is 3, inhalt 2, and anfang_ moves on by 4.
    if (inhalt > 0 && daten[anfang_ + inhalt - 1] == '\r') --inhalt;
    if (inhalt > gcode::kMaxZeichenProZeile) {
      fehler = "line longer than " + std::to_string(gcode::kMaxZeichenProZeile) + " characters";
      return Ergebnis::Fehler;
    }
    zeile = std::string_view(daten + anfang_, inhalt);
    anfang_ += laenge + (letzte ? 0 : 1);
    return Ergebnis::Zeile;
  }
}

TGcodeLeser::TMarke TGcodeLeser::marke() const {
  if (!ausDatei_) return {anfang_, zeile_};
  return {gelesen_ - (ende_ - anfang_), zeile_};
}

void TGcodeLeser::springen(const TMarke& m) {
  zeile_ = m.zeile;
  if (!ausDatei_) {
    anfang_ = std::min(m.offset, text_.size());
    return;
  }
  // File offset of the buffer's first byte. Lines already handed out stay in the buffer until the
  // next nachfuellen, so a short loop jumps back without a system call; eof_ keeps its value
  // because the buffer's end does not move.
  const std::size_t pufferAnfang = gelesen_ - ende_;
  if (m.offset >= pufferAnfang && m.offset <= gelesen_) {
    anfang_ = m.offset - pufferAnfang;
    return;
  }
  const std::size_t ziel = std::min(m.offset, groesse_);
  if (::lseek(fd_, static_cast<off_t>(ziel), SEEK_SET) < 0) {
    lesefehler_ = eof_ = true;
    anfang_ = ende_ = 0;
    return;
  }
  anfang_ = ende_ = 0;
  gelesen_ = ziel;
  rest_ = groesse_ - ziel;
  eof_ = false;
}
