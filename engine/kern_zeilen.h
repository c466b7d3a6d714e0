#pragma once
// Where a program's lines come from when they are not a file: a stream that
// another part of the process feeds one line at a time (a sender protocol).
// The run takes each line as it arrives and checks it then; see TAuftrag.

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>

class TZeilenQuelle {
 public:
  virtual ~TZeilenQuelle() = default;
  // The next line, waiting for it as long as needed. False at the stream's
  // end and once anhalten() was called (also while waiting).
  virtual bool naechste(std::string& zeile) = 0;
  // Whether naechste would return without waiting.
  virtual bool bereit() = 0;
  // Ends the stream for its reader: the run stops.
  virtual void anhalten() = 0;
};

// Lines fed from any thread with geben; schliessen ends the program after
// the lines given.
class TZeilenStrom final : public TZeilenQuelle {
 public:
  void geben(std::string zeile) {
    const std::lock_guard l(mu_);
    zeilen_.push_back(std::move(zeile));
    cv_.notify_all();
  }
  void schliessen() {
    const std::lock_guard l(mu_);
    zu_ = true;
    cv_.notify_all();
  }
  bool naechste(std::string& zeile) override {
    std::unique_lock l(mu_);
    cv_.wait(l, [&] { return halt_ || zu_ || !zeilen_.empty(); });
    if (halt_ || zeilen_.empty()) return false;
    zeile = std::move(zeilen_.front());
    zeilen_.pop_front();
    return true;
  }
  bool bereit() override {
    const std::lock_guard l(mu_);
    return halt_ || zu_ || !zeilen_.empty();
  }
  void anhalten() override {
    const std::lock_guard l(mu_);
    halt_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::string> zeilen_;
  bool zu_ = false, halt_ = false;
};
