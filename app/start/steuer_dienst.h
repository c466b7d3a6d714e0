#pragma once
// The control socket of a running job: a Unix stream socket in the user's
// runtime folder (laufzeit_ordner.h), one per port and position store
// ("sim-0x0378-1a2b3c4d.sock": the driver, the address and a hash of the
// store's path), so that `ostrelctl status` and the views find the job that
// owns that machine. It speaks JSON Lines: one request
// object a line, one answer object a line.
//
//   {"cmd":"hold"} {"cmd":"resume"} {"cmd":"stop"} {"cmd":"status"}
//   {"cmd":"override","kind":"feed","percent":80}   (feed: 1 to 200)
//   {"cmd":"override","kind":"rapid","percent":50}  (rapid: 25, 50 or 100)
//
// Every answer is {"ok":true, ...the job's status...} or
// {"ok":false,"error":"why"}; the status fields are those of
// steuerStatusJson. The requests go to the job's control block
// (TKernSteuerung) and nowhere else; the motion follows them there.
//
// The server runs on a thread of its own (poll(), never the motion worker
// nor the job's thread), so that no client, slow, silent or hostile, can
// hold the job up: a line longer than kSteuerZeileHoechst is answered and
// the client dropped, a client that does not read its answers is dropped,
// more than kSteuerKlientenHoechst clients are answered "busy" and closed.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>

#include <nlohmann/json.hpp>

#include "kern_steuerung.h"

inline constexpr std::size_t kSteuerZeileHoechst = 4096;
inline constexpr std::size_t kSteuerKlientenHoechst = 8;

// "<runtime folder>/sim-0x0378-HASH.sock" for the driver's name and the
// port, HASH from the path of their position store (lagerPfad).
std::string steuerSocketPfad(const std::string& treiber, uint16_t adresse);

// The status fields: active, state, hold, line, machine_mm, work_mm,
// feed_mm_min, feed_override, rapid_override, and the requests standing
// (hold_requested, stop_requested).
nlohmann::ordered_json steuerStatusJson(const TKernSchnappschuss& s, bool haltGewuenscht, bool stoppGewuenscht);
// "running", "pause", "waiting_e1", "finished", "stopped", "aborted",
// "error"; and "none", "decelerating", "held".
const char* steuerZustandName(TKernZustand z);
const char* steuerHaltName(TKernHalt h);

// One request line (without its newline) answered: the answer line without
// its newline. Never throws; any input gets an answer.
std::string steuerAntworten(TKernSteuerung& s, std::string_view zeile);

class TSteuerDienst {
 public:
  TSteuerDienst() = default;
  ~TSteuerDienst() { beenden(); }
  TSteuerDienst(const TSteuerDienst&) = delete;
  TSteuerDienst& operator=(const TSteuerDienst&) = delete;

  // Makes the runtime folder, binds the socket at pfad (mode 0600) and
  // starts serving s. A socket left by a job that was killed is replaced;
  // one that a live job listens on is not. False with fehler, nothing
  // started.
  bool starten(const std::string& pfad, TKernSteuerung& s, std::string& fehler);
  // Stops the thread, closes every client and removes the socket (unless
  // another one took its place). Safe to call twice.
  void beenden();
  bool laeuft() const { return faden_.joinable(); }

 private:
  void dienen();

  TKernSteuerung* s_ = nullptr;
  std::string pfad_;
  int horcher_ = -1;
  int weckLesen_ = -1, weckSchreiben_ = -1;
  uint64_t inode_ = 0, geraet_ = 0;
  std::thread faden_;
};

// The client's side: sends one request to the socket at pfad and reads its
// answer, waiting at most wartenMs for it.
struct TSteuerAntwort {
  bool keinAuftrag = false;  // no job listens there (no socket, or a stale one)
  bool ok = false;           // an answer came (its "ok" may still be false)
  nlohmann::ordered_json antwort;
  std::string fehler;        // neither: why not
};
TSteuerAntwort steuerFragen(const std::string& pfad, const nlohmann::json& anfrage, int wartenMs = 3000);
