#pragma once
// The simulator view as a child process of the operator window: started
// beside it on the window's own Tafel, ended with it.

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "sim_veroeffentlichung.h"
#include "sim_tafel.h"

class TSimAnsichtProzess {
 public:
  explicit TSimAnsichtProzess(pid_t pid) : pid_(pid) {}
  // Ends the view (SIGTERM; SIGKILL when it has not gone after two seconds)
  // and waits for it.
  ~TSimAnsichtProzess();
  TSimAnsichtProzess(const TSimAnsichtProzess&) = delete;
  TSimAnsichtProzess& operator=(const TSimAnsichtProzess&) = delete;

  pid_t pid() const { return pid_; }
  // Whether it still runs; collects it once it has ended.
  bool laeuft();
  // Its exit status once it has ended (as waitpid gives it).
  int status() const { return status_; }

 private:
  pid_t pid_;
  bool beendet_ = false;
  int status_ = 0;
};

// The view's program: ostrelsim next to this program's own file.
std::string simAnsichtProgramm();

// Starts programm with the Tafel as descriptor 3 and "--fd=3" plus
// weitere. The view follows that Tafel and ends by itself once its writer
// has gone, should this process end without its destructors. nullptr with
// grund (one line) when it cannot be started.
std::unique_ptr<TSimAnsichtProzess> simAnsichtStarten(const sim::TSimTafel& tafel, const std::string& programm,
                                                      const std::vector<std::string>& weitere,
                                                      std::string& grund);

// What the window keeps for its simulated card: the card published and the
// view beside it. Destroyed in this order: the view ends, then the card lets
// go of the Tafel.
struct TSimBegleitung {
  std::unique_ptr<TSimVeroeffentlichung> veroeffentlichung;
  std::unique_ptr<TSimAnsichtProzess> ansicht;
};

// Publishes the card (taking an unnamed Tafel when another program holds
// the user's name) and, with starten, opens the view on it with weitere
// arguments. meldung says in one line what did not work out, "" when all
// did. Without a card: nothing.
TSimBegleitung simAnsichtBegleiten(std::shared_ptr<sim::TSimKarte> karte, bool starten,
                                   const std::vector<std::string>& weitere, std::string& meldung);
