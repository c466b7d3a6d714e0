#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <streambuf>
#include <string_view>
#include <vector>

#include "abbruch_signale.h"
#include "ctl_befehle.h"
#include "ctl_haupt.h"

namespace {

// Standard output through our own buffer, so that the reason of the first
// failed write is kept: a stream that has gone bad keeps no errno, and by
// the end of the command later calls have overwritten it. Buffered as stdio
// buffers it (by lines on a terminal, in blocks elsewhere).
class TStandardAusgabe : public std::streambuf {
 public:
  explicit TStandardAusgabe(bool zeilenweise) : zeilenweise_(zeilenweise) { setp(puffer_, puffer_ + sizeof puffer_); }
  // errno of the first failed write, or 0.
  int fehler() const { return fehler_; }

 protected:
  int_type overflow(int_type c) override {
    if (!leeren()) return traits_type::eof();
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    if (zeilenweise_ && traits_type::to_char_type(c) == '\n' && !leeren()) return traits_type::eof();
    return c;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    const std::streamsize geschrieben = std::streambuf::xsputn(s, n);
    if (zeilenweise_ && geschrieben > 0 && std::memchr(s, '\n', static_cast<size_t>(geschrieben)) != nullptr &&
        !leeren())
      return 0;
    return geschrieben;
  }
  int sync() override { return leeren() ? 0 : -1; }

 private:
  bool leeren() {
    const char* p = pbase();
    while (p < pptr()) {
      const ssize_t n = ::write(STDOUT_FILENO, p, static_cast<size_t>(pptr() - p));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        if (fehler_ == 0) fehler_ = n < 0 ? errno : EIO;
        setp(puffer_, puffer_ + sizeof puffer_);
        return false;
      }
      p += n;
    }
    setp(puffer_, puffer_ + sizeof puffer_);
    return fehler_ == 0;
  }
  char puffer_[4096];
  bool zeilenweise_;
  int fehler_ = 0;
};

// Standard output, checked to the end as the GNU tools do: what sat in the
// buffer must have reached its file. errno of the first failure, or 0.
int ausgabeAbschliessen(std::ostream& aus, const TStandardAusgabe& puffer) {
  aus.flush();
  if (puffer.fehler() != 0) return puffer.fehler();
  return aus ? 0 : EIO;
}

}  // namespace

int main(int argc, char** argv) {
  standardKanaeleSichern();
  abbruchSignaleEinrichten();
  std::vector<std::string_view> args(argv + 1, argv + argc);
  const bool terminal = isatty(STDOUT_FILENO) == 1;
  TStandardAusgabe puffer(terminal);
  std::ostream aus(&puffer);
  int status = ctlHaupt(args, aus, std::cerr, terminal);
  // Reported once: ctlHaupt says so when it stopped for it.
  if (const int fehler = ausgabeAbschliessen(aus, puffer); fehler != 0 && status != kCtlAusgabeVerloren) {
    std::cerr << "ostrelctl: write error: " << std::strerror(fehler) << "\n";
    if (status == kCtlOk) status = kCtlAusgabeVerloren;
  }
  if (const int signal = abbruchSignal()) {
    std::cerr << "ostrelctl: aborted by " << abbruchSignalName(signal) << "; the driver is closed\n";
    return 128 + signal;
  }
  if (anhaltenVerlangt()) {
    // The move has stopped and the driver is closed, which set the session's
    // priority back: only now does the process stop. After fg the command
    // is over; a run file does not go on.
    std::cerr << "ostrelctl: aborted by SIGTSTP; the driver is closed; stopped, ends when continued\n";
    anhalten();
    return 128 + SIGTSTP;
  }
  return status;
}
