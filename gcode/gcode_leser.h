#pragma once
// Lines of a program, read from a file or from text in memory. A file (a
// regular one, of any size) is streamed through a fixed buffer and can be
// read again from the start, so that checking and running never hold the
// program. A pass reads the file as long as it was when the pass began.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

class TGcodeLeser {
 public:
  // A file, opened anew by each pass. `name` is what errors call it.
  static TGcodeLeser datei(std::string pfad);
  // Text already in memory (standard input, tests).
  static TGcodeLeser text(std::string inhalt, std::string name);

  TGcodeLeser(TGcodeLeser&&) noexcept;
  TGcodeLeser& operator=(TGcodeLeser&&) noexcept;
  ~TGcodeLeser();

  const std::string& name() const { return name_; }

  // Starts a pass at the first line. False with `fehler` set when the file
  // cannot be opened.
  bool anfangen(std::string& fehler);

  enum class Ergebnis { Zeile, Ende, Fehler };
  // The next line without its LF or CRLF, valid until the next call. On
  // Fehler, `fehler` says why (a line or the program too long, a read
  // error) and `zeilenNummer()` names the line.
  Ergebnis naechste(std::string_view& zeile, std::string& fehler);
  long zeilenNummer() const { return zeile_; }

  // Where the next line starts, to come back to (a loop, a call's return).
  // A jump inside the buffer costs nothing; one further back reads again.
  struct TMarke {
    std::size_t offset = 0;
    long zeile = 0;  // the number of the line before it
  };
  TMarke marke() const;
  void springen(const TMarke& m);

  // A second pass over the same program, standing where this one stands (its
  // next line the same; a file opened again and read only as far as this
  // pass reads it), so the rest can be read without moving this pass. Null
  // with `fehler` set when the file cannot be opened again.
  std::unique_ptr<TGcodeLeser> zweiter(std::string& fehler) const;

 private:
  TGcodeLeser() = default;
  bool nachfuellen();

  std::string name_, pfad_, text_;
  bool ausDatei_ = false;
  int fd_ = -1;
  std::unique_ptr<char[]> puffer_;
  std::size_t anfang_ = 0, ende_ = 0;   // unread bytes in puffer_
  std::size_t rest_ = 0;                // bytes of the file this pass has yet to read
  std::size_t groesse_ = 0;             // of the file, when the pass began
  std::size_t gelesen_ = 0;             // file offset after the buffer's last byte
  bool eof_ = false, lesefehler_ = false;
  long zeile_ = 0;
};
