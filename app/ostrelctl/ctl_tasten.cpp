#include "ctl_tasten.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

// The mode to restore at exit(): one terminal at a time is in raw mode.
struct TGemerkt {
  bool gesetzt = false;
  int fd = -1;
  termios vorher{};
};
TGemerkt gGemerkt;

void zurueck() {
  if (gGemerkt.gesetzt) ::tcsetattr(gGemerkt.fd, TCSANOW, &gGemerkt.vorher);
  gGemerkt.gesetzt = false;
}

}  // namespace

std::optional<TTastenDruck> tasteDeuten(const std::string& b, size_t& verbraucht) {
  verbraucht = 0;
  if (b.empty()) return std::nullopt;
  const char c = b[0];
  if (c != '\033') {
    verbraucht = 1;
    if (c == '\r' || c == '\n') return TTastenDruck{TTaste::Enter, c};
    return TTastenDruck{TTaste::Zeichen, c};
  }
  if (b.size() == 1) return std::nullopt;  // Esc alone, or a sequence still coming
  if (b[1] != '[' && b[1] != 'O') {
    verbraucht = 1;
    return TTastenDruck{TTaste::Esc, c};
  }
  // CSI: parameters (digits, ';') and a final byte 0x40-0x7E.
  size_t i = 2;
  while (i < b.size() && ((b[i] >= '0' && b[i] <= '9') || b[i] == ';')) ++i;
  if (i >= b.size()) {
    if (i <= 16) return std::nullopt;  // still coming
    verbraucht = i;                    // no terminal sends this: dropped
    return TTastenDruck{TTaste::Esc, 0};
  }
  verbraucht = i + 1;
  const std::string param = b.substr(2, i - 2);
  switch (b[i]) {
    case 'A': return TTastenDruck{TTaste::Hoch, 0};
    case 'B': return TTastenDruck{TTaste::Runter, 0};
    case 'C': return TTastenDruck{TTaste::Rechts, 0};
    case 'D': return TTastenDruck{TTaste::Links, 0};
    case '~':
      if (param == "5") return TTastenDruck{TTaste::BildHoch, 0};
      if (param == "6") return TTastenDruck{TTaste::BildRunter, 0};
      break;
    default: break;
  }
  // A key this program does not use (Home, F1, ...): taken and dropped.
  return TTastenDruck{TTaste::Esc, 0};
}

TCtlTasten::TCtlTasten(int fd) : fd_(fd) {
  termios t{};
  if (::isatty(fd) != 1 || ::tcgetattr(fd, &t) != 0 || gGemerkt.gesetzt) return;
  gGemerkt = {true, fd, t};
  static const bool registriert = [] { return std::atexit(zurueck) == 0; }();
  (void)registriert;
  t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  if (::tcsetattr(fd, TCSANOW, &t) != 0) {
    gGemerkt.gesetzt = false;
    return;
  }
  aktiv_ = true;
}

TCtlTasten::~TCtlTasten() {
  if (aktiv_) zurueck();
}

bool TCtlTasten::warten(int ms) const {
  pollfd p{fd_, POLLIN, 0};
  return ::poll(&p, 1, ms) > 0;
}

std::optional<TTastenDruck> TCtlTasten::lesen() {
  if (!aktiv_) return std::nullopt;
  for (;;) {
    size_t n = 0;
    if (auto t = tasteDeuten(puffer_, n); t) {
      puffer_.erase(0, n);
      return t;
    }
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) {
      // A lone Esc that nothing followed is the Esc key.
      if (puffer_ == "\033") {
        puffer_.clear();
        return TTastenDruck{TTaste::Esc, '\033'};
      }
      return std::nullopt;
    }
    char c[64];
    const ssize_t r = ::read(fd_, c, sizeof c);
    if (r <= 0) return std::nullopt;
    puffer_.append(c, static_cast<size_t>(r));
  }
}
