/*
 * Serves a job's control socket and, on the other side, asks one. starten binds the socket and
 * launches a thread running dienen, which polls the clients, cuts their input into lines and
 * queues what steuerAntworten returns for each; beenden wakes that thread through a pipe and joins
 * it before closing anything. Thread and owner share the fields without a lock, which works
 * because they are set before the thread starts and reset only after it was joined. steuerFragen
 * is the blocking counterpart for one request, and both sides meet at the name steuerSocketPfad
 * forms.
 */
#include "steuer_dienst.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "hex.h"
#include "lager.h"
#include "laufzeit_ordner.h"
#include "uhr.h"

namespace {

// What a client that does not read may leave unsent before it is dropped.
constexpr std::size_t kAusgabeHoechst = 64 * 1024;

// dump() escapes quotes and newlines inside the text, so an answer stays one line whatever the
// reason says.
std::string fehlerZeile(std::string_view warum) {
  nlohmann::ordered_json j;
  j["ok"] = false;
  j["error"] = warum;
  return j.dump();
}

nlohmann::ordered_json achsenJson(const std::array<double, 3>& mm) {
  nlohmann::ordered_json j;
  const char* namen[3] = {"X", "Y", "Z"};
  // Rounded to a thousandth of a millimetre: 12.34567 becomes 12346 / 1000 = 12.346.
  for (size_t i = 0; i < 3; ++i) j[namen[i]] = std::round(mm[i] * 1000) / 1000;
  return j;
}

bool adresseFuellen(const std::string& pfad, sockaddr_un& a, std::string& fehler) {
  a = {};
  a.sun_family = AF_UNIX;
  // The copy below also writes the terminating NUL, so a path must be refused before it can run
  // past sun_path.
  if (pfad.size() > kSocketPfadHoechstLaenge) {
    fehler = "the socket path " + pfad + " is longer than a Unix socket takes (" +
             std::to_string(kSocketPfadHoechstLaenge) + " bytes)";
    return false;
  }
  std::memcpy(a.sun_path, pfad.c_str(), pfad.size() + 1);
  return true;
}

// Whether something accepts connections at pfad now.
bool jemandHoert(const sockaddr_un& a) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return true;  // cannot tell: leave the socket alone
  const int r = ::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a);
  const int e = errno;
  ::close(fd);
  // Only a refused connection or a missing file shows that nobody listens. Any other error counts
  // as a listener, because a "no" here lets starten delete the socket. errno was saved first, as
  // close may change it.
  return r == 0 || (e != ECONNREFUSED && e != ENOENT);
}

// ein holds received bytes up to their newline, aus the answers not yet sent. Once schliessen is
// set nothing more is read, and the client goes as soon as aus is empty.
struct TKlient {
  int fd = -1;
  std::string ein, aus;
  bool schliessen = false;  // after what is left to send
};

}  // namespace

std::string steuerSocketPfad(const std::string& treiber, uint16_t adresse) {
  // The store's path in the name too: two stores (two state folders) are
  // two machines, even on the same port.
  const std::string lager = lagerPfad(treiber, adresse);
  // FNV-1a in 32 bits: xor the byte, then multiply, wrapping modulo 2^32. The cast keeps bytes
  // above 127 from being sign-extended. The name must come out the same in the job and in whoever
  // asks it, so a change here cuts off programs built with the old rule.
  uint32_t h = 2166136261u;
  for (const char c : lager) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  char kennung[16];
  std::snprintf(kennung, sizeof kennung, "%08x", h);
  return laufzeitOrdnerPfad() + "/" + treiber + "-" + hex4(adresse) + "-" + kennung + ".sock";
}

const char* steuerZustandName(TKernZustand z) {
  switch (z) {
    case TKernZustand::Laeuft: return "running";
    case TKernZustand::Pause: return "pause";
    case TKernZustand::WartenE1: return "waiting_e1";
    case TKernZustand::Fertig: return "finished";
    case TKernZustand::Angehalten: return "stopped";
    case TKernZustand::Abgebrochen: return "aborted";
    case TKernZustand::Fehler: return "error";
  }
  // Reached only by a value outside the enumeration. The switch has no default, so that a compiler
  // can warn about a state added later.
  return "error";
}

const char* steuerHaltName(TKernHalt h) {
  switch (h) {
    case TKernHalt::Keiner: return "none";
    case TKernHalt::Bremst: return "decelerating";
    case TKernHalt::Gehalten: return "held";
  }
  return "none";
}

nlohmann::ordered_json steuerStatusJson(const TKernSchnappschuss& s, bool haltGewuenscht, bool stoppGewuenscht) {
  nlohmann::ordered_json j;
  j["active"] = s.aktiv;
  j["state"] = steuerZustandName(s.zustand);
  j["hold"] = steuerHaltName(s.halt);
  j["hold_requested"] = haltGewuenscht;
  j["stop_requested"] = stoppGewuenscht;
  j["line"] = s.stand.zeile;
  j["machine_mm"] = achsenJson(s.stand.maschineMm);
  j["work_mm"] = achsenJson(s.stand.werkMm);
  j["feed_mm_min"] = std::round(s.stand.vorschubMmMin * 10) / 10;
  j["feed_override"] = s.vorschubProzent;
  j["rapid_override"] = s.eilgangProzent;
  return j;
}

// Everything is checked before the control block is touched, so a request answered with an error
// has changed nothing. A command that passes falls through to the common status answer at the end.
std::string steuerAntworten(TKernSteuerung& s, std::string_view zeile) {
  // With exceptions off, bad input comes back as a discarded value instead of a throw, which on
  // the server's thread would end the process.
  const nlohmann::json j = nlohmann::json::parse(zeile.begin(), zeile.end(), nullptr, false);
  if (j.is_discarded()) return fehlerZeile("not JSON");
  if (!j.is_object()) return fehlerZeile("a request is a JSON object");
  const auto cmd = j.find("cmd");
  if (cmd == j.end() || !cmd->is_string()) return fehlerZeile("a request needs \"cmd\" (a string)");
  const std::string& c = cmd->get_ref<const std::string&>();
  if (c == "hold") {
    s.halten();
  } else if (c == "resume") {
    s.fortsetzen();
  } else if (c == "stop") {
    s.stoppen();
  } else if (c == "override") {
    const auto art = j.find("kind");
    const auto prozent = j.find("percent");
    if (art == j.end() || !art->is_string() || (*art != "feed" && *art != "rapid"))
      return fehlerZeile("override needs \"kind\": \"feed\" or \"rapid\"");
    const bool vorschub = *art == "feed";
    if (prozent == j.end() || !prozent->is_number_integer())
      return fehlerZeile("override needs \"percent\", a whole number");
    // The parser stores numbers without a minus as unsigned. They are capped before the
    // conversion, since 18446744073709551615 would turn into -1; as 1000 it simply fails the range
    // checks. The cap must stay above both overrides' limits.
    const int64_t p = prozent->is_number_unsigned()
                          ? static_cast<int64_t>(std::min<uint64_t>(prozent->get<uint64_t>(), 1000))
                          : prozent->get<int64_t>();
    if (vorschub) {
      if (p < TKernSteuerung::kVorschubMin || p > TKernSteuerung::kVorschubMax)
        return fehlerZeile("the feed override is 1 to 200 percent");
      s.setVorschub(static_cast<int>(p));
    } else {
      if (p != 25 && p != 50 && p != 100) return fehlerZeile("the rapid override is 25, 50 or 100 percent");
      s.setEilgang(static_cast<int>(p));
    }
  } else if (c != "status") {
    return fehlerZeile("unknown cmd (hold, resume, stop, override, status)");
  }
  nlohmann::ordered_json a;
  a["ok"] = true;
  // Read after the command was passed on, not before, so the answer does not report the state the
  // request came to change.
  a.update(steuerStatusJson(s.schnappschuss(), s.haltGewuenscht(), s.stoppGewuenscht()));
  return a.dump();
}

bool TSteuerDienst::starten(const std::string& pfad, TKernSteuerung& s, std::string& fehler) {
  // Assigning a new thread to faden_ while the old one is joinable would terminate the process.
  beenden();
  if (!laufzeitOrdnerAnlegen(fehler)) return false;
  sockaddr_un a{};
  if (!adresseFuellen(pfad, a, fehler)) return false;
  // Non-blocking, so that accept4 returns at once if a waiting client has gone again between poll
  // and accept.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    fehler = std::string("cannot make a socket: ") + std::strerror(errno);
    return false;
  }
  // For every failure once fd exists: keeps the reason and closes the socket. The callers build
  // the text, errno included, before the close can change errno.
  auto aufgeben = [&](std::string warum) {
    fehler = std::move(warum);
    ::close(fd);
    return false;
  };
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
    if (errno != EADDRINUSE) return aufgeben("cannot bind " + pfad + ": " + std::strerror(errno));
    // Left by a job that was killed, or another job's: only a socket that
    // nobody listens on is taken over.
    struct stat st {};
    if (::lstat(pfad.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode))
      return aufgeben(pfad + " exists and is not a socket");
    if (jemandHoert(a)) return aufgeben("another job listens on " + pfad);
    // ENOENT is no failure: somebody else removed the stale socket first.
    if (::unlink(pfad.c_str()) != 0 && errno != ENOENT)
      return aufgeben("cannot remove the stale socket " + pfad + ": " + std::strerror(errno));
    // Tried just once more. If another job took the name in the meantime, this fails and the name
    // stays with that job.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0)
      return aufgeben("cannot bind " + pfad + ": " + std::strerror(errno));
  }
  struct stat st {};
  // The mode is set before listen, and until then connections are refused, so no client gets in
  // under the wider mode. lstat notes the file's identity, by which beenden later recognises it.
  if (::chmod(pfad.c_str(), 0600) != 0 || ::lstat(pfad.c_str(), &st) != 0 ||
      ::listen(fd, static_cast<int>(kSteuerKlientenHoechst)) != 0) {
    // Taken before unlink, which may overwrite errno.
    const std::string warum = std::strerror(errno);
    ::unlink(pfad.c_str());
    return aufgeben("cannot listen on " + pfad + ": " + warum);
  }
  int weck[2];
  if (::pipe2(weck, O_CLOEXEC | O_NONBLOCK) != 0) {
    const std::string warum = std::strerror(errno);
    ::unlink(pfad.c_str());
    return aufgeben("cannot make a pipe: " + warum);
  }
  // All fields must be in place before the thread starts, as dienen reads them without a lock. s
  // is only pointed to and has to live until beenden has returned.
  s_ = &s;
  pfad_ = pfad;
  horcher_ = fd;
  weckLesen_ = weck[0];
  weckSchreiben_ = weck[1];
  inode_ = st.st_ino;
  geraet_ = st.st_dev;
  faden_ = std::thread([this] { dienen(); });
  return true;
}

void TSteuerDienst::beenden() {
  // Never started or already ended: this makes a second call, and the destructor after beenden, do
  // nothing.
  if (!faden_.joinable()) return;
  const char c = 'x';
  while (::write(weckSchreiben_, &c, 1) < 0 && errno == EINTR) {
  }
  // The descriptors are closed only after the join; closed earlier, their numbers could be reused
  // while dienen still polls them.
  faden_.join();
  // Only our own socket: a later job may have replaced it.
  struct stat st {};
  if (::lstat(pfad_.c_str(), &st) == 0 && st.st_ino == inode_ && st.st_dev == geraet_) ::unlink(pfad_.c_str());
  ::close(horcher_);
  ::close(weckLesen_);
  ::close(weckSchreiben_);
  horcher_ = weckLesen_ = weckSchreiben_ = -1;
  s_ = nullptr;
}

// One round polls, serves the known clients, removes the finished ones and then accepts a new one.
// The list must not change before all revents are read, because client i belongs to p[i + 2],
// behind the wake pipe and the listener.
void TSteuerDienst::dienen() {
  std::vector<TKlient> klienten;
  std::vector<pollfd> p;
  for (;;) {
    p.clear();
    p.push_back({weckLesen_, POLLIN, 0});
    p.push_back({horcher_, POLLIN, 0});
    // A closing client is no longer polled for input, since its end of file would wake poll
    // endlessly. Output is polled only while something is unsent, as an idle socket is nearly
    // always writable.
    for (const TKlient& k : klienten)
      p.push_back({k.fd, static_cast<short>((k.schliessen ? 0 : POLLIN) | (k.aus.empty() ? 0 : POLLOUT)), 0});
    if (::poll(p.data(), p.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (p[0].revents != 0) break;
    for (size_t i = 0; i < klienten.size(); ++i) {
      TKlient& k = klienten[i];
      const short r = p[i + 2].revents;
      if ((r & POLLIN) != 0 && !k.schliessen) {
        char puffer[4096];
        const ssize_t n = ::recv(k.fd, puffer, sizeof puffer, 0);
        if (n == 0) {
          // The client has said all: its answers still go out.
          k.schliessen = true;
        } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
          // The connection is broken, so the unsent answers are dropped too; otherwise they would
          // keep the client in the list.
          k.schliessen = true;
          k.aus.clear();
        } else if (n > 0) {
          k.ein.append(puffer, static_cast<size_t>(n));
          // Takes every complete line and leaves the rest: of "a\nb\nc" two lines are answered and
          // "c" waits for its newline.
          for (size_t nl; !k.schliessen && (nl = k.ein.find('\n')) != std::string::npos;) {
            // A view into k.ein, valid only until the erase below.
            std::string_view zeile(k.ein.data(), nl);
            if (!zeile.empty() && zeile.back() == '\r') zeile.remove_suffix(1);
            if (nl > kSteuerZeileHoechst) {
              k.aus += fehlerZeile("line too long (at most " + std::to_string(kSteuerZeileHoechst) + " bytes)") + "\n";
              k.schliessen = true;
            } else if (!zeile.empty()) {
              k.aus += steuerAntworten(*s_, zeile) + "\n";
            }
            k.ein.erase(0, nl + 1);
          }
          // An unfinished line must not grow without end. As at most 4096 bytes stay over and one
          // read adds at most 4096, ein never holds more than 8192.
          if (!k.schliessen && k.ein.size() > kSteuerZeileHoechst) {
            k.aus += fehlerZeile("line too long (at most " + std::to_string(kSteuerZeileHoechst) + " bytes)") + "\n";
            k.schliessen = true;
          }
          // A client that sends and never reads is dropped, not buffered for.
          if (k.aus.size() > kAusgabeHoechst) {
            k.aus.clear();
            k.schliessen = true;
          }
        }
      } else if ((r & (POLLHUP | POLLERR | POLLNVAL)) != 0 && (r & POLLOUT) == 0) {
        // Hung up with nothing to read and no room to write: nobody will take the answers. If the
        // socket still reports writable, the send below finds out.
        k.schliessen = true;
        k.aus.clear();
      }
      if (!k.aus.empty()) {
        // Tried at once rather than after the next poll. What does not fit stays in aus and waits
        // for POLLOUT. MSG_NOSIGNAL turns a vanished reader into an error instead of a SIGPIPE
        // that would end the job.
        const ssize_t n = ::send(k.fd, k.aus.data(), k.aus.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
          k.aus.erase(0, static_cast<size_t>(n));
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
          k.schliessen = true;
          k.aus.clear();
        }
      }
    }
    // Backwards, so that an erase moves only entries already looked at. Done before accepting, so
    // a place freed in this round can be given away in it.
    for (size_t i = klienten.size(); i-- > 0;)
      if (klienten[i].schliessen && klienten[i].aus.empty()) {
        ::close(klienten[i].fd);
        klienten.erase(klienten.begin() + static_cast<std::ptrdiff_t>(i));
      }
    if ((p[1].revents & POLLIN) != 0) {
      // One client a round is enough: while others wait the listener stays readable and poll
      // returns immediately.
      const int fd = ::accept4(horcher_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd >= 0) {
        if (klienten.size() >= kSteuerKlientenHoechst) {
          const std::string t = fehlerZeile("busy: too many clients") + "\n";
          (void)!::send(fd, t.data(), t.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
          ::close(fd);
        } else {
          klienten.push_back({fd, {}, {}, false});
        }
      }
    }
  }
  // Answers still unsent are lost here, so that a slow reader cannot delay beenden.
  for (const TKlient& k : klienten) ::close(k.fd);
}

// Three outcomes: ok with the answer, keinAuftrag when nobody serves the socket, or fehler with
// the reason.
TSteuerAntwort steuerFragen(const std::string& pfad, const nlohmann::json& anfrage, int wartenMs) {
  TSteuerAntwort e;
  sockaddr_un a{};
  if (!adresseFuellen(pfad, a, e.fehler)) return e;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    e.fehler = std::string("cannot make a socket: ") + std::strerror(errno);
    return e;
  }
  // Closes the socket on each of the returns below.
  struct Zu {
    int fd;
    ~Zu() { ::close(fd); }
  } zu{fd};
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
    if (errno == ENOENT || errno == ECONNREFUSED)
      e.keinAuftrag = true;
    else
      e.fehler = "cannot reach " + pfad + ": " + std::strerror(errno);
    return e;
  }
  const std::string zeile = anfrage.dump() + "\n";
  // send may take only part of the request; ab counts what has gone out.
  for (size_t ab = 0; ab < zeile.size();) {
    const ssize_t n = ::send(fd, zeile.data() + ab, zeile.size() - ab, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      e.fehler = "cannot write to " + pfad + ": " + std::strerror(errno);
      return e;
    }
    ab += static_cast<size_t>(n);
  }
  std::string ein;
  // A fixed end time, counted from the sent request: an interrupted poll or an answer arriving in
  // pieces does not extend the wait.
  const int64_t bis = monotonNs() + static_cast<int64_t>(wartenMs) * 1000000;
  while (ein.find('\n') == std::string::npos) {
    // Whole milliseconds, rounded down: with less than one left the loop gives up instead of
    // passing poll a negative timeout, which would wait forever.
    const int64_t rest = (bis - monotonNs()) / 1000000;
    pollfd p{fd, POLLIN, 0};
    const int r = rest > 0 ? ::poll(&p, 1, static_cast<int>(rest)) : 0;
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      e.fehler = "no answer from " + pfad + " within " + std::to_string(wartenMs) + " ms";
      return e;
    }
    char puffer[4096];
    const ssize_t n = ::recv(fd, puffer, sizeof puffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // The job ended between the connection and the answer.
      e.keinAuftrag = ein.empty();
      // A job that ended before its first byte counts as no job; a partial line is reported as an
      // error.
      if (!e.keinAuftrag) e.fehler = "the answer from " + pfad + " broke off";
      return e;
    }
    ein.append(puffer, static_cast<size_t>(n));
    if (ein.size() > kAusgabeHoechst) {
      e.fehler = "the answer from " + pfad + " is too long";
      return e;
    }
  }
  // One request has one answer, so anything behind the first newline is dropped.
  ein.resize(ein.find('\n'));
  e.antwort = nlohmann::ordered_json::parse(ein, nullptr, false);
  if (e.antwort.is_discarded() || !e.antwort.is_object()) {
    e.fehler = "the answer from " + pfad + " is not a JSON object";
    return e;
  }
  e.ok = true;
  return e;
}
