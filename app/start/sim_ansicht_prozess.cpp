/*
 * Starts the view as a child process, watches it and ends it. simAnsichtBegleiten publishes the
 * card first, because the child is handed the Tafel's descriptor, and then starts the program
 * named by simAnsichtProgramm. The destructor polls laeuft, which also collects the child, until
 * it has gone.
 */
#include "sim_ansicht_prozess.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "prozess.h"
#include "uhr.h"

namespace {

constexpr int kTafelFd = 3;

}  // namespace

TSimAnsichtProzess::~TSimAnsichtProzess() {
  // A child that has already ended is collected by this call and gets no signal.
  if (!laeuft()) return;
  kill(pid_, SIGTERM);
  const int64_t frist = monotonNs() + 2'000'000'000;
  while (laeuft()) {
    if (monotonNs() > frist) {
      kill(pid_, SIGKILL);
      // May block: SIGKILL cannot be caught or ignored.
      waitpid(pid_, nullptr, 0);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

bool TSimAnsichtProzess::laeuft() {
  if (beendet_) return false;
  // Until collected here the process stays (a zombie at worst), so its pid
  // is never another's when it is signalled.
  const pid_t r = waitpid(pid_, &status_, WNOHANG);
  // waitpid gives 0 while the child runs. ECHILD means there is no such child left to wait for, so
  // it counts as ended too.
  beendet_ = r == pid_ || (r < 0 && errno == ECHILD);
  return !beendet_;
}

std::string simAnsichtProgramm() {
  std::error_code f;
  const std::filesystem::path selbst = std::filesystem::read_symlink("/proc/self/exe", f);
  if (f) return "ostrelsim";
  // For a program at /opt/a/bin/x this gives /opt/a/bin/ostrelsim.
  return (selbst.parent_path() / "ostrelsim").string();
}

std::unique_ptr<TSimAnsichtProzess> simAnsichtStarten(const sim::TSimTafel& tafel, const std::string& programm,
                                                      const std::vector<std::string>& weitere,
                                                      std::string& grund) {
  std::vector<std::string> args{programm, "--fd=" + std::to_string(kTafelFd)};
  args.insert(args.end(), weitere.begin(), weitere.end());
  pid_t pid = -1;
  const int fehler = prozessStarten(args, {{kTafelFd, tafel.fd()}}, pid);
  if (fehler != 0) {
    grund = "cannot start " + programm + ": " + std::strerror(fehler);
    return nullptr;
  }
  return std::make_unique<TSimAnsichtProzess>(pid);
}

TSimBegleitung simAnsichtBegleiten(std::shared_ptr<sim::TSimKarte> karte, bool starten,
                                   const std::vector<std::string>& weitere, std::string& meldung) {
  meldung.clear();
  TSimBegleitung b;
  if (!karte) return b;
  std::string grund;
  b.veroeffentlichung = simVeroeffentlichen(std::move(karte), starten, grund);
  if (!b.veroeffentlichung) {
    meldung = "not shown: " + grund;
    return b;
  }
  // A reason along with a Tafel means the name was not to be had and an unnamed one took its
  // place.
  if (!grund.empty()) meldung = grund + "; only the view started here shows this machine";
  if (!starten) return b;
  std::string fehler;
  b.ansicht = simAnsichtStarten(b.veroeffentlichung->tafel(), simAnsichtProgramm(), weitere, fehler);
  // Replaces the note above, which speaks of a view that now does not exist; the card stays
  // published.
  if (!b.ansicht) meldung = fehler;
  return b;
}
