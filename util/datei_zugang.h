#pragma once
// The one way the programs open the files they read and the files they
// write, so that no input or output of theirs can hang them, fill their
// memory or overwrite what it should not:
//
// Inputs (profile, position store, program, run file, ...):
// - opened without blocking: a FIFO waits for no writer at open;
// - anything but a regular file is refused unless the kind of input is
//   documented to take a stream (TEingabeArt::strom); a stream is read
//   only through eingabeWarten, which ends on the caller's abort request;
// - a regular file larger than the kind's cap is refused before a byte is
//   read; a kind that takes a stream is cut at the cap by its reader;
// - every input opened is remembered, so that no output replaces it.
//
// Outputs (preview, trace, JSON, ...):
// - a symbolic link is never followed (another user may have planted it
//   in a shared folder to have the program overwrite a file of its choice);
// - a file this process reads is never written;
// - a FIFO without a reader is refused at once instead of waited for;
// - a regular file is truncated only once these checks have passed;
// - a write error is reported with its reason (the programs exit 5).
//
// Plain POSIX, no state beyond the list of inputs. Nothing here prints.

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>

struct TEingabeArt {
  std::string_view name;       // "profile", "position store", ... in messages
  size_t hoechstGroesse = 0;   // bytes
  bool strom = false;          // a pipe, FIFO or terminal is documented for it
};

// The cap of a kind whose reader streams it with a fixed buffer (a G-code
// program): its size costs time, never memory, so a file of any size is read.
inline constexpr size_t kOhneGroessenGrenze = static_cast<size_t>(-1);

// A descriptor closed on every way out.
class TDateiFd {
 public:
  TDateiFd() = default;
  explicit TDateiFd(int fd) : fd_(fd) {}
  TDateiFd(TDateiFd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  TDateiFd& operator=(TDateiFd&& o) noexcept;
  TDateiFd(const TDateiFd&) = delete;
  TDateiFd& operator=(const TDateiFd&) = delete;
  ~TDateiFd();
  int fd() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Opens an input as described above. On failure an empty TDateiFd and
// fehler: "cannot read ART 'F': WHY".
TDateiFd eingabeOeffnen(const std::string& pfad, const TEingabeArt& art, std::string& fehler);

// Reads a whole input into text (within the cap, a stream too). abbruch is
// asked while a stream has nothing to read; true ends the wait with
// "interrupted". On failure fehler as above.
bool eingabeGanzLesen(const std::string& pfad, const TEingabeArt& art, std::string& text, std::string& fehler,
                      const std::function<bool()>& abbruch = {});

// Waits until fd can be read, asking abbruch every 100 ms: false when it
// said stop (or poll failed: errno).
bool eingabeWarten(int fd, const std::function<bool()>& abbruch);

// Forgets every input opened so far (a new run of a command in the same
// process starts with none).
void eingabenVergessen();

// Whether the file (device and inode) is an input this process opened.
bool istEingabe(dev_t geraet, ino_t inode);

// Opens an output as described above, for a whole new content. On failure
// an empty TDateiFd and fehler: "cannot write ART to 'F': WHY".
TDateiFd ausgabeOeffnen(const std::string& pfad, std::string_view art, std::string& fehler);

// Writes all of text (restarting after signals); false with errno set.
bool ausgabeSchreiben(int fd, std::string_view text);

// Replaces the regular file pfad with text as a whole: a temporary file
// beside it, fsync, rename, fsync of the folder, under an exclusive flock on
// "<pfad>.lock" (the wait for it ends when abbruch says stop), so that a
// reader sees the old or the new content, never a mix, and two writers never
// interleave. Creates the folder. On failure fehler says why (one line).
bool ausgabeErsetzen(const std::string& pfad, std::string_view text, std::string& fehler,
                     const std::function<bool()>& abbruch = {});

// An output opened by ausgabeOeffnen as a stream: buffered, each buffer
// written with ausgabeSchreiben, so that a long output (a preview of a large
// program) is never held whole. After a write error the stream is bad and
// fehlerNr() is its errno. The descriptor stays the caller's.
class TAusgabeStrom : public std::ostream {
 public:
  explicit TAusgabeStrom(int fd);
  ~TAusgabeStrom() override;
  int fehlerNr() const { return puffer_.fehlerNr; }

 private:
  struct Puffer : std::streambuf {
    int fd = -1;
    int fehlerNr = 0;
    char daten[1 << 16];
    void anfangen(int f) {
      fd = f;
      setp(daten, daten + sizeof daten);
    }
    int_type overflow(int_type c) override;
    int sync() override;
  } puffer_;
};

// Takes flock(art) on fd, asking abbruch every 50 ms while another process
// holds it: false when it said stop (errno EINTR) or flock failed (errno).
bool sperreNehmen(int fd, int art, const std::function<bool()>& abbruch);
