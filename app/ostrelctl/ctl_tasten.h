#pragma once
// Keys on a terminal while a job or a jog runs: standard input switched to
// raw mode (no line editing, no echo; Ctrl-C and Ctrl-Z still send their
// signals, which end the job through the abort path) for as long as a
// TCtlTasten lives, and its bytes read as keys without waiting. The mode
// the terminal had is put back when it ends, on exit() too.

#include <optional>
#include <string>

enum class TTaste {
  Zeichen,  // a plain character (zeichen)
  Enter,
  Links,
  Rechts,
  Hoch,
  Runter,
  BildHoch,
  BildRunter,
  Esc,
};

struct TTastenDruck {
  TTaste taste = TTaste::Zeichen;
  char zeichen = 0;
};

class TCtlTasten {
 public:
  // Raw mode on fd when it is a terminal; aktiv() says whether it is.
  explicit TCtlTasten(int fd);
  ~TCtlTasten();
  TCtlTasten(const TCtlTasten&) = delete;
  TCtlTasten& operator=(const TCtlTasten&) = delete;

  bool aktiv() const { return aktiv_; }
  // The next key that came, without waiting; none when nothing came (or
  // only part of an escape sequence so far).
  std::optional<TTastenDruck> lesen();
  // Waits at most ms for input to come (poll); true when some came.
  bool warten(int ms) const;

 private:
  int fd_;
  bool aktiv_ = false;
  std::string puffer_;
};

// Decodes the first key of bytes (a terminal's escape sequences for the
// arrows and PgUp/PgDn); sets verbraucht to the bytes it took, 0 when the
// bytes are the beginning of a sequence that is not complete yet.
std::optional<TTastenDruck> tasteDeuten(const std::string& bytes, size_t& verbraucht);
