#pragma once
// A grbl 1.1 board as a sender sees it, on one byte stream (the master side
// of a pseudo-terminal): the machine core behind it, one session.
//
// Two threads: a reader takes the bytes as they come and acts on the
// realtime commands at once (a status report is answered while a line
// waits or the machine moves); the other lines go into the 128-byte receive
// buffer. The calling thread (the session's, which owns the machine core)
// takes lines out of it: G-code goes into one job fed line by line
// (TAuftrag::zeilen), each line answered "ok" or "error:N" when the job has
// checked it; a line leaves the receive buffer only while fewer than 15
// lines are in flight, so a character-counting sender never overflows it.
// "$" commands that need the machine at rest end that job first; the next
// job starts with the parser state the last one left (distance mode,
// plane, feed; the work system and units are in the offset store).
//
// Live control is the job's TKernSteuerung: '!' holds, '~' resumes, the
// overrides are its levels, 0x85 stops a jog (a category 1 stop). A soft
// reset (0x18) stops at once (lptAbbrechen); a move stopped so above the
// start rate loses the position (ALARM:3), as any stop that may lose steps.

#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "grbl_protokoll.h"
#include "kern_steuerung.h"
#include "kern_zeilen.h"

class TMaschinenKern;
class TGcodeZeilenLauf;

class TGrblServer {
 public:
  // fd: read and written here, not closed. endeFd: when it becomes readable
  // the server ends (a signal's pipe); -1: only beenden ends it.
  TGrblServer(TMaschinenKern& kern, int fd, int endeFd = -1);
  ~TGrblServer();
  TGrblServer(const TGrblServer&) = delete;
  TGrblServer& operator=(const TGrblServer&) = delete;

  // The protocol, on the calling thread, until it is ended: a job that runs
  // then gets a category 1 stop. Returns when the machine is at rest.
  void laufen();
  // Any thread.
  void beenden();

  TKernSteuerung& steuerung() { return steuerung_; }

 private:
  class TJobBeobachter;
  friend class TJobBeobachter;

  void lesen();
  void echtzeit(TGrblEchtzeit c);
  std::string statusBericht();
  void schreiben(const std::string& zeile);  // one line; "\r\n" is added
  void zeilenSchreiben(const std::string& text);  // each line of text ending in '\n', as schreiben
  // With mu_ held: receive buffer -> job. On the session's thread (sitzung)
  // also the "$" reports a job can answer between its lines.
  void pumpen(bool sitzung);
  // The next line (under mu_): a line a job ended before reading first,
  // then the receive buffer's oldest. False when there is none.
  bool zeileNehmen(std::string& z);
  bool naechsteZeile(std::string& z);
  void ausfuehren(const std::string& z);
  void system(const std::string& z);
  void gcode(const std::string& z);
  void jog(const std::string& worte);
  void homen();
  void zuruecksetzen();
  void ruheMerken();
  void alarm(int nummer);
  // After a move: the E-stop's latch as the machine layer keeps it; true
  // (ALARM:1 said) while it is set.
  bool notHaltFolgen();
  // At rest, on the session thread (a job's motion reads the port itself):
  // the inputs for the status report's Pn field, and an E-stop pressed
  // while nothing moves latches and raises ALARM:1 too.
  void eingaengeLesen();

  TMaschinenKern& kern_;
  const int fd_, endeFd_;
  int weck_[2] = {-1, -1};
  std::thread leser_;

  std::mutex mu_;
  std::condition_variable cv_;
  TGrblEmpfang empfang_;
  std::deque<std::string> vorrat_;  // lines a job ended before reading: again first
  TZeilenStrom* strom_ = nullptr;   // the job's, while one runs
  std::deque<std::string> imFlug_;  // given to the job, not answered yet
  int verschlucken_ = 0;            // answers to lines the server gave itself
  bool jobSchliessen_ = false;
  bool reset_ = false;
  bool resetInFahrt_ = false;
  std::array<double, 3> ruheMm_{}, ruheWco_{};
  std::atomic<uint8_t> pins_{0};  // the inputs last read at rest: bits of kPin... in grbl_server.cpp
  std::mutex tastMu_;
  TGrblTastung tastung_;  // the last probing cycle's report, under tastMu_

  std::mutex schreibMu_;
  TKernSteuerung steuerung_;
  std::atomic<bool> ende_{false}, job_{false}, jogLaeuft_{false}, homt_{false}, alarm_{false},
      kritisch_{false}, pruefen_{false};
  TGrblModal modal_;  // session thread only
  std::unique_ptr<TGcodeZeilenLauf> pruefLauf_;
};
