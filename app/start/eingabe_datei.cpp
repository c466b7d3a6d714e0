#include "eingabe_datei.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "eingabe_grenzen.h"
#include "lpt_abbruch.h"
#include "zitat.h"

namespace {

// How often a wait looks at the abort request: a signal that comes just
// before poll starts is seen after this long at most.
constexpr int kNachschauMs = 100;

struct TDatei {
  int fd;
  ~TDatei() {
    if (fd >= 0) close(fd);
  }
};

}  // namespace

bool eingabeLesen(const std::string& pfad, std::string_view art, const TEingabeZeile& zeileNehmen,
                  std::string& fehler) {
  const std::string woher = "cannot read " + std::string(art) + " " + zitat(pfad) + ": ";
  // O_NONBLOCK: opening a FIFO waits for no writer; poll below does that,
  // interruptibly.
  const TDatei d{open(pfad.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
  if (d.fd < 0) {
    fehler = woher + std::strerror(errno);
    return false;
  }
  auto ort = [&](size_t zeile) { return einzeilig(pfad) + ":" + std::to_string(zeile) + ": "; };
  std::string zeile;
  size_t nummer = 1;
  size_t gelesen = 0;
  char puffer[1 << 16];
  for (;;) {
    // What is there is read without a look at the abort request (the caps
    // bound it); only a wait for more ends on one.
    pollfd p{d.fd, POLLIN, 0};
    int bereit = poll(&p, 1, 0);
    while (bereit == 0 || (bereit < 0 && errno == EINTR)) {
      if (lptAbbruchAngefordert()) {
        fehler = woher + "interrupted";
        return false;
      }
      bereit = poll(&p, 1, kNachschauMs);
    }
    if (bereit < 0) {
      fehler = woher + std::strerror(errno);
      return false;
    }
    const ssize_t n = read(d.fd, puffer, sizeof puffer);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      fehler = woher + std::strerror(errno);
      return false;
    }
    if (n == 0) break;
    const std::string_view stueck(puffer, static_cast<size_t>(n));
    if (gelesen + stueck.size() > kEingabeHoechstGroesse) {
      fehler = ort(nummer) + std::string(art) + " larger than " +
               std::to_string(kEingabeHoechstGroesse >> 20) + " MiB (the cap for input files)";
      return false;
    }
    gelesen += stueck.size();
    size_t von = 0;
    while (von < stueck.size()) {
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
  return zeile.empty() || zeileNehmen(zeile, nummer);
}
