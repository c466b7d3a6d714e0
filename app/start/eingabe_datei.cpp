/*
 * Pulls the input through a 64 KiB buffer and cuts it at each '\n', handing a line to the callback
 * as soon as its end is seen. zeile carries an unfinished line from one read to the next, and
 * nummer is its number for messages. Each round first waits in eingabeWarten, then reads.
 */
#include "eingabe_datei.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "datei_zugang.h"
#include "eingabe_hoechstwerte.h"
#include "lpt_abbruch.h"
#include "zitat.h"

bool eingabeLesen(const std::string& pfad, std::string_view art, const TEingabeZeile& zeileNehmen,
                  std::string& fehler) {
  const std::string woher = "cannot read " + std::string(art) + " " + zitat(pfad) + ": ";
  // A run file may come through a pipe (documented); its size is capped as
  // it is read.
  const TDateiFd d = eingabeOeffnen(pfad, {art, kEingabeHoechstGroesse, true}, fehler);
  if (!d) return false;
  auto ort = [&](size_t zeile) { return einzeilig(pfad) + ":" + std::to_string(zeile) + ": "; };
  std::string zeile;
  size_t nummer = 1;
  size_t gelesen = 0;
  char puffer[1 << 16];
  for (;;) {
    // What is there is read without a look at the abort request (the caps
    // bound it); only a wait for more ends on one.
    if (!eingabeWarten(d.fd(), [] { return lptAbbruchAngefordert(); })) {
      fehler = woher + (errno == EINTR ? std::string("interrupted") : std::string(std::strerror(errno)));
      return false;
    }
    const ssize_t n = read(d.fd(), puffer, sizeof puffer);
    if (n < 0) {
      // Goes back to the wait, which is where an abort request is noticed.
      if (errno == EINTR || errno == EAGAIN) continue;
      fehler = woher + std::strerror(errno);
      return false;
    }
    if (n == 0) break;
    const std::string_view stueck(puffer, static_cast<size_t>(n));
    // Tested before any of this piece is handed on; a total of exactly the cap still passes.
    if (gelesen + stueck.size() > kEingabeHoechstGroesse) {
      fehler = ort(nummer) + std::string(art) + " larger than " +
               std::to_string(kEingabeHoechstGroesse >> 20) + " MiB (the cap for input files)";
      return false;
    }
    gelesen += stueck.size();
    size_t von = 0;
    while (von < stueck.size()) {
      // Without a further '\n' find gives npos, which min turns into the end of the piece.
      // "ab\ncd" hands on "ab" and keeps "cd" for the next read.
      const size_t ende = std::min(stueck.find('\n', von), stueck.size());
      zeile.append(stueck.substr(von, ende - von));
      if (zeile.size() > kEingabeHoechstZeile) {
        fehler = ort(nummer) + "line longer than " + std::to_string(kEingabeHoechstZeile) +
                 " bytes (the cap for input lines)";
        return false;
      }
      if (ende == stueck.size()) break;
      if (!zeileNehmen(zeile, nummer)) return false;
      zeile.clear();
      ++nummer;
      von = ende + 1;
    }
  }
  // A last line without '\n' still counts; after a final '\n' zeile is empty and no extra line
  // follows.
  return zeile.empty() || zeileNehmen(zeile, nummer);
}
