#pragma once
// A small thread class: created suspended, given a priority, started with
// Resume, running its Execute method once. The object must outlive its
// thread; the destructor of a subclass joins before its members go.

#include <thread>

enum class TThreadPrioritaet { Normal, Hoechste, Zeitkritisch };

class TArbeitsThread {
 public:
  TArbeitsThread() = default;  // suspended: no thread runs yet
  virtual ~TArbeitsThread();
  TArbeitsThread(const TArbeitsThread&) = delete;
  TArbeitsThread& operator=(const TArbeitsThread&) = delete;

  // Takes effect when the thread starts; the last setting before Resume wins.
  void SetPriority(TThreadPrioritaet p) { prioritaet_ = p; }
  // Starts the thread. A second call does nothing.
  void Resume();
  // Waits until Execute has returned.
  void WaitFor();

 protected:
  virtual void Execute() = 0;

 private:
  std::thread thread_;
  TThreadPrioritaet prioritaet_ = TThreadPrioritaet::Normal;
};
