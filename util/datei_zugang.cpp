/*
 * Opens, reads and writes files through owned descriptors, with waits that a caller can interrupt.
 * Opening an input records its device and inode in a list shared by the process; opening an output
 * compares itself with that list before truncating, so inputs must be opened first for the check
 * to catch them. Replacing a file takes another path: it locks a companion file, writes a
 * temporary beside the target, renames it over the target and drops the old inode from the list.
 * Failures come back as a text in fehler or through errno.
 */
#include "datei_zugang.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "zitat.h"

namespace {

// How often a wait looks at the abort request: a signal that comes just
// before poll starts is seen after this long at most.
constexpr int kNachschauMs = 100;
// flock has no timeout, so sperreNehmen tries, sleeps this long and tries again; an abort request
// waits about one pause at most.
constexpr auto kSperrPause = std::chrono::milliseconds(50);

std::mutex gEingabenSperre;
// Device and inode rather than paths, so a hard link or another spelling of the path still counts
// as the same file. Guarded by gEingabenSperre.
std::vector<std::pair<dev_t, ino_t>> gEingaben;

void eingabeMerken(const struct stat& st) {
  const std::lock_guard<std::mutex> s(gEingabenSperre);
  for (const auto& e : gEingaben)
    if (e.first == st.st_dev && e.second == st.st_ino) return;
  gEingaben.emplace_back(st.st_dev, st.st_ino);
}

// Uses the largest unit that divides evenly, so the number shown is exact: 1048576 gives "1 MiB",
// 1572864 gives "1536 KiB", 1500 gives "1500 bytes".
std::string mib(size_t bytes) {
  if (bytes >= (size_t{1} << 20) && bytes % (size_t{1} << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes >> 10) + " KiB";
  return std::to_string(bytes) + " bytes";
}

}  // namespace

TDateiFd& TDateiFd::operator=(TDateiFd&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    // The source is left at -1, so its destructor closes nothing and each descriptor keeps one
    // owner.
    fd_ = std::exchange(o.fd_, -1);
  }
  return *this;
}

TDateiFd::~TDateiFd() {
  if (fd_ >= 0) ::close(fd_);
}

TDateiFd eingabeOeffnen(const std::string& pfad, const TEingabeArt& art, std::string& fehler) {
  const std::string woher = "cannot read " + std::string(art.name) + " " + zitat(pfad) + ": ";
  // O_NONBLOCK keeps the open of a FIFO without a writer from hanging. It stays set, so readers
  // must wait with eingabeWarten first.
  TDateiFd d(::open(pfad.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!d) {
    fehler = woher + std::strerror(errno);
    return {};
  }
  struct stat st {};
  // Asks the open descriptor, not the path, so the checks and the recorded inode belong to the
  // file that will be read.
  if (::fstat(d.fd(), &st) != 0) {
    fehler = woher + std::strerror(errno);
    return {};
  }
  if (S_ISDIR(st.st_mode)) {
    fehler = woher + std::strerror(EISDIR);
    return {};
  }
  if (!S_ISREG(st.st_mode) && !art.strom) {
    fehler = woher + "not a regular file (a " + std::string(art.name) + " is read from a file only)";
    return {};
  }
  // A kind that takes a stream caps it as it reads, a file the same way.
  if (!art.strom && S_ISREG(st.st_mode) && static_cast<size_t>(st.st_size) > art.hoechstGroesse) {
    fehler = woher + "larger than " + mib(art.hoechstGroesse) + " (the cap for a " + std::string(art.name) + ")";
    return {};
  }
  eingabeMerken(st);
  return d;
}

// Returns true when a read will not block, which includes end of file and error conditions; the
// read then tells which. False with errno EINTR means the abort request and nothing else, because
// an interrupted poll is retried. The request is asked only while nothing is ready.
bool eingabeWarten(int fd, const std::function<bool()>& abbruch) {
  pollfd p{fd, POLLIN, 0};
  int bereit = ::poll(&p, 1, 0);
  while (bereit == 0 || (bereit < 0 && errno == EINTR)) {
    if (abbruch && abbruch()) {
      errno = EINTR;
      return false;
    }
    bereit = ::poll(&p, 1, kNachschauMs);
  }
  return bereit > 0;
}

bool eingabeGanzLesen(const std::string& pfad, const TEingabeArt& art, std::string& text, std::string& fehler,
                      const std::function<bool()>& abbruch) {
  text.clear();
  const TDateiFd d = eingabeOeffnen(pfad, art, fehler);
  if (!d) return false;
  const std::string woher = "cannot read " + std::string(art.name) + " " + zitat(pfad) + ": ";
  char puffer[1 << 16];
  for (;;) {
    // Needed before the read: a non-blocking read from a FIFO that no writer has opened yet
    // returns 0, which would pass for end of file.
    if (!eingabeWarten(d.fd(), abbruch)) {
      fehler = woher + (errno == EINTR ? std::string("interrupted") : std::string(std::strerror(errno)));
      return false;
    }
    const ssize_t n = ::read(d.fd(), puffer, sizeof puffer);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      fehler = woher + std::strerror(errno);
      return false;
    }
    if (n == 0) return true;
    // Checked before appending, so text never exceeds the cap. With a cap of 1000 and 900 bytes
    // held, 100 more are accepted and 101 refused. After a failure text may hold the part already
    // read.
    if (text.size() + static_cast<size_t>(n) > art.hoechstGroesse) {
      fehler = woher + "larger than " + mib(art.hoechstGroesse) + " (the cap for a " + std::string(art.name) + ")";
      return false;
    }
    text.append(puffer, static_cast<size_t>(n));
  }
}

void eingabenVergessen() {
  const std::lock_guard<std::mutex> s(gEingabenSperre);
  gEingaben.clear();
}

bool istEingabe(dev_t geraet, ino_t inode) {
  const std::lock_guard<std::mutex> s(gEingabenSperre);
  for (const auto& e : gEingaben)
    if (e.first == geraet && e.second == inode) return true;
  return false;
}

TDateiFd ausgabeOeffnen(const std::string& pfad, std::string_view art, std::string& fehler) {
  const std::string wohin = "cannot write " + std::string(art) + " to " + zitat(pfad) + ": ";
  // No O_TRUNC yet: a file is truncated only once it is known not to be an
  // input. O_NONBLOCK: a FIFO without a reader fails (ENXIO) instead of
  // waiting for one.
  TDateiFd d(::open(pfad.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666));
  if (!d) {
    struct stat lst {};
    // ELOOP can also come from too many links among the folders, so lstat confirms that the last
    // component is itself a link.
    if (errno == ELOOP && ::lstat(pfad.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode))
      fehler = wohin +
               "it is a symbolic link, which an output does not follow (another user could have planted it to have "
               "this program overwrite a file of its choice)";
    else if (errno == ENXIO)
      fehler = wohin + "a FIFO with no reader";
    else
      fehler = wohin + std::strerror(errno);
    return {};
  }
  struct stat st {};
  if (::fstat(d.fd(), &st) != 0) {
    fehler = wohin + std::strerror(errno);
    return {};
  }
  // Must come before ftruncate, or a command naming one file as input and output would empty it.
  if (istEingabe(st.st_dev, st.st_ino)) {
    fehler = wohin + "it is an input of this command";
    return {};
  }
  if (S_ISREG(st.st_mode) && ::ftruncate(d.fd(), 0) != 0) {
    fehler = wohin + std::strerror(errno);
    return {};
  }
  // Files and devices block no longer than a disk does; a FIFO's reader
  // paces the writer.
  if (!S_ISFIFO(st.st_mode)) {
    const int flags = ::fcntl(d.fd(), F_GETFL);
    if (flags >= 0) ::fcntl(d.fd(), F_SETFL, flags & ~O_NONBLOCK);
  }
  return d;
}

bool ausgabeSchreiben(int fd, std::string_view text) {
  size_t weg = 0;
  while (weg < text.size()) {
    // A write may take only part: if 4 of 10 bytes go out, the next round starts at offset 4 with
    // 6 left.
    const ssize_t n = ::write(fd, text.data() + weg, text.size() - weg);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      // Reached when a FIFO left non-blocking is full. The poll result is not needed, as the
      // repeated write reports any error.
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, kNachschauMs);
      continue;
    }
    if (n <= 0) {
      // A write of 0 bytes sets no errno, yet callers read errno after false.
      if (n == 0) errno = EIO;
      return false;
    }
    weg += static_cast<size_t>(n);
  }
  return true;
}

TAusgabeStrom::TAusgabeStrom(int fd) : std::ostream(nullptr) {
  puffer_.anfangen(fd);
  // The base class is constructed before puffer_, so the buffer can be attached only here; rdbuf
  // also clears the bad state a null buffer leaves.
  rdbuf(&puffer_);
}

// A failure in this last write reaches nobody; a caller who must know flushes and checks the
// stream beforehand.
TAusgabeStrom::~TAusgabeStrom() { puffer_.pubsync(); }

int TAusgabeStrom::Puffer::sync() {
  // The first error sticks: later output is refused, so nothing is written after a gap.
  if (fehlerNr != 0) return -1;
  const std::string_view text(pbase(), static_cast<size_t>(pptr() - pbase()));
  setp(daten, daten + sizeof daten);
  if (!ausgabeSchreiben(fd, text)) {
    fehlerNr = errno;
    return -1;
  }
  return 0;
}

TAusgabeStrom::Puffer::int_type TAusgabeStrom::Puffer::overflow(int_type c) {
  // A successful sync leaves the buffer empty, which makes room for c.
  if (sync() != 0) return traits_type::eof();
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
  }
  return traits_type::not_eof(c);
}

bool sperreNehmen(int fd, int art, const std::function<bool()>& abbruch) {
  for (;;) {
    if (::flock(fd, art | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    if (abbruch && abbruch()) {
      errno = EINTR;
      return false;
    }
    std::this_thread::sleep_for(kSperrPause);
  }
}

bool ausgabeErsetzen(const std::string& pfad, std::string_view text, std::string& fehler,
                     const std::function<bool()>& abbruch) {
  auto systemFehler = [&](const std::string& was) {
    fehler = was + ": " + std::strerror(errno);
    return false;
  };
  const std::filesystem::path p(pfad);
  const std::filesystem::path ordnerPfad = p.has_parent_path() ? p.parent_path() : std::filesystem::path(".");
  std::error_code ec;
  std::filesystem::create_directories(ordnerPfad, ec);
  if (ec) {
    fehler = "cannot create " + ordnerPfad.string() + ": " + ec.message();
    return false;
  }
  // The lock sits on a companion file because each rename gives pfad a new inode, and a lock on
  // the old one would exclude nobody. It is left in place afterwards.
  const TDateiFd sperre(::open((pfad + ".lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
  if (!sperre) return systemFehler("cannot open " + pfad + ".lock");
  // Another program holding the lock for ever must not hold this one.
  if (!sperreNehmen(sperre.fd(), LOCK_EX, abbruch)) {
    if (errno == EINTR) {
      fehler = "cannot lock " + pfad + ".lock: interrupted while another program held it";
      return false;
    }
    return systemFehler("cannot lock " + pfad + ".lock");
  }
  // In the same folder, hence the same file system, which rename needs to swap the file in one
  // step.
  std::string temp = pfad + ".XXXXXX";
  const TDateiFd neu(::mkostemp(temp.data(), O_CLOEXEC));
  if (!neu) return systemFehler("cannot create a file beside " + pfad);
  // fsync precedes the rename so that, after a crash, the name does not point to a file whose
  // contents never reached the disk.
  const bool gut = ausgabeSchreiben(neu.fd(), text) && ::fchmod(neu.fd(), 0600) == 0 && ::fsync(neu.fd()) == 0;
  struct stat alt {};
  // Taken before the rename, after which the old inode can no longer be found by this name.
  const bool warDa = ::lstat(pfad.c_str(), &alt) == 0;
  if (!gut || ::rename(temp.c_str(), pfad.c_str()) != 0) {
    systemFehler("cannot write " + pfad);
    ::unlink(temp.c_str());
    return false;
  }
  if (warDa) {
    // The file replaced is gone: its inode may come back as another file,
    // which is no input of this process.
    const std::lock_guard<std::mutex> s(gEingabenSperre);
    std::erase(gEingaben, std::pair{alt.st_dev, alt.st_ino});
  }
  // The rename itself reaches the disk with the folder.
  const TDateiFd ordner(::open(ordnerPfad.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (ordner) ::fsync(ordner.fd());
  return true;
}
