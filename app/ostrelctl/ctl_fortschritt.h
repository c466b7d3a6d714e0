#pragma once
// Progress of long motion commands on a terminal: the steps done and the
// current rate on one line, rewritten in place and cleared when the command
// ends, so that what the command prints afterwards stands alone. Fed by the
// launcher's poll (lpt_fortschritt.h) on the launching thread; the motion
// worker never prints.

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>

class TCtlFortschritt {
 public:
  // Nothing is shown for the first ab of a command: short moves stay quiet.
  explicit TCtlFortschritt(std::ostream& aus, std::chrono::milliseconds ab = std::chrono::milliseconds(300))
      : aus_(aus), ab_(ab) {}

  // Shows the progress of one motion call while it lives. fortschritt may be
  // null (nothing shown). gesamt: cycles the call will run, 0 when unknown.
  class TZeile {
   public:
    TZeile(TCtlFortschritt* f, std::string was, uint64_t gesamt);
    ~TZeile();
    TZeile(const TZeile&) = delete;
    TZeile& operator=(const TZeile&) = delete;

   private:
    TCtlFortschritt* f_;
  };

  // Where the progress is shown, for commands that draw their own line.
  std::ostream& strom() { return aus_; }

 private:
  void beginnen(std::string was, uint64_t gesamt);
  void beenden();
  void schauen();

  std::ostream& aus_;
  std::chrono::milliseconds ab_;
  std::string was_;
  uint64_t gesamt_ = 0;
  uint64_t zyklenAnfang_ = 0;
  int64_t beginn_ = 0;      // monotonic clock, ns
  int64_t letzteZeit_ = 0;
  uint64_t letzteZyklen_ = 0;
  bool gezeigt_ = false;
};
